#include "application.h"
#ifndef Q_OS_WIN
#include "closerequests.h"
#endif
#include "commandline.h"
#include "longwork.h"
#include "recoverystore.h"
#include "startup.h"
#include "terminationsignals.h"
#include "tform1.h"
#include "timingmarks.h"
#include "windowsession.h"

#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    const bool textOnly = AsksForText(argc, argv);
#ifndef Q_OS_WIN
    // Help and version are printed, never shown: they work without a display too. (Options
    // only X11 takes, such as -display, then stay in the arguments, where the answer is the
    // same.) Without a display the toolkit would end the program before the command line is
    // read: it is read on the offscreen platform then, and a start refused in German.
    const bool noDisplay = !textOnly && LacksDisplay(argc, argv);
    if (textOnly || noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // The toolkit takes its own options out of the arguments first.
    Application app(argc, argv);
    CommandLine line = ParseCommandLine(QApplication::arguments());
    // "-style --help" gave the toolkit's option its value: still no window on a platform
    // chosen for text.
    if (textOnly && line.action == CommandLine::Start)
        line.action = CommandLine::Help;
    // Answered before the window and its session exist: no recovery copy is touched.
    if (line.action != CommandLine::Start)
        return AnswerCommandLine(line);
#ifndef Q_OS_WIN
    if (noDisplay)
        return AnswerNoDisplay();
#endif
#ifdef Q_OS_WIN
    // The installer and uninstaller look for it and refuse while an editor runs, since they
    // could not replace or remove its files. Held until the process ends.
    CreateMutexW(nullptr, FALSE, L"TessarynBucheditor.Laeuft");
#endif
    // Before the window, whose making takes a while: a signal meanwhile waits in its queue.
    auto *termination = new TerminationSignals(&app);
    TForm1 window;
    TimingMarks::watch(window.RichEdit1);
    // A logout or shutdown closes the window like the author would, which keeps the book, but
    // asks nothing.
    QObject::connect(termination, &TerminationSignals::received, window.Session, &WindowSession::closeWithoutAsking);
#ifndef Q_OS_WIN
    const CloseRequests closeBox(&window);
#endif
    // Windows ends a session by asking first and then ending the program, maybe without a close.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.Session, &BookSession::copyAndWait);
    // The recovery copy is restored after the window's first frame.
    ShowThenOpen(window, line.files, DefaultRecoveryFolder());
    const int code = app.exec();
    // A file still being read when the window closed is dropped, and the book was kept when it
    // closed: the reading is not waited for.
    if (AbandonedWorkRunning())
        std::_Exit(code);
    return code;
}
