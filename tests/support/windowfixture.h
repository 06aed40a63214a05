#pragma once

#include "application.h"
#include "spellmarks.h"
#include "tform1.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include <memory>

// A shown window with the edit pane focused, as the author meets it.
inline std::unique_ptr<TForm1> OpenWindow(const QString &dictionaryFolder = SpellChecker::DefaultFolder())
{
    auto window = std::make_unique<TForm1>(nullptr, dictionaryFolder);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitForWindowActive(window.get()))
        qWarning("window not shown and active");
    window->RichEdit1->setFocus();
    // The first dictionary is read on a worker; tests start once it is there.
    if (!QTest::qWaitFor([&] { return !SpellMarks::of(window->RichEdit1)->isLoading(); }, 30000))
        qWarning("dictionary not read");
    return window;
}

// Types text as key events; "\n" is the Enter key.
inline void Type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline QWidget *ButtonOf(TForm1 &window, QAction *action)
{
    return window.ToolBar1->widgetForAction(action);
}

inline void Click(TForm1 &window, QAction *action)
{
    QTest::mouseClick(ButtonOf(window, action), Qt::LeftButton);
}

inline QString ClipboardText()
{
    return QApplication::clipboard()->text();
}

// The tests run on the application object the editor uses, with its translations.
#define BUCH_TEST_MAIN(TestClass)                                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        Application app(argc, argv);                                                                                   \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
