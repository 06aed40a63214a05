/*
 * Clears the input that piled up during long work by delivering the pending events through a
 * filter that swallows the author's keys, mouse, wheel, drags and typed text and lets the rest
 * through, with IsAuthorInput as the judge.
 */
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
        if (!IsAuthorInput(*event))
            return false;
        event->accept();
        return true;
    }
};

} // namespace

bool IsAuthorInput(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

void DropQueuedInput()
{
    InputDrop drop;
    // On the application object the filter runs before the receiver itself, so it must be in place
    // before the first round; returning true there ends the event's delivery.
    QCoreApplication::instance()->installEventFilter(&drop);
    // The window system's queue is read, then what it posted is delivered: two rounds.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&drop);
}
