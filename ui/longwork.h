#pragma once

#include "longworkprogress.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;

// Runs `work` on a worker thread (it must touch no GUI object) while the event loop goes on,
// so the window paints, the close box and SIGTERM are answered and nothing hangs. Input to
// the window is held back meanwhile; a busy cursor shows at once, and after ProgressDelay a
// progress dialog titled `title` with "Abbrechen". `labels` are the dialog's lines, chosen by
// the work with LongWorkProgress::setStep.
//
// Returns true once the work finished; false when the author cancelled it or the program is
// ending (the window closed, a signal): the work is then left to end on its own and its
// results must be dropped, the book untouched.
bool RunBesideEventLoop(QWidget *window, const QString &title, const QStringList &labels,
                        const std::function<void(LongWorkProgress &)> &work);

// The time after which a dialog shows how far the work is and lets the author cancel it.
inline constexpr int ProgressDelay = 800;

// Work that was given up on and still runs. The program ends without waiting for it: its
// results are dropped anyway, and the book is kept before the event loop returns.
bool AbandonedWorkRunning();
