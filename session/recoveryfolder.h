#pragma once

#include <QLockFile>
#include <QString>

// The recovery folder's guards: folders only their owner may enter, copies read only when they
// are plain files, and the lock file that holds a slot.

// Why a file operation failed (an errno value), for the author.
QString ErrorReason(int error);

// The folders hold unsaved books: only their owner may enter them, whatever the umask. A folder
// of another user is refused, and a link is followed only when the author made it (`link`:
// the recovery folder may live elsewhere; slot folders never do). Empty when the folder is fit.
QString MakePrivateFolder(const QString &path, bool followOwnLink);

// Makes the folders up to `path` that are missing; empty when they are there, else the reason
// of the first that could not be made.
QString MakeFolders(const QString &path);

// A file to read as a copy: a plain file, never a link, a pipe or a device.
bool IsPlainFile(const QString &path);

// Gives whatever lies at `from` (a file, a pipe, a link, a folder) the name `to` in the same
// file system, never opening it.
bool RenameEntry(const QString &from, const QString &to);

// What lies at `path` may be taken for a lock file: nothing, or a plain file small enough for
// what a lock holds. A pipe would be waited on for ever, a link to a device read without end.
inline constexpr qint64 MaxLockFileSize = 4096;
bool IsFitLockFile(const QString &path);
// What lies at `path`, in a word for a name: "pipe", "verweis", "ordner", "zu-gross"…
QString KindOf(const QString &path);

// The folder beside the slots where what cannot be read is kept for a closer look.
inline constexpr QStringView SetAsideFolderName = u"beiseite";

// A slot's lock file. Only a dead owner's lock may be taken, however old it is. A lock
// that names this very process but is not among the ones it holds was left by an earlier
// process that had the same number: Wine numbers its processes afresh each time it starts,
// and a Windows lock file carries no boot id that would tell the two apart.
class SlotLock
{
public:
    static constexpr QStringView FileName = u"sperre";

    explicit SlotLock(const QString &slot);
    ~SlotLock();
    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;

    // A lock file that is none (a pipe, a link, a folder, a huge file) is set aside first,
    // never waited on or read; where it cannot be, the slot is refused.
    bool tryLock();
    // After a failed tryLock(): an editor that runs holds the slot.
    bool heldByRunningEditor() const;
    // Where a lock file that was none went, if tryLock() set one aside.
    QString setAside() const { return m_setAside; }

private:
    bool takeFromEarlierNamesake();
    bool takeUnreadable();

    QLockFile m_file;
    bool m_held = false;
    QString m_setAside;
};
