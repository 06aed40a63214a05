#include "startup.h"

#include "booksession.h"
#include "tform1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWindow>

void ShowThenOpen(TForm1 &window, const QStringList &arguments)
{
    window.show();
    if (arguments.size() < 2)
        return;
    // Painted once the window system shows it; bounded, should it never say so.
    const QDeadlineTimer deadline(2000);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    window.repaint();
    const QString path = arguments.at(1);
    QTimer::singleShot(0, &window, [&window, path] { window.Session->openFile(path); });
}
