#pragma once

#include <QCursor>
#include <QGuiApplication>

// Shows the wait cursor while long work runs on the one GUI thread; restored on every way
// out of the scope, exceptions included.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

class QEvent;

// A key, click, wheel turn, context menu, drag or typed text of the author's.
bool IsAuthorInput(const QEvent &event);

// Drops the keys and clicks that waited while long work held this thread: they were given
// blind, for what showed before (a progress dialog that has gone, the book being replaced),
// and must not act on the book that shows now.
void DropQueuedInput();
