// Preloaded into the editor by the long-open test: reads of one file (BUCH_SLOW_FILE) come in
// small pieces with a pause before each, so that reading it takes seconds on any machine and
// the test can act while it is read.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { Piece = 256 * 1024, PauseMs = 100 };

static ssize_t (*real_read)(int, void *, size_t);
static dev_t slow_dev;
static ino_t slow_ino;
static int slow_known;

static void find_slow_file(void)
{
    real_read = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    const char *path = getenv("BUCH_SLOW_FILE");
    struct stat st;
    if (path && stat(path, &st) == 0) {
        slow_dev = st.st_dev;
        slow_ino = st.st_ino;
        slow_known = 1;
    }
}

static size_t slowed(int fd, size_t count)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, find_slow_file);
    struct stat st;
    if (!slow_known || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != slow_dev || st.st_ino != slow_ino)
        return count;
    const struct timespec pause = {0, PauseMs * 1000000L};
    nanosleep(&pause, NULL);
    return count < Piece ? count : Piece;
}

ssize_t read(int fd, void *buf, size_t count)
{
    count = slowed(fd, count);
    return real_read(fd, buf, count);
}

ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen)
{
    if (count > buflen)
        abort();
    return read(fd, buf, count);
}
