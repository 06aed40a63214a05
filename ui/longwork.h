#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;

// What work on a worker thread sees of the author: whether they gave up on it, and where it
// stands (0 to 100) with a line saying what it does.
class LongWorkProgress
{
public:
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    void setStep(int percent, int label)
    {
        m_percent.store(percent, std::memory_order_relaxed);
        m_label.store(label, std::memory_order_relaxed);
    }
    int percent() const { return m_percent.load(std::memory_order_relaxed); }
    int label() const { return m_label.load(std::memory_order_relaxed); }

private:
    std::atomic_bool m_cancelled{false};
    std::atomic_int m_percent{0};
    std::atomic_int m_label{0};
};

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
