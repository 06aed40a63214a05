#include "recoverystore.h"

#include "atomicfile.h"
#include "bookfile.h"
#include "recoveryfolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Stores with a copy queued or being written.
std::atomic_int StoresWriting{0};

constexpr std::array<QStringView, 2> CopyNames{u"kopie-0", u"kopie-1"};

// Generations alternate between the two names: 8 goes to kopie-0 in place of 6, while 7 stays
// whole in kopie-1. A write cut short thus costs at most the older copy.
QString CopyPath(const QString &slot, quint64 generation)
{
    return slot + u'/' + CopyNames[generation % 2].toString();
}

struct SlotCopy {
    QString path;
    RecoveryRead read;
    QDateTime modified;
    // A link, a pipe, a folder in the copy's place: never read, and as unreadable as a cut copy.
    bool plain = true;
};

// When the entry itself (never a link's target) was last changed; invalid when there is none.
QDateTime EntryModified(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
#else
    const QFileInfo info(path);
    return info.exists() || info.isSymLink() ? info.lastModified() : QDateTime();
#endif
}

std::vector<SlotCopy> ReadSlot(const QString &slot)
{
    std::vector<SlotCopy> copies;
    for (const QStringView name : CopyNames) {
        const QString path = slot + u'/' + name.toString();
        const QDateTime modified = EntryModified(path);
        if (!modified.isValid())
            continue;
        SlotCopy copy{path, {}, modified};
        copy.plain = IsPlainFile(path);
        // Bounded and never waiting, like a book file: anything else counts as unreadable.
        if (copy.plain) {
            const FileBytes file = ReadFileBytes(path, MaxRecoveryCopySize);
            if (file.status == FileBytes::Ok)
                copy.read = DecodeRecoveryBook(file.bytes);
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The result points into `copies` and is good only as long as that vector lives; it is null when
// no copy decodes.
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

// A new book with nothing in it, not even a chosen format: restoring it brings nothing back.
bool IsBlank(const RecoveryBook &book)
{
    return book.text.isEmpty() && book.filePath.isEmpty()
           && std::all_of(book.paragraphs.cbegin(), book.paragraphs.cend(),
                          [](const RecoveryParagraph &paragraph) { return paragraph.alignment == taLeftJustify; })
           && std::all_of(book.formats.cbegin(), book.formats.cend(),
                          [](const RecoveryFormat &format) { return format == DefaultRecoveryFormat; });
}

// An empty book, or one equal to the file it was last opened from or saved to.
bool HoldsNothingToLose(const RecoveryBook &book)
{
    if (book.text.isEmpty())
        return true;
    if (book.modified || book.filePath.isEmpty())
        return false;
    // Only size and time are compared, not the text. If the file is gone or differs in either, the
    // copy counts as worth keeping.
    const QFileInfo file(book.filePath);
    return file.isFile() && file.size() == book.fileSize && file.lastModified() == book.fileModified;
}

QString StatusName(const SlotCopy &copy)
{
    if (!copy.plain)
        return KindOf(copy.path);
    const RecoveryRead::Status status = copy.read.status;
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

// Whether a file in a slot is what a write of a copy left half done: this editor's own
// temporary names, and those of the toolkit's writer that earlier versions used.
bool IsCopyTemporary(const QString &fileName)
{
    for (const QStringView copy : CopyNames) {
        const QString name = copy.toString();
        if (IsTemporaryNameOf(fileName, name))
            return true;
        if (fileName.size() == name.size() + 7 && fileName.startsWith(name + u'.')
            && std::all_of(fileName.cbegin() + name.size() + 1, fileName.cend(),
                           [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; }))
            return true;
    }
    return false;
}

// Removes the left-overs of cut writes from a slot whose lock this process holds.
void RemoveTemporaries(const QString &slot)
{
    QDir dir(slot);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    bool removed = false;
    for (const QString &name : files) {
        if (IsCopyTemporary(name) && IsPlainFile(dir.filePath(name)))
            removed = dir.remove(name) || removed;
    }
    if (removed)
        SyncFolder(slot);
}

// Removes a dead editor's slot whose lock this process holds, the lock file last: its copies
// and the left-overs of cut writes, never a copy in `keep` (one that could not be read or set
// aside), nor anything else. A slot that keeps something stays, its lock released.
void RemoveSlot(const QString &folder, const QString &slot, std::unique_ptr<SlotLock> &lock,
                const QStringList &keep = QStringList())
{
    QDir dir(slot);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files) {
        const bool copy = std::any_of(CopyNames.cbegin(), CopyNames.cend(), [&](QStringView c) { return c == name; });
        if ((copy || IsCopyTemporary(name)) && !keep.contains(dir.filePath(name)))
            dir.remove(name);
    }
    lock.reset();
    QDir(folder).rmdir(dir.dirName());
}

} // namespace

RecoveryStore::RecoveryStore(QObject *parent)
    : QObject(parent)
{
    // Emitted on the worker; arrives here queued.
    connect(this, &RecoveryStore::written, this, [this](bool ok) {
        // This runs in the store's thread, as the worker never touches m_adopted. It needs the
        // event loop, which is why writeNow() calls forgetAdopted() itself.
        if (ok)
            forgetAdopted();
    });
}

RecoveryStore::~RecoveryStore()
{
    // A std::thread destroyed while it can still be joined ends the program.
    stop();
}

RecoveryStore::Adoption RecoveryStore::start(const QString &folder, const QString &bookFile)
{
    Adoption adoption;
    if (isRunning())
        return adoption;
    const QDir dir(folder);
    QString problem = MakeFolders(QFileInfo(dir.absolutePath()).absolutePath());
    if (problem.isEmpty())
        problem = MakePrivateFolder(dir.absolutePath(), true);
    if (!problem.isEmpty()) {
        adoption.error = QStringLiteral("Der Ordner „%1“ für die Sicherungskopien lässt sich nicht verwenden: %2.")
                             .arg(QDir::toNativeSeparators(folder), problem);
        return adoption;
    }
    m_folder = dir.absolutePath();

    struct Candidate {
        QString slot;
        std::unique_ptr<SlotLock> lock;
        RecoveryBook book;
        QDateTime modified;
        bool newerUnreadable = false;
        // Unreadable copies that could not be set aside: never removed with the slot.
        QStringList kept;
    };
    std::vector<Candidate> candidates;
    // A link in place of a slot is never entered: its copies could be anybody's files.
    const QStringList slotNames = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : slotNames) {
        if (name == SetAsideFolder)
            continue;
        const QString slot = m_folder + u'/' + name;
        if (!MakePrivateFolder(slot, false).isEmpty())
            continue;
        auto lock = std::make_unique<SlotLock>(slot);
        const bool locked = lock->tryLock();
        if (!lock->setAside().isEmpty())
            adoption.locksSetAside.append(lock->setAside());
        if (!locked)
            continue;  // a running editor's copy
        RemoveTemporaries(slot);
        const std::vector<SlotCopy> copies = ReadSlot(slot);
        QStringList kept;
        bool setAside = false;
        for (const SlotCopy &copy : copies) {
            if (copy.read.status == RecoveryRead::Ok)
                continue;
            // Kept for a closer look, never deleted: where it cannot be set aside, it stays.
            const QString aside = QStringLiteral("%1/%2/%3-%4-%5-%6")
                                      .arg(m_folder, SetAsideFolder, name, QFileInfo(copy.path).fileName(),
                                           StatusName(copy),
                                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz")));
            if (MakePrivateFolder(m_folder + u'/' + SetAsideFolder.toString(), false).isEmpty()
                && RenameEntry(copy.path, aside)) {
                adoption.setAside.append(aside);
                setAside = true;
            } else {
                kept.append(copy.path);
                adoption.keptUnreadable.append(copy.path);
            }
        }
        if (setAside) {
            SyncFolder(slot);
            SyncFolder(m_folder + u'/' + SetAsideFolder.toString());
        }
        if (const SlotCopy *newest = NewestValid(copies)) {
            // An unreadable copy tells no generation; written no earlier than the good one, it
            // most likely was the later write, cut or damaged.
            const bool newerUnreadable = std::any_of(copies.cbegin(), copies.cend(), [newest](const SlotCopy &copy) {
                return copy.read.status != RecoveryRead::Ok && copy.modified >= newest->modified;
            });
            candidates.push_back({slot, std::move(lock), newest->read.book, newest->modified, newerUnreadable, kept});
        } else {
            lock.reset();
            dir.rmdir(name);
        }
    }

    // Unsaved changes first, then the newest.
    const auto before = [](const Candidate &a, const Candidate &b) {
        if (a.book.modified != b.book.modified)
            return a.book.modified;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.book.generation > b.book.generation;
    };
    std::sort(candidates.begin(), candidates.end(), before);
    const QString named = bookFile.isEmpty() ? QString() : QFileInfo(bookFile).absoluteFilePath();
    bool adopting = true;
    for (auto candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
        if (IsBlank(candidate->book)) {
            RemoveSlot(m_folder, candidate->slot, candidate->lock, candidate->kept);
        } else if (adopting && (named.isEmpty() || candidate->book.filePath == named)) {
            adopting = false;
            m_adopted.push_back({candidate->slot, std::move(candidate->lock), 0, candidate->kept});
            m_generation = candidate->book.generation;
            adoption.book = std::move(candidate->book);
            adoption.newerUnreadable = candidate->newerUnreadable;
        } else if (HoldsNothingToLose(candidate->book)) {
            RemoveSlot(m_folder, candidate->slot, candidate->lock, candidate->kept);
        } else {
            ++adoption.waiting;
        }
    }
    // The other dead editors' locks are let go here: their copies wait.
    candidates.clear();

    // Another editor starting at the same moment may remove an empty slot it finds unlocked.
    QString slotProblem;
    for (int attempt = 0; attempt < 5 && !m_lock; ++attempt) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
#ifdef Q_OS_UNIX
        if (::mkdir(QFile::encodeName(m_folder + u'/' + name).constData(), 0700) != 0) {
            slotProblem = ErrorReason(errno);
            continue;
        }
        // The umask may have taken the owner's own rights.
        if (slotProblem = MakePrivateFolder(m_folder + u'/' + name, false); !slotProblem.isEmpty())
            continue;
#else
        if (!dir.mkdir(name))
            continue;
#endif
        auto lock = std::make_unique<SlotLock>(m_folder + u'/' + name);
        if (lock->tryLock()) {
            m_slot = m_folder + u'/' + name;
            m_lock = std::move(lock);
        } else if (!lock->heldByRunningEditor()) {
            dir.rmdir(name);
            const QStorageInfo volume(m_folder);
            slotProblem = volume.isReadOnly()              ? ErrorReason(EROFS)
                          : volume.bytesAvailable() < 4096 ? ErrorReason(ENOSPC)
                                                           : QStringLiteral("die Sperrdatei lässt sich nicht anlegen");
        }
    }
    if (!m_lock) {
        adoption.error = QStringLiteral("Im Ordner „%1“ lassen sich keine Sicherungskopien anlegen%2.")
                             .arg(QDir::toNativeSeparators(m_folder),
                                  slotProblem.isEmpty() ? QString() : QStringLiteral(": ") + slotProblem);
        m_adopted.clear();
        return adoption;
    }
    SyncFolder(m_folder);
    m_stopping = false;
    m_worker = std::thread([this] { run(); });
    return adoption;
}

void RecoveryStore::write(RecoveryBook book)
{
    if (!isRunning())
        return;
    const std::lock_guard lock(m_mutex);
    // Replaces a book the worker has not begun yet, so several quick calls may lead to one copy
    // holding the last of them.
    m_pending = std::move(book);
    updateInFlight();
    ++m_submitted;
    // The first book handed over after an adoption is the one that replaces the adopted copy. If
    // it is submission 3, the slot may go once m_durable reaches 3. m_adopted is also used without
    // the mutex, so this has to be called in the store's thread.
    for (Adopted &adopted : m_adopted) {
        if (adopted.serial == 0)
            adopted.serial = m_submitted;
    }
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
        updateInFlight();
        const quint64 serial = ++m_submitted;
        for (Adopted &adopted : m_adopted) {
            if (adopted.serial == 0)
                adopted.serial = serial;
        }
        m_wake.notify_one();
        // Waiting releases the mutex, which the worker needs to take the book and to report. The
        // test is for at least this serial, as one write can settle several submissions.
        m_idle.wait(lock, [&] { return m_finished >= serial; });
        result = m_lastResult;
    }
    // Called after the block has released m_mutex, because forgetAdopted() locks it again.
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
        // The worker looks for a pending book before it returns, so a book handed over just before
        // stop() is still written.
        m_stopping = true;
        m_wake.notify_one();
    }
    m_worker.join();
    // Only after the join: unlocked earlier, the slot could be taken by another editor while the
    // last copy was being written.
    m_lock.reset();
    // Not yet replaced by a copy of this editor: the adopted copies stay for the next start.
    m_adopted.clear();
}

void RecoveryStore::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending.has_value() || m_stopping; });
        // With nothing pending, only m_stopping can have ended the wait.
        if (!m_pending)
            return;
        const RecoveryBook book = std::move(*m_pending);
        m_pending.reset();
        // Set before updateInFlight(), so the store does not count as idle between taking the book
        // and writing it.
        m_busy = true;
        updateInFlight();
        // Read under the same lock as the book, so it covers the books that one replaced: after
        // submissions 4, 5 and 6, writing the last finishes all three.
        const quint64 serial = m_submitted;
        // Unlocked during the disk work, so write() can queue the next book without waiting for
        // it.
        lock.unlock();
        const Result result = writeCopy(book);
        lock.lock();
        m_busy = false;
        updateInFlight();
        m_lastResult = result;
        m_finished = serial;
        // A failure moves m_finished but not m_durable. If 6 succeeds and 7 fails, a caller
        // waiting for 7 is released, and slots with serial 7 are kept.
        if (result.ok)
            m_durable = serial;
        m_idle.notify_all();
        // Emitted unlocked, so a directly connected slot may call write() without a deadlock.
        lock.unlock();
        emit written(result.ok, result.error);
        lock.lock();
    }
}

// Call with m_mutex held. m_inFlight remembers what this store has added to the shared counter, so
// a book being written and another one queued count as one.
void RecoveryStore::updateInFlight()
{
    const bool now = m_pending.has_value() || m_busy;
    if (now == m_inFlight)
        return;
    m_inFlight = now;
    StoresWriting.fetch_add(now ? 1 : -1);
}

bool RecoveryStore::hasCopyOnDisk()
{
    if (!m_adopted.empty())
        return true;
    const std::lock_guard lock(m_mutex);
    return m_durable > 0;
}

// Answers for all stores of this process together, not for a single one.
bool RecoveryStore::copyInFlight()
{
    return StoresWriting.load() > 0;
}

RecoveryStore::Result RecoveryStore::writeCopy(const RecoveryBook &book)
{
    // The new number is kept only when everything succeeded. With 7 as the last good generation, a
    // failed 8 is tried again as 8 in kopie-0, and kopie-1 with 7 is not touched. Only the worker
    // runs this, and start() sets m_generation before the worker exists, so no lock is needed.
    RecoveryBook numbered = book;
    numbered.generation = m_generation + 1;
    const QByteArray bytes = EncodeRecoveryBook(numbered);
    const QString path = CopyPath(m_slot, numbered.generation);
    // The save would write through a link to its target: a link in place of a copy goes.
    if (QFileInfo(path).isSymbolicLink() && !QFile::remove(path))
        return {false, QStringLiteral("An der Stelle der Kopie steht ein Verweis, der sich nicht entfernen lässt.")};
    // An unsaved book is its author's alone, whatever the umask or an older copy's rights.
    const AtomicWrite written = WriteFileAtomically(path, bytes, FileRights::OwnerOnly);
    if (!written.ok())
        return {false, written.error};
    // Without this the file's new name might not outlast a power cut, and the adopted copy must
    // not be deleted on the strength of it.
    if (!written.folderSynced)
        return {false, QStringLiteral("Der Ordner der Sicherungskopie lässt sich nicht auf die Platte schreiben.")};
    m_generation = numbered.generation;
    return {true, QString()};
}

void RecoveryStore::forgetAdopted()
{
    quint64 durable = 0;
    {
        const std::lock_guard lock(m_mutex);
        durable = m_durable;
    }
    for (auto adopted = m_adopted.begin(); adopted != m_adopted.end();) {
        if (adopted->serial == 0 || adopted->serial > durable) {
            ++adopted;
            continue;
        }
        RemoveSlot(m_folder, adopted->slot, adopted->lock, adopted->kept);
        adopted = m_adopted.erase(adopted);
    }
}

void RecoveryStore::leaveAdoptedWaiting()
{
    // Destroying the entries frees their locks but deletes no copy, so waitingCopies() can list
    // them again.
    m_adopted.clear();
}

bool RecoveryStore::isAdopted(const QString &slot) const
{
    return std::any_of(m_adopted.begin(), m_adopted.end(), [&](const Adopted &adopted) { return adopted.slot == slot; });
}

// Lists slots of dead and of running editors alike; the callers tell them apart by trying the
// lock.
QStringList RecoveryStore::otherSlots() const
{
    QStringList found;
    // A link in place of a slot is never entered.
    const QStringList names = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        const QString slot = m_folder + u'/' + name;
        if (name != SetAsideFolder && slot != m_slot && !isAdopted(slot))
            found.append(slot);
    }
    return found;
}

QList<RecoveryStore::WaitingCopy> RecoveryStore::waitingCopies() const
{
    QList<WaitingCopy> waiting;
    if (!isRunning())
        return waiting;
    for (const QString &slot : otherSlots()) {
        // Held for this pass only. Another editor may take the slot before the author chooses it,
        // so adopt() locks and reads it afresh.
        SlotLock lock(slot);
        if (!lock.tryLock())
            continue;  // a running editor's copy
        const std::vector<SlotCopy> copies = ReadSlot(slot);
        if (const SlotCopy *newest = NewestValid(copies))
            waiting.append({slot, newest->read.book, newest->modified, QFileInfo(newest->path).size()});
    }
    std::sort(waiting.begin(), waiting.end(),
              [](const WaitingCopy &a, const WaitingCopy &b) { return a.written > b.written; });
    return waiting;
}

std::optional<RecoveryBook> RecoveryStore::adopt(const QString &slot, QString *error)
{
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString absolute = QFileInfo(slot).absoluteFilePath();
    if (!isRunning() || QFileInfo(absolute).absolutePath() != m_folder || absolute == m_slot || isAdopted(absolute)
        || QFileInfo(absolute).fileName() == SetAsideFolder)
        return refuse(QStringLiteral("Diese Sicherungskopie gehört nicht zu den wartenden."));
    auto lock = std::make_unique<SlotLock>(absolute);
    if (!lock->tryLock())
        return refuse(QStringLiteral("Diese Sicherungskopie gehört inzwischen einem laufenden Bucheditor."));
    const std::vector<SlotCopy> copies = ReadSlot(absolute);
    const SlotCopy *newest = NewestValid(copies);
    if (!newest)
        return refuse(QStringLiteral("Diese Sicherungskopie gibt es nicht mehr, oder sie lässt sich nicht mehr lesen."));
    QStringList kept;
    for (const SlotCopy &copy : copies) {
        if (copy.read.status != RecoveryRead::Ok)
            kept.append(copy.path);
    }
    m_adopted.push_back({absolute, std::move(lock), 0, kept});
    return newest->read.book;
}

QStringList RecoveryStore::filesOfRunningEditors() const
{
    QStringList files;
    if (m_folder.isEmpty())
        return files;
    for (const QString &slot : otherSlots()) {
        SlotLock lock(slot);
        // Getting the lock means the owner is dead. A failure for another reason, such as missing
        // rights, does not prove a running editor either.
        if (lock.tryLock() || !lock.heldByRunningEditor())
            continue;  // nobody runs there
        // Read without the lock, which the running editor holds. The path is the one in its newest
        // copy, so an editor that has not written any is not listed.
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
    // A relative path would depend on the directory the program was started from, so it is treated
    // like an unset variable.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tessaryn-bucheditor");
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Sicherungskopien");
#endif
}
