#include "busycursor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

class InputDrop : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::InputMethod:
            event->accept();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void DropQueuedInput()
{
    InputDrop drop;
    QCoreApplication::instance()->installEventFilter(&drop);
    // The window system's queue is read, then what it posted is delivered: two rounds.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&drop);
}
