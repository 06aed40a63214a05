#include "terminationsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The handler may only write to a descriptor: everything else waits for the event loop.
int SignalPipe[2] = {-1, -1};
// The watchdog hears of every signal too. Should the GUI thread be stuck in long work and not
// take the signal up within the grace time, the watchdog ends the process: the last recovery
// copy on disk is whole, since copies are only ever renamed into place.
int WatchPipe[2] = {-1, -1};
std::atomic<bool> Taken{false};
constexpr auto GraceTime = std::chrono::milliseconds(800);

void OnSignal(int signal)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
    const char number = char(signal);
    [[maybe_unused]] const ssize_t told = ::write(WatchPipe[1], &number, 1);
}

void Watch(int fd)
{
    char number = 0;
    ssize_t got;
    do {
        got = ::read(fd, &number, 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return;
    std::this_thread::sleep_for(GraceTime);
    if (!Taken.load())
        ::_exit(128 + number);
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (SignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
        return;
    if (::pipe(WatchPipe) == 0) {
        ::fcntl(WatchPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(WatchPipe[1], F_SETFD, FD_CLOEXEC);
        Taken = false;
        std::thread(Watch, WatchPipe[0]).detach();
    }
    m_notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        Taken = true;
        char bytes[16];
        while (::read(SignalPipe[1], bytes, sizeof bytes) > 0) {
        }
        emit received();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
    // The watchdog reads the end of its pipe and goes.
    if (WatchPipe[1] >= 0)
        ::close(WatchPipe[1]);
    WatchPipe[0] = WatchPipe[1] = -1;
#endif
}
