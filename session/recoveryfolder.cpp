/*
 * Prepares the recovery folders, judges and moves what lies in them, and builds the slot locks on
 * those helpers. The folder makers return a German reason on failure and an empty string on
 * success, so callers test isEmpty(). On Unix, entries are examined with lstat(), so that a pipe
 * or link is recognised without being opened. SlotLock::tryLock() has the entry judged first,
 * moves an unfit one away, and only then asks QLockFile, falling back on two ways to take over a
 * dead process's leftover. The process's SlotLock objects share HeldLocks, guarded by its mutex.
 */
#include "recoveryfolder.h"

#include "atomicfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString ErrorReason(int error)
{
    if (const QString general = SystemReason(error); !general.isEmpty())
        return general;
#ifdef Q_OS_UNIX
    switch (error) {
    // A followed link without a target ends here; MakePrivateFolder() reports a missing parent
    // folder itself.
    case ENOENT:
        return QStringLiteral("ein Verweis zeigt ins Leere");
    case ENOTDIR:
        return QStringLiteral("es ist kein Ordner");
    case ELOOP:
        return QStringLiteral("es ist ein Verweis");
    default:
        break;
    }
    return QString::fromLocal8Bit(::strerror(error));
#else
    Q_UNUSED(error);
    return QString();
#endif
}

QString MakePrivateFolder(const QString &path, bool followOwnLink)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        SyncFolder(QFileInfo(path).absolutePath());  // else what is moved into it may be lost
    } else if (errno != EEXIST) {
        struct stat dangling {};
        if (errno == ENOENT && ::lstat(name.constData(), &dangling) != 0)
            return QStringLiteral("der Ordner darüber fehlt");
        return ErrorReason(errno);
    }
    // EEXIST only says that something has the name, so what lies there is examined even when
    // mkdir() made nothing.
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return ErrorReason(errno);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (S_ISLNK(link.st_mode)) {
        if (!followOwnLink || link.st_uid != ::geteuid())
            return QStringLiteral("es ist ein Verweis, der nicht verfolgt wird");
    } else {
        // Should a link take the folder's place after the lstat() above, open() fails instead of
        // following it.
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        return ErrorReason(errno);
    // Owner and rights are checked and changed through the descriptor, so they concern the folder
    // that was opened, whatever happens to its name meanwhile. A folder with 0755 is narrowed to
    // 0700; one that a umask of 0277 left at 0500 gets its write right back.
    struct stat folder {};
    QString problem;
    if (::fstat(fd, &folder) != 0)
        problem = ErrorReason(errno);
    else if (folder.st_uid != ::geteuid())
        problem = QStringLiteral("er gehört einem anderen Benutzer");
    else if ((folder.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("seine Rechte lassen sich nicht auf den Eigentümer beschränken (%1)").arg(ErrorReason(errno));
    ::close(fd);
    return problem;
#else
    Q_UNUSED(followOwnLink);
    return QDir().mkpath(path) ? QString() : QStringLiteral("er lässt sich nicht anlegen");
#endif
}

QString MakeFolders(const QString &path)
{
#ifdef Q_OS_UNIX
    QStringList missing;
    // Climbs until something exists: for /a/b/c with only /a there, `missing` becomes /a/b,
    // /a/b/c. A file or dangling link also ends the climb, and mkdir() beneath it then gives the
    // reason.
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); at.size() > 1;
         at = QFileInfo(at).absolutePath()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(at).constData(), &info) == 0)
            break;
        missing.prepend(at);
    }
    // Top down, so the first that fails names its own reason (a read-only file system, no rights).
    for (const QString &folder : missing) {
        // EEXIST is no failure: another process may have made the folder since the climb.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
            return ErrorReason(errno);
    }
    return QString();
#else
    return QDir().mkpath(path) ? QString() : QStringLiteral("er lässt sich nicht anlegen");
#endif
}

bool IsPlainFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
#else
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
#endif
}

bool RenameEntry(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    // rename() replaces a file already at `to`, so callers need a name not yet in use.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    return QFileInfo(from).isDir() ? QDir().rename(from, to) : QFile::rename(from, to);
#endif
}

bool IsFitLockFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_size <= MaxLockFileSize;
#else
    const QFileInfo info(path);
    return !info.exists() ? !info.isSymLink() : info.isFile() && !info.isSymLink() && info.size() <= MaxLockFileSize;
#endif
}

QString KindOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("fehlt");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("verweis");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("ordner");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("pipe");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("geraet");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("socket");
    // A plain file is named for its size because IsFitLockFile() refuses one for nothing else.
    return S_ISREG(info.st_mode) ? QStringLiteral("zu-gross") : QStringLiteral("sonstiges");
#else
    const QFileInfo info(path);
    return info.isSymLink() ? QStringLiteral("verweis")
           : info.isDir()   ? QStringLiteral("ordner")
           : info.isFile()  ? QStringLiteral("zu-gross")
                            : QStringLiteral("sonstiges");
#endif
}

namespace {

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
// A path missing here while its lock is held would make takeFromEarlierNamesake() treat that lock
// as a leftover.
QSet<QString> HeldLocks;

} // namespace

SlotLock::SlotLock(const QString &slot)
    : m_file(slot + u'/' + FileName.toString())
{
    // Zero turns off expiry by age, so an editor that runs for days keeps its slot.
    m_file.setStaleLockTime(0);
}

SlotLock::~SlotLock()
{
    // A failed attempt must not strike out the path that another SlotLock of this process may
    // hold.
    if (!m_held)
        return;
    const std::lock_guard held(HeldLocksMutex);
    HeldLocks.remove(m_file.fileName());
    m_file.unlock();
}

bool SlotLock::tryLock()
{
    // Held to the end, since takeFromEarlierNamesake() reads HeldLocks without locking; locking
    // again there would deadlock.
    const std::lock_guard held(HeldLocksMutex);
    const QString path = m_file.fileName();
    if (!IsFitLockFile(path)) {
        const QFileInfo slot(QFileInfo(path).absolutePath());
        const QString folder = slot.absolutePath() + u'/' + SetAsideFolderName.toString();
        // A pipe at /r/ab/sperre goes to /r/beiseite/ab-sperre-pipe- followed by the UTC time.
        const QString aside = QStringLiteral("%1/%2-%3-%4-%5")
                                  .arg(folder, slot.fileName(), FileName.toString(), KindOf(path),
                                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz")));
        if (!MakePrivateFolder(folder, false).isEmpty() || !RenameEntry(path, aside))
            return false;
        // The move changed two folders, so both are synced.
        SyncFolder(slot.absoluteFilePath());
        SyncFolder(folder);
        m_setAside = aside;
    }
    // The fallbacks exclude each other: the first needs readable lock information, the second
    // needs it unreadable.
    if (!m_file.tryLock(0) && !takeFromEarlierNamesake() && !takeUnreadable())
        return false;
    HeldLocks.insert(m_file.fileName());
    m_held = true;
    return true;
}

bool SlotLock::heldByRunningEditor() const
{
    // Other errors, such as missing rights, do not mean that somebody holds the slot.
    return m_file.error() == QLockFile::LockFailedError;
}

bool SlotLock::takeFromEarlierNamesake()
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_file.error() != QLockFile::LockFailedError || !m_file.getLockInfo(&pid, &host, &application))
        return false;
    // QLockFile sees the recorded number as a running process, namely this one, and refuses.
    // Number, host and HeldLocks together show that it is a leftover.
    if (pid != QCoreApplication::applicationPid() || (!host.isEmpty() && host != LockHostName())
        || HeldLocks.contains(m_file.fileName()))
        return false;
    // Removing fails while any process still has the file locked.
    return m_file.removeStaleLockFile() && m_file.tryLock(0);
}

// A lock file with nothing readable in it was cut by a power cut before its content reached
// the disk; without this its slot would count as a running editor's for ever. Removing
// it fails while a running editor holds it.
bool SlotLock::takeUnreadable()
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_file.error() != QLockFile::LockFailedError || m_file.getLockInfo(&pid, &host, &application))
        return false;
    // Another process may take the lock between the two calls; the attempt then fails like any
    // other.
    return m_file.removeStaleLockFile() && m_file.tryLock(0);
}
