// The toolkit's own start-up, for bench/startup.cpp to compare the editor with: a main window
// with the editor's widgets (a rich-text pane, a 19-item toolbar, a menu, a status bar) and
// nothing else, marking its first frame as the editor does.

#include "timingmarks.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *pane = new QTextEdit(&window);
    window.setCentralWidget(pane);
    QToolBar *toolBar = window.addToolBar(QStringLiteral("Werkzeuge"));
    for (int i = 1; i <= 19; ++i)
        toolBar->addAction(QString::number(i));
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("&Datei"));
    menu->addAction(QStringLiteral("&Beenden"), &app, &QApplication::quit);
    window.statusBar()->showMessage(QStringLiteral("Bereit"));
    window.resize(736, 630);
    TimingMarks::watch(pane);
    window.show();
    return app.exec();
}
