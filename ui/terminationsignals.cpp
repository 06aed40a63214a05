#include "terminationsignals.h"

#include "recoverystore.h"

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
// A logout or shutdown (SIGTERM, SIGHUP), and Ctrl+C or Ctrl+\ in the terminal the editor was
// started from (SIGINT, SIGQUIT): each keeps the book.
constexpr int HandledSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The handler may only write to a descriptor: everything else waits for the event loop.
int SignalPipe[2] = {-1, -1};
// The watchdog hears of every signal too. The event loop takes a signal up and closes the
// window, which writes the last copy. Should the GUI thread be stuck in long work (a big import
// or paste, the building of a book) and not take it up, or take it and not end, the watchdog
// ends the process once a copy in flight is on disk: that copy, or the one before it, is the
// book as it stood before the work began (commands that may run long have the copy written
// first), and copies are only ever renamed into place, so it is whole.
int WatchPipe[2] = {-1, -1};
std::atomic<bool> Taken{false};
// Left to the GUI thread before the watchdog acts; once the GUI thread has taken the signal,
// the time it has to write the last copy and end.
constexpr auto GraceTime = std::chrono::milliseconds(700);
constexpr auto ClosingTime = std::chrono::milliseconds(3000);
// How long a copy in flight may take to reach the disk.
constexpr auto CopyTime = std::chrono::milliseconds(4000);

void OnSignal(int signal)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
    const char number = char(signal);
    [[maybe_unused]] const ssize_t told = ::write(WatchPipe[1], &number, 1);
}

// Waits until `done` holds or `bound` has passed; true when it held.
template<typename Done>
bool WaitFor(Done done, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Watch(int fd)
{
    char number = 0;
    ssize_t got;
    do {
        got = ::read(fd, &number, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        ::close(fd);
        return;
    }
    // Ended by the program itself meanwhile, the process never gets past these waits.
    std::this_thread::sleep_for(GraceTime);
    if (Taken.load())
        std::this_thread::sleep_for(ClosingTime);
    WaitFor([] { return !RecoveryStore::copyInFlight(); }, CopyTime);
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
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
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
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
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
