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
    // The new content has its name: the old file is gone even where the write failed after it.
    bool replaced = false;
    // Whether the new name is on the disk too (its folder synced).
    bool folderSynced = false;
    bool ok() const { return error.isEmpty(); }
};

// The reason, in German, of the system errors an author meets when writing a file (a full disk,
// a read-only file system, missing rights, a disk that reports a failed write); empty for
// other codes.
QString SystemReason(int error);

// Writes the bytes to a temporary file beside `path`, syncs it to the disk and gives it the
// name, then syncs the folder: the old file stays whole until the new one is on the disk, and
// is never written over in place. A sync the disk refuses fails the write, the old file kept.
AtomicWrite WriteFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights);

// Writes the folder's entries to the disk: a new, renamed or removed name lasts through a power
// cut only once its folder is synced. True where there is nothing to do.
bool SyncFolder(const QString &folder);

// Whether `fileName` is the name a write of `target` (a file name without folder) gives its
// temporary file.
bool IsTemporaryNameOf(const QString &fileName, const QString &target);

// Removes what writes of `target` (a path) left half done beside it: only this editor's own
// temporary names, and only where no write holds them. Returns how many went.
int RemoveLeftoverTemporaries(const QString &target);
