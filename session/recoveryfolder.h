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

// A file to read as a copy: a plain file, never a link, a pipe or a device.
bool IsPlainFile(const QString &path);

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

    bool tryLock();
    // After a failed tryLock(): an editor that runs holds the slot.
    bool heldByRunningEditor() const;

private:
    bool takeFromEarlierNamesake();
    bool takeUnreadable();

    QLockFile m_file;
    bool m_held = false;
};
