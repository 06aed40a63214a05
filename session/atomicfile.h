#pragma once

#include <QByteArray>
#include <QString>

// Who may read a file written anew.
enum class FileRights {
    // Those of the file it replaces, or the usual ones for a new file.
    Kept,
    // Its owner alone, whatever the umask or the replaced file's rights.
    OwnerOnly,
};

struct AtomicWrite {
    // Why the file could not be written, in German where the system's reason is a common one;
    // empty when the new content is on the disk.
    QString error;
    // Whether the new name is on the disk too (its folder synced).
    bool folderSynced = false;
    bool ok() const { return error.isEmpty(); }
};

// The reason, in German, of the system errors an author meets when writing a file (a full disk,
// a read-only file system, missing rights); empty for other codes.
QString SystemReason(int error);

// Writes the bytes to a temporary file beside `path`, flushes it to the disk and gives it the
// name, then syncs the folder: the old file stays whole until the new one is complete, and is
// never written over in place.
AtomicWrite WriteFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights);

// Writes the folder's entries to the disk: a new, renamed or removed name lasts through a power
// cut only once its folder is synced. True where there is nothing to do.
bool SyncFolder(const QString &folder);
