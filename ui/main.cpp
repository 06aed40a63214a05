#include "application.h"
#include "booksession.h"
#include "recoverystore.h"
#include "terminationsignals.h"
#include "tform1.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TForm1 window;
    // A logout or shutdown closes the window like the author would, which keeps the book.
    auto *termination = new TerminationSignals(&window);
    QObject::connect(termination, &TerminationSignals::received, &window, &QWidget::close);
    // Windows ends a session by asking first and then ending the program, maybe without a close.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.Session, &BookSession::copyAndWait);
    window.Session->startRecovery(DefaultRecoveryFolder());
    window.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString path = arguments.at(1);
        QTimer::singleShot(0, &window, [&window, path] { window.Session->openFile(path); });
    }
    return app.exec();
}
