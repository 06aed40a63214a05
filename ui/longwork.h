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

// The dialog of work run beside the event loop stays shown once the work is done, for work
// in slices that follows at once (reading a book, then building it), which takes it over with
// an "Abbrechen" given meanwhile. Anything else that follows lets it go with this; it goes by
// itself after half a second.
void DismissLingeringProgress();

// Runs `slice` on the window's thread from the event loop until it returns true, each call a
// few milliseconds of work, so that the window paints and answers between them. Input is held
// back as above, and the same progress dialog shows when the work takes more than a moment (or
// stays, when it follows such work). A close of the window meanwhile is held
// back and ends the work with Closing: the caller undoes it, and the close is asked for again.
SlicedWorkEnd RunInSlices(QWidget *window, const QString &title, const QStringList &labels,
                          const std::function<bool(LongWorkProgress &)> &slice);

// The time after which a dialog shows how far the work is and lets the author cancel it, in
// milliseconds (800); tests that cancel set it to 0.
int ProgressDelay();
void SetProgressDelay(int milliseconds);

// Work that was given up on and still runs. The program ends without waiting for it: its
// results are dropped anyway, and the book is kept before the event loop returns.
bool AbandonedWorkRunning();
