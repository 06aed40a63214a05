#include "startup.h"

#include "busycursor.h"
#include "commandline.h"
#include "tform1.h"
#include "windowsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QWindow>

#include <memory>

void ShowThenOpen(TForm1 &window, const QStringList &files, const QString &recoveryFolder)
{
    window.show();
    const QString path = files.value(0);
    const QString unopened = UnopenedFilesNote(files.mid(1));
    if (path.isEmpty() && recoveryFolder.isEmpty()) {
        window.setWindowIcon(TForm1::ProgramIcon());
        return;
    }
    // Shown from the first frame on, until the book is there: only when one may come, as the
    // cursor's theme is loaded for it before the frame. An empty recovery folder holds none.
    std::shared_ptr<BusyCursor> busy;
    if (!path.isEmpty() || !QDir(recoveryFolder).isEmpty())
        busy = std::make_shared<BusyCursor>();
    // Waited for from the event loop, so that a close meanwhile still ends the program; once
    // the window system shows the window (or after a bound, should it never say so) it paints,
    // and then the book is read.
    auto *wait = new QTimer(&window);
    wait->setInterval(0);
    const QDeadlineTimer deadline(2000);
    QObject::connect(wait, &QTimer::timeout, &window,
                     [&window, wait, deadline, path, unopened, recoveryFolder, busy]() mutable {
        if (!window.isVisible()) {
            // Closed before it was ever shown: the program is ending.
            wait->deleteLater();
            wait->stop();
            busy.reset();
            return;
        }
        if (!(window.windowHandle() && window.windowHandle()->isExposed()) && !deadline.hasExpired())
            return;
        wait->deleteLater();
        wait->stop();
        window.repaint();
        window.setWindowIcon(TForm1::ProgramIcon());
        // Straight after the frame, before any input: nothing typed can be lost to the restore.
        // A named file's own copy holds the author's latest work on it; other copies wait.
        const bool restored = !recoveryFolder.isEmpty() && window.Session->startRecovery(recoveryFolder, path);
        if (path.isEmpty() || restored) {
            if (!unopened.isEmpty())
                window.Session->addNote(unopened);
            busy.reset();
            return;
        }
        QTimer::singleShot(0, &window, [&window, path, unopened, busy]() mutable {
            window.Session->openFile(path);
            // After the opening's own notes, beside them.
            if (!unopened.isEmpty())
                window.Session->addNote(unopened);
            busy.reset();
        });
    });
    wait->start();
}
