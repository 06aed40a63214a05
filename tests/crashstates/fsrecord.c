// A preloaded layer over libc that writes down every file operation under one folder
// (FSRECORD_ROOT) into a log (FSRECORD_LOG), with its data, after the call succeeded. It sees
// what the toolkit really does (temporary files, links, renames, syncs, lock files), which a
// layer of our own in the product code would not.
//
// One line per operation, fields split by tabs, data and paths in hex:
//   open fd flags path | write fd offset data | trunc fd length | sync fd | close fd
//   rename old new | link old new | unlink path | mkdir path | rmdir path | mark text

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 4096

// Held for a whole record, since one line is built from several put calls and threads would
// otherwise mix their fields. It is not recursive, so nothing called while it is held may take it
// again; the put functions don't.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// -2 until init has run, -1 when recording is off or the log could not be opened, otherwise the
// log's descriptor. The record functions do nothing while it is negative.
static int log_fd = -2;
// Compared with paths as plain text, so FSRECORD_ROOT has to be written the way the program writes
// its paths, and without a slash at the end.
static char root[PATH_MAX];
static size_t root_len;
// One flag per descriptor number: set when a path under the root is opened, cleared when the
// number is closed. Writes, syncs and truncations carry no path, so this flag alone decides
// whether they are logged. Numbers from MAX_FDS up are passed through unrecorded.
static char tracked[MAX_FDS];

// The next definition of the function after this library, normally libc's. Calling the plain name
// inside a wrapper would come straight back to the wrapper. The cast takes its type from the
// function's own declaration.
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void init(void)
{
    if (log_fd != -2)
        return;
    // Set before the variables are looked at, so that a missing one leaves recording off for good
    // and the wrappers merely forward their calls.
    log_fd = -1;
    const char *r = getenv("FSRECORD_ROOT");
    const char *l = getenv("FSRECORD_LOG");
    if (!r || !l)
        return;
    snprintf(root, sizeof root, "%s", r);
    root_len = strlen(root);
    // Opened through the real function, so the log's own descriptor is never marked as tracked.
    // O_APPEND keeps what earlier runs or other processes wrote, and O_CLOEXEC keeps the
    // descriptor from passing into a program started by exec.
    log_fd = REAL(open)(l, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

static int under_root(const char *path)
{
    init();
    // The character after the prefix must end the path or start a new component: with the root
    // /tmp/a, both /tmp/a and /tmp/a/x match, but /tmp/ab does not. A null path never matches.
    return log_fd >= 0 && path && strncmp(path, root, root_len) == 0 && (path[root_len] == '/' || path[root_len] == 0);
}

// An absolute form of a path given relative to a folder descriptor.
static const char *absolute(int dirfd, const char *path, char *buffer)
{
    // Returned as it is when no folder descriptor has a part in it. Otherwise the result lies in
    // the caller's buffer, which must hold PATH_MAX bytes and outlive the use of the result.
    if (!path || path[0] == '/' || dirfd == AT_FDCWD)
        return path;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    // The kernel's link for the descriptor gives the folder's current path. readlink writes no
    // terminating zero, hence the byte kept free and the line that sets it.
    ssize_t n = readlink(link, buffer, PATH_MAX - 1);
    if (n < 0)
        return path;
    buffer[n] = 0;
    // With a folder /tmp/a and the path x this gives /tmp/a/x. An empty path stands for the
    // descriptor itself and adds nothing. strncat's limit does not count its terminator, so one
    // more byte is taken off.
    if (path[0]) {
        strncat(buffer, "/", PATH_MAX - strlen(buffer) - 1);
        strncat(buffer, path, PATH_MAX - strlen(buffer) - 1);
    }
    return buffer;
}

static void put(const char *text, size_t size)
{
    // Straight to the real write, so that logging does not pass through the wrapper below. The
    // loop carries on after a short write; an error drops the rest of the text.
    ssize_t (*real_write)(int, const void *, size_t) = REAL(write);
    while (size > 0) {
        ssize_t n = real_write(log_fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= (size_t)n;
    }
}

// Hex keeps tabs, line breaks and zero bytes in data or paths from breaking the line format: a
// line break goes out as 0a.
static void put_hex(const void *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    char buffer[8192];
    size_t used = 0;
    const unsigned char *bytes = data;
    for (size_t i = 0; i < size; ++i) {
        buffer[used++] = digits[bytes[i] >> 4];
        buffer[used++] = digits[bytes[i] & 15];
        // Digits are added in pairs and the buffer's size is even, so it fills exactly, after 4096
        // input bytes, and is never overrun.
        if (used == sizeof buffer) {
            put(buffer, used);
            used = 0;
        }
    }
    put(buffer, used);
}

// Writes the text as it stands, so it must hold no tab or line break; paths go through put_path
// instead.
static void put_field(const char *text)
{
    put("\t", 1);
    put(text, strlen(text));
}

static void put_number(long long number)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", number);
    put_field(text);
}

static void put_path(const char *path)
{
    put("\t", 1);
    put_hex(path, strlen(path));
}

static void record_open(int fd, int flags, const char *path)
{
    // A failed open has a negative descriptor and ends here. under_root also runs init, so the log
    // is ready before the lock is taken.
    if (fd < 0 || fd >= MAX_FDS || !under_root(path))
        return;
    pthread_mutex_lock(&lock);
    tracked[fd] = 1;
    put("open", 4);
    put_number(fd);
    put_number(flags);
    put_path(path);
    put("\n", 1);
    pthread_mutex_unlock(&lock);
}

// Shared by sync, close and trunc; number goes into the line only when with_number is set, which
// trunc uses for its length.
static void record_fd(const char *op, int fd, long long number, int with_number)
{
    init();
    if (fd < 0 || fd >= MAX_FDS || !tracked[fd] || log_fd < 0)
        return;
    pthread_mutex_lock(&lock);
    put(op, strlen(op));
    put_number(fd);
    if (with_number)
        put_number(number);
    put("\n", 1);
    // Cleared while the lock is still held, so that a file outside the root that later gets the
    // same number is not recorded.
    if (strcmp(op, "close") == 0)
        tracked[fd] = 0;
    pthread_mutex_unlock(&lock);
}

static void record_paths(const char *op, const char *first, const char *second)
{
    // One path under the root is enough, so a file moved into or out of the folder is recorded
    // too. second is null for operations with a single path.
    if (!under_root(first) && !(second && under_root(second)))
        return;
    pthread_mutex_lock(&lock);
    put(op, strlen(op));
    put_path(first);
    if (second)
        put_path(second);
    put("\n", 1);
    pthread_mutex_unlock(&lock);
}

// Puts a line of the caller's own between the recorded operations, whatever the root. The text is
// written plainly, not in hex, so it must hold no line break.
void fsrecord_mark(const char *text)
{
    init();
    if (log_fd < 0)
        return;
    pthread_mutex_lock(&lock);
    put("mark", 4);
    put_field(text);
    put("\n", 1);
    pthread_mutex_unlock(&lock);
}

static int mode_of(int flags, va_list args)
{
    // The caller passes a mode only with these flags, and reading an argument that was not passed
    // is undefined. __O_TMPFILE includes the O_DIRECTORY bit, so the comparison must be for the
    // full value: a plain folder open would pass a simple bit test.
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, int) : 0;
}

// The mode is always handed on, as 0 when the caller gave none. errno is put back after recording,
// because the log's own calls may change it and the caller must see what the real call left. The
// other wrappers do the same.
#define OPEN_WRAPPER(name)                                                                                             \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        int mode = mode_of(flags, args);                                                                               \
        va_end(args);                                                                                                  \
        int fd = REAL(name)(path, flags, mode);                                                                        \
        int saved = errno;                                                                                             \
        record_open(fd, flags, path);                                                                                  \
        errno = saved;                                                                                                 \
        return fd;                                                                                                     \
    }
// Preloading works by symbol name, so the 64-bit variants, which programs built for large files
// call, need wrappers of their own.
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define OPENAT_WRAPPER(name)                                                                                           \
    int name(int dirfd, const char *path, int flags, ...)                                                              \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        int mode = mode_of(flags, args);                                                                               \
        va_end(args);                                                                                                  \
        int fd = REAL(name)(dirfd, path, flags, mode);                                                                 \
        int saved = errno;                                                                                             \
        char buffer[PATH_MAX];                                                                                         \
        record_open(fd, flags, absolute(dirfd, path, buffer));                                                         \
        errno = saved;                                                                                                 \
        return fd;                                                                                                     \
    }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

static void record_write(int fd, const void *data, ssize_t written, off_t offset)
{
    init();
    // written is what the real call returned, not what was asked for: if 100 bytes were requested
    // and 60 written, only those 60 are logged. Failed and empty writes leave no line.
    if (written <= 0 || fd < 0 || fd >= MAX_FDS || !tracked[fd] || log_fd < 0)
        return;
    pthread_mutex_lock(&lock);
    put("write", 5);
    put_number(fd);
    put_number(offset);
    put("\t", 1);
    put_hex(data, (size_t)written);
    put("\n", 1);
    pthread_mutex_unlock(&lock);
}

ssize_t write(int fd, const void *data, size_t size)
{
    init();
    const int watched = fd >= 0 && fd < MAX_FDS && tracked[fd];
    // Asked before the write, because the write itself moves the position. Descriptors that are
    // not tracked, such as pipes and sockets, are spared the extra call.
    const off_t at = watched ? lseek(fd, 0, SEEK_CUR) : 0;
    ssize_t n = REAL(write)(fd, data, size);
    int saved = errno;
    if (watched)
        record_write(fd, data, n, at);
    errno = saved;
    return n;
}

// The offset comes from the caller and the file position stays untouched, so unlike in write no
// lseek is needed.
ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    ssize_t n = REAL(pwrite)(fd, data, size, offset);
    int saved = errno;
    record_write(fd, data, n, offset);
    errno = saved;
    return n;
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset)
{
    ssize_t n = REAL(pwrite64)(fd, data, size, offset);
    int saved = errno;
    record_write(fd, data, n, offset);
    errno = saved;
    return n;
}

// FSRECORD_FAIL_SYNC names fsync or fdatasync: that call then fails with EIO for every file
// under the root, as on a disk that cannot write, and makes nothing durable.
static int sync_fails(const char *name, int fd)
{
    const char *failing = getenv("FSRECORD_FAIL_SYNC");
    init();
    // The name must match exactly: with fsync set, fdatasync still works. Files outside the root
    // sync normally.
    if (!failing || strcmp(failing, name) != 0 || fd < 0 || fd >= MAX_FDS)
        return 0;
    pthread_mutex_lock(&lock);
    int under = tracked[fd];
    pthread_mutex_unlock(&lock);
    return under;
}

// The simulated failure returns before the real call and logs nothing, so the log never shows a
// sync that did not happen. Both functions are logged as sync, and the log does not tell them
// apart.
#define FD_WRAPPER(name, op)                                                                                           \
    int name(int fd)                                                                                                   \
    {                                                                                                                  \
        if (sync_fails(#name, fd)) {                                                                                   \
            errno = EIO;                                                                                               \
            return -1;                                                                                                 \
        }                                                                                                              \
        int result = REAL(name)(fd);                                                                                   \
        int saved = errno;                                                                                             \
        if (result == 0)                                                                                               \
            record_fd(op, fd, 0, 0);                                                                                   \
        errno = saved;                                                                                                 \
        return result;                                                                                                 \
    }
FD_WRAPPER(fsync, "sync")
FD_WRAPPER(fdatasync, "sync")

int close(int fd)
{
    // Written down before, as the number may be reused at once by another thread.
    record_fd("close", fd, 0, 0);
    // Nothing runs after the real call, so its errno reaches the caller without being saved.
    return REAL(close)(fd);
}

#define TRUNC_WRAPPER(name)                                                                                            \
    int name(int fd, off_t length)                                                                                     \
    {                                                                                                                  \
        int result = REAL(name)(fd, length);                                                                           \
        int saved = errno;                                                                                             \
        if (result == 0)                                                                                               \
            record_fd("trunc", fd, length, 1);                                                                         \
        errno = saved;                                                                                                 \
        return result;                                                                                                 \
    }
TRUNC_WRAPPER(ftruncate)
TRUNC_WRAPPER(ftruncate64)

int rename(const char *from, const char *to)
{
    int result = REAL(rename)(from, to);
    int saved = errno;
    // A target that already existed is replaced without an unlink line of its own; whoever replays
    // the log has to take that from the rename.
    if (result == 0)
        record_paths("rename", from, to);
    errno = saved;
    return result;
}

int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    int result = REAL(renameat)(fromfd, from, tofd, to);
    int saved = errno;
    // Two buffers, as both resolved paths are needed at the same time for one line.
    char a[PATH_MAX], b[PATH_MAX];
    if (result == 0)
        record_paths("rename", absolute(fromfd, from, a), absolute(tofd, to, b));
    errno = saved;
    return result;
}

int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    int result = REAL(renameat2)(fromfd, from, tofd, to, flags);
    int saved = errno;
    char a[PATH_MAX], b[PATH_MAX];
    if (result == 0)
        record_paths("rename", absolute(fromfd, from, a), absolute(tofd, to, b));
    errno = saved;
    return result;
}

int link(const char *from, const char *to)
{
    int result = REAL(link)(from, to);
    int saved = errno;
    if (result == 0)
        record_paths("link", from, to);
    errno = saved;
    return result;
}

int linkat(int fromfd, const char *from, int tofd, const char *to, int flags)
{
    int result = REAL(linkat)(fromfd, from, tofd, to, flags);
    int saved = errno;
    if (result == 0) {
        char a[PATH_MAX], b[PATH_MAX];
        const char *source = from;
        // With an empty path the descriptor itself is linked, which is how an unnamed temporary
        // file gets a name. Descriptor 7 is written as /proc/self/fd/7, so a reader can match it
        // with the open line of the same number. The line is kept because the new name lies under
        // the root.
        if ((flags & AT_EMPTY_PATH) && !from[0]) {
            snprintf(a, sizeof a, "/proc/self/fd/%d", fromfd);
            source = a;
        } else {
            source = absolute(fromfd, from, a);
        }
        record_paths("link", source, absolute(tofd, to, b));
    }
    errno = saved;
    return result;
}

int unlink(const char *path)
{
    // A file still open stays tracked after losing its name, so later writes to it are logged
    // under its descriptor.
    int result = REAL(unlink)(path);
    int saved = errno;
    if (result == 0)
        record_paths("unlink", path, NULL);
    errno = saved;
    return result;
}

int unlinkat(int dirfd, const char *path, int flags)
{
    int result = REAL(unlinkat)(dirfd, path, flags);
    int saved = errno;
    char buffer[PATH_MAX];
    // One call removes both files and folders; the flag decides which operation is logged, so the
    // log reads the same as with unlink and rmdir.
    if (result == 0)
        record_paths((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", absolute(dirfd, path, buffer), NULL);
    errno = saved;
    return result;
}

int mkdir(const char *path, mode_t mode)
{
    int result = REAL(mkdir)(path, mode);
    int saved = errno;
    if (result == 0)
        record_paths("mkdir", path, NULL);
    errno = saved;
    return result;
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    int result = REAL(mkdirat)(dirfd, path, mode);
    int saved = errno;
    char buffer[PATH_MAX];
    if (result == 0)
        record_paths("mkdir", absolute(dirfd, path, buffer), NULL);
    errno = saved;
    return result;
}

int rmdir(const char *path)
{
    int result = REAL(rmdir)(path);
    int saved = errno;
    if (result == 0)
        record_paths("rmdir", path, NULL);
    errno = saved;
    return result;
}
