#include "platform/termination_signal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

} // namespace

TerminationSignal *TerminationSignal::instance()
{
    static TerminationSignal *const signal = []() -> TerminationSignal * {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return nullptr;
        g_writeFd = fds[1];
        struct sigaction action = {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGTERM, &action, nullptr) != 0) {
            g_writeFd = -1;
            ::close(fds[0]);
            ::close(fds[1]);
            return nullptr;
        }
        // Kept for the life of the process, like the handler.
        return new TerminationSignal(fds[0]);
    }();
    return signal;
}

TerminationSignal::TerminationSignal(int readFd) : m_readFd(readFd)
{
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);
}

void TerminationSignal::drain()
{
    char buffer[64];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // empty (EAGAIN) or closed
    }
    if (any)
        Q_EMIT terminationRequested();
}

} // namespace qbk
