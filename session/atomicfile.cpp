/*
 * Replaces a file's content by building the new file beside the old one and renaming it into
 * place, so the name leads to either the old bytes or the new. On Unix this is done with a locked
 * temporary file whose name follows a fixed pattern; the clean-up knows left-overs by that pattern
 * and uses the same lock to pass over running writes. Elsewhere QSaveFile does the writing, and
 * clean-up and folder sync have nothing to do. Errors come back as text, an empty one meaning
 * success.
 */
#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "buch.txt" is written as "buch.txt.Ab3xYz.tessaryn": the last part tells a left-over of
// this editor from anybody's "buch.txt.backup".
constexpr QStringView TemporarySuffix = u".tessaryn";
// Shared by the maker of the names and their check; with another count, left-overs named under the
// old one are no longer recognised.
constexpr int TemporaryRandom = 6;

} // namespace

QString SystemReason(int error)
{
#ifdef Q_OS_UNIX
    switch (error) {
    case EROFS:
        return QStringLiteral("das Dateisystem ist schreibgeschützt");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("die Platte ist voll");
    case EFBIG:
        return QStringLiteral("die Datei ist zu groß für das Dateisystem");
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EIO:
        return QStringLiteral("die Platte meldet einen Schreibfehler");
    default:
        break;
    }
#else
    Q_UNUSED(error);
#endif
    // Empty lets the caller choose its own wording, as Reason does with the system's text.
    return QString();
}

bool IsTemporaryNameOf(const QString &fileName, const QString &target)
{
    // For "buch.txt" that is 8 + 1 + 6 + 9 = 24 units. The exact length also makes the slice below
    // stay in range.
    const qsizetype length = target.size() + 1 + TemporaryRandom + TemporarySuffix.size();
    if (fileName.size() != length || !fileName.startsWith(target + u'.') || !fileName.endsWith(TemporarySuffix))
        return false;
    const QStringView random = QStringView(fileName).sliced(target.size() + 1, TemporaryRandom);
    return std::all_of(random.begin(), random.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

#ifdef Q_OS_UNIX
namespace {

// AtomicWrite::ok() tests for an empty error, so a code without a German text must still yield
// words.
QString Reason(int error)
{
    const QString reason = SystemReason(error);
    return reason.isEmpty() ? QString::fromLocal8Bit(::strerror(error)) : reason;
}

QString TemporaryName(const QString &target)
{
    // The same letters and digits that IsTemporaryNameOf accepts; change both together. The
    // array's closing null is left out of the draw by the - 1.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + u'.';
    for (int i = 0; i < TemporaryRandom; ++i)
        name += QChar::fromLatin1(Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))]);
    return name + TemporarySuffix.toString();
}

} // namespace

// The order carries the guarantee: rights, bytes, sync, rename, folder sync. Until the rename
// succeeds, a failure leaves the old file untouched.
AtomicWrite WriteFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights)
{
    AtomicWrite result;
    // A link is written through: its target gets the new content, the link stays.
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 16 && QFileInfo(target).isSymLink(); ++hops)
        target = QFileInfo(target).symLinkTarget();
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old {};
    const bool replacing = ::stat(targetName.constData(), &old) == 0;
    mode_t mode = 0666;  // less the umask
    bool setMode = false;
    if (rights == FileRights::OwnerOnly) {
        mode = 0600;
        setMode = true;
    } else if (replacing) {
        // Drops the file type bits and keeps the permission bits, 0100644 becoming 0644.
        mode = old.st_mode & 07777;
        setMode = true;
    }

    QByteArray temporary;
    int fd = -1;
    // O_EXCL refuses a name that is taken, and only then is another one drawn; other errors end
    // the write at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(TemporaryName(target));
        // Where rights are set later, the file starts as 0600, so nobody else can open it before
        // fchmod has run.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, setMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) {
            result.error = Reason(errno);
            return result;
        }
    }
    if (fd < 0) {
        result.error = Reason(EEXIST);
        return result;
    }
    // Held while the write runs: the next start removes only left-overs nobody holds.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Takes the code by value, since close and unlink may overwrite errno.
    const auto fail = [&](int error) {
        result.error = Reason(error);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return result;
    };
    // Unlike the mode given to open, fchmod is not cut down by the umask.
    if (setMode && ::fchmod(fd, mode) != 0)
        return fail(errno);
    // A write may take only part: after 4096 of 10000 bytes the next one starts at 4096 with 5904
    // left. Empty input skips the loop and gives an empty file.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written sets no errno and would loop forever, so it counts as a full disk.
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC);
        done += written;
    }
    // A disk that refuses the sync has not got the data: the old file stays. A file system
    // that cannot sync at all (EINVAL) keeps it as well as it can.
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    const int closed = ::close(fd);
    // Keeps fail from closing a descriptor number that is already given up.
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        return fail(errno);
    result.replaced = true;
    // A failed folder sync sets no error, because the new content already has its name; callers
    // see it only in folderSynced.
    result.folderSynced = SyncFolder(QFileInfo(target).absolutePath());
    return result;
}

int RemoveLeftoverTemporaries(const QString &target)
{
    const QFileInfo info(target);
    const QString name = info.fileName();
    if (name.isEmpty())
        return 0;
    int removed = 0;
    // Only a coarse sieve: "buch.txt.backup" passes it and is dropped by IsTemporaryNameOf.
    const QStringList found = QDir(info.absolutePath()).entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : found) {
        if (!IsTemporaryNameOf(candidate, name))
            continue;
        const QByteArray path = QFile::encodeName(info.absolutePath() + u'/' + candidate);
        // Never waits on it, never follows a link.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat file {};
        struct stat named {};
        // A write in progress holds its file; the name must still be the file that was checked.
        if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.constData(), &named) == 0 && named.st_ino == file.st_ino && named.st_dev == file.st_dev
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    // The removals last through a power cut only after this.
    if (removed > 0)
        SyncFolder(info.absolutePath());
    return removed;
}

bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // As with the file's own sync, EINVAL means the file system cannot sync this and is not
    // counted as a failure.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

#else

AtomicWrite WriteFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights)
{
    AtomicWrite result;
    QSaveFile file(path);
    // Never write over the old file in place: a failed write leaves it as it was.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (rights == FileRights::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    // Flushing here brings out errors of buffered bytes while the write can still be cancelled.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.replaced = true;
    result.folderSynced = true;
    return result;
}

// Names of the pattern are made only by the Unix writer, so there is nothing to look for.
int RemoveLeftoverTemporaries(const QString &)
{
    return 0;
}

bool SyncFolder(const QString &)
{
    return true;
}

#endif
