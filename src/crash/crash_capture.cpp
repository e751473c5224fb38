// Arming and the two crash handlers. The signal handler runs on the
// crashing thread's alternate stack (SA_ONSTACK) and touches only what
// arming prepared: the open capture file, the frame buffer and static
// texts, through write, backtrace, backtrace_symbols_fd, fsync, sigaction
// and raise.
#include "crash/crash_capture.h"

#include "crash/crash_folder.h"
#include "crash/crash_redactor.h"
#include "crash/crash_secrets.h"
#include "crash/crash_store.h"
#include "crash/note_registry.h"
#include "platform/clock.h"
#include "platform/signal_stack.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>
#include <unistd.h>

namespace qbk::CrashStore {

namespace {

constexpr int kFrames = 64;
constexpr int kExceptionFrames = 40;
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// Set once at arming, before the handlers go in; never changed or freed.
volatile int g_captureDescriptor = -1;
void **g_frameBuffer = nullptr;
volatile sig_atomic_t g_inSignalHandler = 0;
std::atomic<bool> g_inTerminate{false};

void writeBytes(int fd, const char *data, size_t size)
{
    // Results are not examined: a short write loses the rest of the block.
    const ssize_t ignored = ::write(fd, data, size);
    (void)ignored;
}

void writeStaticString(const char *text, int fd) { writeBytes(fd, text, std::strlen(text)); }

void handleFatalSignal(int signal)
{
    const int fd = g_captureDescriptor;
    if (fd >= 0 && !g_inSignalHandler) {
        g_inSignalHandler = 1;
        static const char head[] = "kind=crash\nreason=Fatal ";
        static const char tail[] = "\n--stack--\n";
        writeBytes(fd, head, sizeof head - 1);
        writeStaticString(signalName(signal), fd);
        writeBytes(fd, tail, sizeof tail - 1);
        if (g_frameBuffer) {
            const int n = ::backtrace(g_frameBuffer, kFrames);
            ::backtrace_symbols_fd(g_frameBuffer, n, fd);
        }
        ::fsync(fd);
    }
    // End as the process would have without us.
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
}

extern "C" void signalHandler(int signal) { handleFatalSignal(signal); }

QString demangled(const char *name)
{
    int status = 0;
    char *d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString out = status == 0 && d ? QString::fromUtf8(d) : QString::fromUtf8(name);
    std::free(d);
    return out;
}

QStringList currentFrames()
{
    void *frames[kExceptionFrames];
    const int n = ::backtrace(frames, kExceptionFrames);
    QStringList out;
    char **symbols = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i)
        out.append(symbols ? QString::fromLocal8Bit(symbols[i])
                           : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    std::free(symbols);
    return out;
}

void handleUncaughtException(const QString &name, const QString &reason, const QStringList &frames)
{
    const QByteArray block = exceptionBlock(name, reason, frames);
    const int fd = g_captureDescriptor;
    if (block.isEmpty() || fd < 0)
        return;
    writeBytes(fd, block.constData(), qstrnlen(block.constData(), size_t(block.size())));
    ::fsync(fd);
}

// An exception that no handler took: record it, then abort, which the
// signal handler records in turn.
[[noreturn]] void terminateHandler()
{
    if (!g_inTerminate.exchange(true)) {
        if (const std::type_info *type = abi::__cxa_current_exception_type()) {
            QString name = demangled(type->name());
            QString reason;
            try {
                std::rethrow_exception(std::current_exception());
            } catch (const std::exception &e) {
                reason = QString::fromUtf8(e.what());
            } catch (...) { }
            handleUncaughtException(name, reason, currentFrames());
        }
    }
    std::abort();
}

void installHandlers()
{
    // A stack of its own, so a stack overflow can still be recorded. Each
    // thread has its own: the threads the client starts make theirs when
    // they start (ensureThreadSignalStack), the arming thread here.
    ensureThreadSignalStack();

    std::set_terminate(terminateHandler);

    struct sigaction action { };
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (const int s : kFatalSignals)
        ::sigaction(s, &action, nullptr);
}

} // namespace

const char *signalName(int signal)
{
    switch (signal) {
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    default: return "SIGNAL";
    }
}

QByteArray exceptionBlock(const QString &name, const QString &reason, const QStringList &frames)
{
    // The registries' locks are only tried: the crashing thread may hold
    // one. Without both, nothing of the exception is written.
    if (NoteRegistry::tryNeedsConservativeCapture())
        return {};
    const std::optional<QStringList> notes = NoteRegistry::trySnapshot();
    const std::optional<QStringList> secrets = CrashSecrets::trySnapshot();
    if (!notes || !secrets)
        return {};
    const QString reasonText = name + QStringLiteral(": ") + reason;
    const QString stackText = frames.mid(0, kExceptionFrames).join(QLatin1Char('\n'));
    const QString block = QStringLiteral("kind=crash\nreason=")
        + CrashRedactor::sanitizeReason(reasonText, CrashRedactor::kReasonLimit, *notes, *secrets)
        + QStringLiteral("\n--stack--\n")
        + CrashRedactor::sanitizeStack(stackText, CrashRedactor::kStackLimit, *notes, *secrets) + QLatin1Char('\n');
    return block.toUtf8();
}

bool isArmed() { return g_captureDescriptor >= 0; }

void arm(bool paired)
{
    writeContext(QStringLiteral("unknown"), Clock::shared()->now(), paired);
    if (isArmed())
        return;
    QString why;
    const int fd = crash_folder::openEmptied(kPendingFile, &why);
    if (fd < 0) {
        std::fprintf(stderr, "quillbrook: crash capture is off: %s\n", qPrintable(why));
        return;
    }
    writeBytes(fd, kCaptureHeader, sizeof kCaptureHeader - 1);
    ::fsync(fd);

    g_frameBuffer = static_cast<void **>(std::calloc(kFrames, sizeof(void *)));
    // The first backtrace loads the unwinder, which allocates: done here,
    // not in the handler.
    if (g_frameBuffer)
        ::backtrace(g_frameBuffer, kFrames);
    g_captureDescriptor = fd;
    installHandlers();
}

} // namespace qbk::CrashStore
