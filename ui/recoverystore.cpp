/*
 * Keeps recovery copies of the open book on disk, in a slot folder that each running editor holds
 * through a lock file. start() adopts the newest copy from the slots whose lock it can take, then
 * makes a slot of its own and starts a worker thread. write() and writeNow() leave a book for that
 * worker, which alternates between two files so that the previous copy outlasts a failed write.
 * The adopted slot is deleted only once a copy of this editor is written. m_mutex guards the
 * pending book, the serial numbers and the last result; m_generation belongs to the worker while
 * it runs.
 */
#include "recoverystore.h"

#include "bookfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <array>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::array<QStringView, 2> CopyNames{u"kopie-0", u"kopie-1"};
constexpr QStringView LockName = u"sperre";

// Odd and even generations take turns: 7 goes to kopie-1, 8 to kopie-0, 9 to kopie-1 again. A
// write therefore replaces the older copy, not the latest.
QString CopyPath(const QString &slot, quint64 generation)
{
    return slot + u'/' + CopyNames[generation % 2].toString();
}

// The folder's entry is what makes a renamed or new file last through a power cut.
bool SyncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

struct SlotCopy {
    QString path;
    RecoveryRead read;
    QDateTime modified;
};

std::vector<SlotCopy> ReadSlot(const QString &slot)
{
    std::vector<SlotCopy> copies;
    for (const QStringView name : CopyNames) {
        const QString path = slot + u'/' + name.toString();
        // A link whose target is gone does not count as existing, so it is asked for separately;
        // such an entry is listed rather than passed over as missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        SlotCopy copy{path, {}, QFileInfo(path).lastModified()};
        // Bounded and never waiting, like a book file: anything else counts as unreadable.
        const FileBytes file = ReadFileBytes(path, MaxRecoveryCopySize);
        if (file.status == FileBytes::Ok)
            copy.read = DecodeRecoveryBook(file.bytes);
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The result points into the given vector and is valid only as long as that is unchanged. It is
// null when no copy could be decoded.
const SlotCopy *NewestValid(const std::vector<SlotCopy> &copies)
{
    const SlotCopy *newest = nullptr;
    for (const SlotCopy &copy : copies) {
        if (copy.read.status == RecoveryRead::Ok
            && (!newest || copy.read.book.generation > newest->read.book.generation))
            newest = &copy;
    }
    return newest;
}

// The name becomes part of a set-aside file's name, hence plain ASCII without spaces.
QString StatusName(RecoveryRead::Status status)
{
    switch (status) {
    case RecoveryRead::Ok:
        return QStringLiteral("gut");
    case RecoveryRead::NotRecoveryCopy:
        return QStringLiteral("fremd");
    case RecoveryRead::Truncated:
        return QStringLiteral("abgeschnitten");
    case RecoveryRead::Corrupt:
        return QStringLiteral("beschaedigt");
    case RecoveryRead::NewerVersion:
        return QStringLiteral("neuere-version");
    }
    return QString();
}

// The name QLockFile writes into a lock file for this machine.
QString LockHostName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

// The slot locks this process holds, by path.
std::mutex HeldLocksMutex;
// Read and changed only with HeldLocksMutex locked.
QSet<QString> HeldLocks;

} // namespace

// A slot's lock file. Only a dead owner's lock may be taken, however old it is. A lock
// that names this very process but is not among the ones it holds was left by an earlier
// process that had the same number: Wine numbers its processes afresh each time it starts,
// and a Windows lock file carries no boot id that would tell the two apart.
class SlotLock
{
public:
    explicit SlotLock(const QString &slot)
        : m_file(slot + u'/' + LockName.toString())
    {
        // By default QLockFile regards a lock as stale after 30 seconds. Zero turns that off, so
        // an editor that has run for hours keeps its slot.
        m_file.setStaleLockTime(0);
    }

    ~SlotLock()
    {
        // An object that failed to lock must not strike out the path, which another SlotLock of
        // this process may hold.
        if (!m_held)
            return;
        const std::lock_guard held(HeldLocksMutex);
        HeldLocks.remove(m_file.fileName());
        m_file.unlock();
    }

    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;

    bool tryLock()
    {
        const std::lock_guard held(HeldLocksMutex);
        if (!m_file.tryLock(0) && !takeFromEarlierNamesake())
            return false;
        HeldLocks.insert(m_file.fileName());
        m_held = true;
        return true;
    }

    // After a failed tryLock(): an editor that runs holds the slot.
    bool heldByRunningEditor() const { return m_file.error() == QLockFile::LockFailedError; }

private:
    // Called with HeldLocksMutex locked, since it reads HeldLocks. If the file names process 32
    // and this process is 32 too, the lock is taken only if the host matches or is blank and the
    // path is not in HeldLocks; any other number is left alone.
    bool takeFromEarlierNamesake()
    {
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_file.error() != QLockFile::LockFailedError || !m_file.getLockInfo(&pid, &host, &application))
            return false;
        if (pid != QCoreApplication::applicationPid() || (!host.isEmpty() && host != LockHostName())
            || HeldLocks.contains(m_file.fileName()))
            return false;
        // Removing fails while any process still has the file locked.
        return m_file.removeStaleLockFile() && m_file.tryLock(0);
    }

    QLockFile m_file;
    bool m_held = false;
};

RecoveryStore::RecoveryStore(QObject *parent)
    : QObject(parent)
{
    // Emitted on the worker; arrives here queued.
    connect(this, &RecoveryStore::written, this, [this](bool ok) {
        if (ok)
            forgetAdopted();
    });
}

RecoveryStore::~RecoveryStore()
{
    // Destroying a thread that is still joinable would end the program, so the worker is joined
    // first.
    stop();
}

// Runs in the order lock, read, choose, adopt, create. On failure the error is set and no worker
// runs; when the store is already running, the result is empty.
RecoveryStore::Adoption RecoveryStore::start(const QString &folder)
{
    Adoption adoption;
    if (isRunning())
        return adoption;
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        adoption.error = QStringLiteral("Der Ordner „%1“ für die Sicherungskopien lässt sich nicht anlegen.").arg(folder);
        return adoption;
    }
    m_folder = dir.absolutePath();

    struct Candidate {
        QString slot;
        // Held until the choice is made, so that no other editor adopts the same copy meanwhile.
        std::unique_ptr<SlotLock> lock;
        RecoveryBook book;
        QDateTime modified;
    };
    std::vector<Candidate> candidates;
    const QStringList slotNames = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : slotNames) {
        if (name == SetAsideFolder)
            continue;
        const QString slot = m_folder + u'/' + name;
        auto lock = std::make_unique<SlotLock>(slot);
        if (!lock->tryLock())
            continue;  // a running editor's copy
        const std::vector<SlotCopy> copies = ReadSlot(slot);
        for (const SlotCopy &copy : copies) {
            if (copy.read.status == RecoveryRead::Ok)
                continue;
            // Kept for a closer look, never deleted.
            const QString aside = QStringLiteral("%1/%2/%3-%4-%5-%6")
                                      .arg(m_folder, SetAsideFolder, name, QFileInfo(copy.path).fileName(),
                                           StatusName(copy.read.status),
                                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz")));
            // If the move fails, the file stays in its slot, and the rmdir() below then leaves the
            // folder alone because it isn't empty.
            if (dir.mkpath(SetAsideFolder.toString()) && QFile::rename(copy.path, aside))
                adoption.setAside.append(aside);
        }
        if (const SlotCopy *newest = NewestValid(copies)) {
            candidates.push_back({slot, std::move(lock), newest->read.book, newest->modified});
        } else {
            // The lock file lies inside the slot, so it must be gone before the folder can be
            // removed.
            lock.reset();
            dir.rmdir(name);
        }
    }

    Candidate *adopted = nullptr;
    // The file time decides first because each editor counts generations for itself: a copy from
    // 10:05 with generation 3 beats one from 10:00 with generation 90. The generation only settles
    // equal times.
    for (Candidate &candidate : candidates) {
        if (!adopted || candidate.modified > adopted->modified
            || (candidate.modified == adopted->modified && candidate.book.generation > adopted->book.generation))
            adopted = &candidate;
    }
    if (adopted) {
        m_adoptedSlot = adopted->slot;
        m_adoptedLock = std::move(adopted->lock);
        // Counting goes on from the adopted copy, so this editor's first own copy gets a higher
        // number.
        m_generation = adopted->book.generation;
        adoption.book = std::move(adopted->book);
    }
    // The other dead editors' locks are let go here: their copies wait for later starts.
    candidates.clear();

    // Another editor starting at the same moment may remove an empty slot it finds unlocked.
    for (int attempt = 0; attempt < 5 && !m_lock; ++attempt) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!dir.mkdir(name))
            continue;
        auto lock = std::make_unique<SlotLock>(m_folder + u'/' + name);
        if (lock->tryLock()) {
            m_slot = m_folder + u'/' + name;
            m_lock = std::move(lock);
        }
    }
    // The adopted copy's files stay on disk, and letting go of its lock leaves them for a later
    // start.
    if (!m_lock) {
        adoption.error = QStringLiteral("Im Ordner „%1“ lassen sich keine Sicherungskopien anlegen.").arg(m_folder);
        m_adoptedLock.reset();
        m_adoptedSlot.clear();
        return adoption;
    }
    SyncFolder(m_folder);
    // Must be reset before the thread starts, or a start after stop() would have a worker that
    // ends at once.
    m_stopping = false;
    m_worker = std::thread([this] { run(); });
    return adoption;
}

// Returns without waiting for the disk. A book still pending is replaced, so of several quick
// calls only the last may be written.
void RecoveryStore::write(RecoveryBook book)
{
    if (!isRunning())
        return;
    const std::lock_guard lock(m_mutex);
    m_pending = std::move(book);
    ++m_submitted;
    m_wake.notify_one();
}

bool RecoveryStore::writeNow(RecoveryBook book)
{
    if (!isRunning())
        return false;
    Result result;
    {
        std::unique_lock lock(m_mutex);
        m_pending = std::move(book);
        const quint64 serial = ++m_submitted;
        m_wake.notify_one();
        // The worker may take a newer book in place of this one. If this call is number 5 and the
        // worker finishes 6, the wait ends too, and the result is that of the newer write.
        m_idle.wait(lock, [&] { return m_finished >= serial; });
        result = m_lastResult;
    }
    // Done here directly, since the queued signal needs the event loop to run. When it arrives
    // later, it finds nothing left to forget.
    if (result.ok)
        forgetAdopted();
    return result.ok;
}

void RecoveryStore::stop()
{
    if (!isRunning())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    // The worker writes a pending book before it ends, so the slot's lock may be released only
    // after the join.
    m_worker.join();
    m_lock.reset();
    // Not yet replaced by a copy of this editor: the adopted copy stays for the next start.
    m_adoptedLock.reset();
    // A written() signal still queued then finds no adopted slot, whose files it would otherwise
    // delete after the lock was let go.
    m_adoptedSlot.clear();
}

void RecoveryStore::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending.has_value() || m_stopping; });
        // Checked before m_stopping matters: a book submitted before stop() is still written, and
        // the loop ends on the next round.
        if (!m_pending)
            return;
        const RecoveryBook book = std::move(*m_pending);
        m_pending.reset();
        // Read under the same lock as the book, so it covers this submission and all those it
        // replaced.
        const quint64 serial = m_submitted;
        // The disk work runs unlocked, so write() never waits for it.
        lock.unlock();
        const Result result = writeCopy(book);
        emit written(result.ok, result.error);
        lock.lock();
        m_lastResult = result;
        m_finished = serial;
        m_idle.notify_all();
    }
}

// The generation moves on only after everything succeeded. At generation 4 the copy gets 5 and
// goes to kopie-1, while kopie-0 keeps 4; after a failure the next try is 5 in kopie-1 again.
RecoveryStore::Result RecoveryStore::writeCopy(const RecoveryBook &book)
{
    RecoveryBook numbered = book;
    numbered.generation = m_generation + 1;
    const QByteArray bytes = EncodeRecoveryBook(numbered);
    QSaveFile file(CopyPath(m_slot, numbered.generation));
    // Never write over the previous copy in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return {false, file.errorString()};
    // Flushing brings out errors such as a full disk before the commit. The message is fetched
    // before cancelWriting().
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit())
        return {false, file.errorString()};
    if (!SyncFolder(m_slot))
        return {false, QStringLiteral("Der Ordner der Sicherungskopie lässt sich nicht auf die Platte schreiben.")};
    m_generation = numbered.generation;
    return {true, QString()};
}

void RecoveryStore::forgetAdopted()
{
    if (m_adoptedSlot.isEmpty())
        return;
    QDir slot(m_adoptedSlot);
    const QStringList files = slot.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : files) {
        // The lock file is left to QLockFile, which removes it on unlocking. Until then the lock
        // keeps other editors from adopting a half-emptied slot.
        if (name != LockName)
            slot.remove(name);
    }
    m_adoptedLock.reset();
    QDir(m_folder).rmdir(slot.dirName());
    m_adoptedSlot.clear();
}

QStringList RecoveryStore::filesOfRunningEditors() const
{
    QStringList files;
    if (m_folder.isEmpty())
        return files;
    const QStringList slotNames = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : slotNames) {
        const QString slot = m_folder + u'/' + name;
        if (name == SetAsideFolder || slot == m_slot || slot == m_adoptedSlot)
            continue;
        // A free slot is really locked here, but only until the end of this round.
        SlotLock lock(slot);
        if (lock.tryLock() || !lock.heldByRunningEditor())
            continue;  // nobody runs there
        // Read without the lock, which the other editor holds. Its commits replace a copy by
        // renaming, so a whole file is read, either the old or the new one.
        const std::vector<SlotCopy> copies = ReadSlot(slot);
        if (const SlotCopy *newest = NewestValid(copies); newest && !newest->read.book.filePath.isEmpty())
            files.append(newest->read.book.filePath);
    }
    return files;
}

QString DefaultRecoveryFolder()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory rules call for absolute paths, so a relative value such as "state" is
    // treated like an unset one.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tessaryn-bucheditor");
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Sicherungskopien");
#endif
}
