/*
 * Decides when a copy is due: once changes have paused for IdleDelay, or MaxDelay after the first
 * uncopied one if they never pause. noteChange starts the timer, timeout asks for the copy or
 * waits on, and copyTaken closes the round.
 */
#include "copyscheduler.h"

#include <QTimer>

CopyScheduler::CopyScheduler(QObject *parent)
    : QObject(parent)
    , m_copyTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
{
    m_copyTimer->setSingleShot(true);
    connect(m_copyTimer, &QTimer::timeout, this, &CopyScheduler::timeout);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &CopyScheduler::retryDue);
}

void CopyScheduler::noteChange()
{
    ++m_changes;
    m_sinceChange.start();
    if (!m_sinceFirstChange.isValid())
        m_sinceFirstChange.start();
    // Restarted only when it runs out, not on every key.
    if (!m_copyTimer->isActive())
        m_copyTimer->start(IdleDelay);
}

void CopyScheduler::timeout()
{
    if (!hasChanges())
        return;
    const qint64 idle = m_sinceChange.elapsed();
    const qint64 waiting = m_sinceFirstChange.isValid() ? m_sinceFirstChange.elapsed() : MaxDelay;
    if (idle >= IdleDelay || waiting >= MaxDelay) {
        emit copyDue();
        return;
    }
    // With the last change 300 ms ago this waits IdleDelay - 300, or less if MaxDelay runs out
    // sooner, and at least 1 ms.
    m_copyTimer->start(int(qMax<qint64>(1, qMin(IdleDelay - idle, MaxDelay - waiting))));
}

void CopyScheduler::copyTaken()
{
    m_copyTimer->stop();
    m_sinceFirstChange.invalidate();
    m_copiedChanges = m_changes;
}

void CopyScheduler::copyFailed()
{
    // Withdraws the mark copyTaken set, since those changes did not reach a copy.
    m_copiedChanges = 0;
    m_retryTimer->start(RetryDelay);
}

void CopyScheduler::stop()
{
    m_copyTimer->stop();
    m_retryTimer->stop();
}
