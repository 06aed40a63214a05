#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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
    default:
        break;
    }
#else
    Q_UNUSED(error);
#endif
    return QString();
}

namespace {

// The system's reason where it is a common one, read from errno (cleared before each step, so
// it names this step's failure); the toolkit's words otherwise.
QString FailureReason(const QFileDevice &file)
{
    const QString reason = SystemReason(errno);
    return reason.isEmpty() ? file.errorString() : reason;
}

} // namespace

AtomicWrite WriteFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights)
{
    AtomicWrite result;
    QSaveFile file(path);
    // Never write over the old file in place: a failed write leaves it as it was.
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = FailureReason(file);
        return result;
    }
    errno = 0;
    if (rights == FileRights::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        result.error = FailureReason(file);
        file.cancelWriting();
        return result;
    }
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        result.error = FailureReason(file);
        file.cancelWriting();
        return result;
    }
    errno = 0;
    if (!file.commit()) {
        result.error = FailureReason(file);
        return result;
    }
    result.folderSynced = SyncFolder(QFileInfo(path).absolutePath());
    return result;
}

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
