#include "startup.h"

#include "tform1.h"
#include "windowsession.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWindow>

void ShowThenOpen(TForm1 &window, const QStringList &arguments)
{
    window.show();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(1);
    // Waited for from the event loop, so that a close meanwhile still ends the program; once
    // the window system shows the window (or after a bound, should it never say so) it paints,
    // and then the book is read.
    auto *wait = new QTimer(&window);
    wait->setInterval(0);
    const QDeadlineTimer deadline(2000);
    QObject::connect(wait, &QTimer::timeout, &window, [&window, wait, deadline, path] {
        if (!(window.windowHandle() && window.windowHandle()->isExposed()) && !deadline.hasExpired())
            return;
        wait->deleteLater();
        wait->stop();
        window.repaint();
        QTimer::singleShot(0, &window, [&window, path] { window.Session->openFile(path); });
    });
    wait->start();
}
