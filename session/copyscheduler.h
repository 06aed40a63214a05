#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// When the recovery copy is due: about IdleDelay after the book stops changing, at least every
// MaxDelay while it goes on changing, and RetryDelay after a copy that could not be written.
// Commands ask for their copy at once; the scheduler only counts what the copy holds.
class CopyScheduler : public QObject
{
    Q_OBJECT

public:
    explicit CopyScheduler(QObject *parent);

    // The book changed.
    void noteChange();
    // The book is to be copied even if it did not change, as after a restore.
    void requireCopy() { ++m_changes; }
    // Whether the book changed since the last copy was taken.
    bool hasChanges() const { return m_changes != m_copiedChanges; }
    // A copy of the book as it stands is on its way.
    void copyTaken();
    // The last copy failed: the next one is written whether or not the book changes meanwhile,
    // and is tried again after RetryDelay.
    void copyFailed();
    // No copy is due until the book changes again.
    void stop();

    static constexpr int IdleDelay = 1000;
    static constexpr int MaxDelay = 5000;
    static constexpr int RetryDelay = 10000;

signals:
    // The book changed and has rested long enough, or changed for too long.
    void copyDue();
    // A failed copy is to be tried again.
    void retryDue();

private:
    void timeout();

    // Changes of the book counted, and the count the last copy holds.
    quint64 m_changes = 0;
    quint64 m_copiedChanges = 0;
    QTimer *m_copyTimer;
    QTimer *m_retryTimer;
    QElapsedTimer m_sinceChange;
    QElapsedTimer m_sinceFirstChange;
};
