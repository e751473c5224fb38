#include "platform/termination_signal.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace qbk {

namespace {

// The write end, read by the handler; -1 until installed.
volatile sig_atomic_t g_writeFd = -1;

extern "C" void onTerminate(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

// What the watching thread works with; set up once, before it starts, and
// kept for the life of the process.
struct Watch {
    int signalFd = -1; // the handler's bytes
    int wakeReadFd = -1; // a changed deadline
    int wakeWriteFd = -1;
    QEvent::Type requested = QEvent::None;
    TerminationSignal *object = nullptr;
    std::atomic<bool> posted{false}; // a request waits on the main thread
    std::atomic<qint64> deadlineNs{0}; // CLOCK_MONOTONIC; 0: none
};

Watch g_watch;

qint64 monotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Reads what `fd` holds; true when it held anything.
bool drain(int fd)
{
    char buffer[64];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return any; // empty (EAGAIN) or closed
    }
}

[[noreturn]] void endAsTermWould()
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGTERM, &fallback, nullptr);
    ::raise(SIGTERM);
    ::_exit(128 + SIGTERM); // only if the signal could not end it
}

extern "C" void *watch(void *)
{
    for (;;) {
        pollfd fds[2] = {{g_watch.signalFd, POLLIN, 0}, {g_watch.wakeReadFd, POLLIN, 0}};
        const qint64 deadline = g_watch.deadlineNs.load();
        int timeoutMs = -1;
        if (deadline != 0) {
            const qint64 left = deadline - monotonicNs();
            timeoutMs = left <= 0 ? 0 : int((left + 999999) / 1000000);
        }
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return nullptr;
        if (ready > 0 && fds[1].revents != 0)
            drain(g_watch.wakeReadFd);
        if (ready > 0 && fds[0].revents != 0 && drain(g_watch.signalFd) && !g_watch.posted.exchange(true)) {
            // Ahead of the normal events: heard even while the queue never
            // empties.
            QCoreApplication::postEvent(g_watch.object, new QEvent(g_watch.requested), Qt::HighEventPriority);
        }
        const qint64 due = g_watch.deadlineNs.load();
        if (due != 0 && monotonicNs() >= due)
            endAsTermWould();
    }
}

bool makePipe(int *readFd, int *writeFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    *readFd = fds[0];
    *writeFd = fds[1];
    return true;
}

} // namespace

TerminationSignal *TerminationSignal::instance()
{
    static TerminationSignal *const signal = []() -> TerminationSignal * {
        int signalWriteFd = -1;
        if (!makePipe(&g_watch.signalFd, &signalWriteFd))
            return nullptr;
        if (!makePipe(&g_watch.wakeReadFd, &g_watch.wakeWriteFd)) {
            ::close(g_watch.signalFd);
            ::close(signalWriteFd);
            return nullptr;
        }
        // Kept for the life of the process, like the handler and the thread.
        g_watch.object = new TerminationSignal;
        g_watch.requested = QEvent::Type(QEvent::registerEventType());
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, watch, nullptr) != 0) {
            delete g_watch.object;
            g_watch.object = nullptr;
            for (int fd : {g_watch.signalFd, signalWriteFd, g_watch.wakeReadFd, g_watch.wakeWriteFd})
                ::close(fd);
            return nullptr;
        }
        ::pthread_detach(thread);
        g_writeFd = signalWriteFd;
        struct sigaction action = {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGTERM, &action, nullptr) != 0) {
            // The thread stays, waiting on a pipe nothing writes to.
            g_writeFd = -1;
            return nullptr;
        }
        return g_watch.object;
    }();
    return signal;
}

void TerminationSignal::armQuitDeadline(std::chrono::milliseconds grace)
{
    g_watch.deadlineNs.store(monotonicNs() + std::chrono::nanoseconds(grace).count());
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_watch.wakeWriteFd, &byte, 1);
}

void TerminationSignal::disarmQuitDeadline()
{
    g_watch.deadlineNs.store(0);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_watch.wakeWriteFd, &byte, 1);
}

void TerminationSignal::customEvent(QEvent *event)
{
    if (event->type() != g_watch.requested)
        return;
    g_watch.posted.store(false);
    Q_EMIT terminationRequested();
}

} // namespace qbk
