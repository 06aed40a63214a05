#pragma once

#include "bookrecovery.h"
#include "recoveryfolder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>


// The recovery copies of one running editor: a slot folder of its own under the recovery
// folder, held with a lock file, and two generations of the copy written in turn, so a cut
// write never leaves less than the previous copy. Copies are encoded and written on a worker
// thread; only the latest pending book is written.
class RecoveryStore : public QObject
{
    Q_OBJECT

public:
    explicit RecoveryStore(QObject *parent);
    ~RecoveryStore() override;

    struct Adoption {
        // The newest valid copy of an editor that is gone, if any: of those with unsaved
        // changes, if there are such.
        std::optional<RecoveryBook> book;
        // A copy of that book at least as new as it could not be read: its latest changes
        // may be missing.
        bool newerUnreadable = false;
        // The other copies of editors that are gone, left waiting.
        int waiting = 0;
        // Copies that could not be read, moved into the set-aside folder.
        QStringList setAside;
        // Copies that could not be read nor set aside: they stay where they are.
        QStringList keptUnreadable;
        // Lock files that were none (a pipe, a link, a folder, a huge file), set aside.
        QStringList locksSetAside;
        // Why the store could not start; empty when it runs.
        QString error;
    };

    // Takes a slot of its own in `folder` and adopts the newest valid copy whose owner is
    // gone. The adopted copy's files are removed once this store has written a copy itself.
    // Copies that hold nothing to lose (an empty book, or one equal to its saved file) are
    // removed instead of left waiting. With `bookFile` (a file the author named at the start),
    // only a copy of that file is adopted: the author asked for that book, and every other
    // copy waits.
    Adoption start(const QString &folder, const QString &bookFile = QString());

    // A copy of an editor that is gone, not adopted.
    struct WaitingCopy {
        QString slot;
        RecoveryBook book;
        QDateTime written;
        qint64 bytes = 0;
    };
    // Newest first; running editors' copies are never among them.
    QList<WaitingCopy> waitingCopies() const;
    // Takes a waiting copy over as start() does with the one it adopts: its files go once
    // the next copy this store writes is on disk. Empty, with the reason, when it cannot.
    std::optional<RecoveryBook> adopt(const QString &slot, QString *error);
    bool isRunning() const { return m_worker.joinable(); }
    // Lets go of the copies taken over and not yet replaced: they wait again.
    void leaveAdoptedWaiting();

    // Queues the book for the worker; a book still waiting is replaced.
    void write(RecoveryBook book);
    // Writes the book durably before returning (after whatever the worker is writing).
    bool writeNow(RecoveryBook book);
    // Writes what is pending, stops the worker and lets go of the slot, keeping its copies.
    void stop();

    // Whether a copy of any store in this process is queued or being written. A process ended
    // from outside the event loop waits for it: the copy in flight is the newest whole book.
    static bool copyInFlight();

    QString slotPath() const { return m_slot; }
    // Whether a copy is on the disk: one this store wrote, or one it took over and still keeps.
    bool hasCopyOnDisk();
    // The book files recorded in the newest copies of the other editors that are running.
    QStringList filesOfRunningEditors() const;

    static constexpr QStringView SetAsideFolder = SetAsideFolderName;

signals:
    // From the worker thread, once per written book: whether the copy is on disk, and if
    // not, why.
    void written(bool ok, const QString &error);

private:
    struct Result {
        bool ok = false;
        QString error;
    };
    void run();
    Result writeCopy(const RecoveryBook &book);
    void forgetAdopted();
    // Under m_mutex, after m_pending or m_busy changed.
    void updateInFlight();
    bool isAdopted(const QString &slot) const;
    // The slot folders of other editors, running or not.
    QStringList otherSlots() const;

    QString m_folder;
    QString m_slot;
    std::unique_ptr<SlotLock> m_lock;
    // Adopted editors' slots, each locked until a copy of this store that holds its book is
    // on disk: the copy submitted as `serial` or later (0 until the next submission).
    struct Adopted {
        QString slot;
        std::unique_ptr<SlotLock> lock;
        quint64 serial = 0;
        // Its unreadable copies, never removed with it.
        QStringList kept;
    };
    std::vector<Adopted> m_adopted;
    quint64 m_generation = 0;

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<RecoveryBook> m_pending;
    // The worker is writing a copy.
    bool m_busy = false;
    bool m_inFlight = false;
    bool m_stopping = false;
    quint64 m_submitted = 0;
    quint64 m_finished = 0;
    // The newest submission that is on disk.
    quint64 m_durable = 0;
    Result m_lastResult;
};

// Where the editor keeps its recovery copies on this system.
QString DefaultRecoveryFolder();
