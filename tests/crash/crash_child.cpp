// A small program that arms crash capture, then dies the way its first
// argument says. tst_crash_capture runs it as a child process:
//   crash_child <mode> <data folder>
// Modes: segv, abort, fpe, overflow, socket-overflow (a stack overflow on
// the live-state socket's thread), exception, slot-exception, long-exception
// (a reason of 100,000 letters), conservative (an exception while a
// two-character note is registered), token-exception (an exception that
// names the device token), exit, start-then-segv (the crash reporter's
// start as the client makes it, its time in milliseconds written to the
// file start-ms of the data folder, then the queued flush, then SIGSEGV).

#include "crash/crash_capture.h"
#include "crash/crash_reporter.h"
#include "crash/crash_secrets.h"
#include "crash/note_registry.h"
#include "platform/testing/memory_user_defaults.h"
#include "server/websocket_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace qbk {
struct WebSocketClientTestAccess {
    static QObject *core(WebSocketClient &client) { return client.coreObject(); }
};
} // namespace qbk

namespace {

volatile int g_zero = 0;
volatile bool g_forever = true;

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (!g_forever)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

volatile int g_seven = 7;

// Both operands unknown to the compiler, so a real division runs.
__attribute__((no_sanitize_undefined, noinline)) int divide() { return g_seven / g_zero; }

volatile int *g_nowhere = nullptr;

// A real invalid store (not one the undefined-behaviour checks stop first).
__attribute__((no_sanitize_undefined, noinline)) void writeNowhere() { *g_nowhere = 1; }

// The letters of a long exception reason, as tst_crash_capture expects them.
std::string longLetters()
{
    std::string out(100000, 'a');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char('a' + (i * 7 + i / 26) % 26);
    return out;
}

[[noreturn]] void throwWithPersonalText()
{
    throw std::runtime_error("lookup failed for jane.doe@example.org: secret gauze note");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: crash_child <mode> <data folder>\n", stderr);
        return 2;
    }
    const struct rlimit noCore {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("XDG_DATA_HOME", argv[2], 1);
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);

    using namespace qbk;
    NoteRegistry::appendHistory({QStringLiteral("secret gauze note")}, NoteRegistry::kComposeNote);
    NoteRegistry::replace({QStringLiteral("secret gauze note")}, NoteRegistry::kComposeNote);
    if (mode == QLatin1String("conservative"))
        NoteRegistry::replace({QStringLiteral("ab")}, NoteRegistry::kSendingNote);
    if (mode == QLatin1String("start-then-segv")) {
        MemoryUserDefaults defaults;
        CrashReporterEnvironment env;
        env.defaults = &defaults;
        CrashReporter reporter(env);
        QElapsedTimer timer;
        timer.start();
        reporter.start();
        QFile took(QFile::decodeName(argv[2]) + QStringLiteral("/start-ms"));
        if (took.open(QIODevice::WriteOnly))
            took.write(QByteArray::number(timer.elapsed()));
        took.close();
        // After the flush that start() queued.
        QTimer::singleShot(0, &app, [] { writeNowhere(); });
        return app.exec();
    }
    CrashStore::arm(false);
    // A run that began five seconds ago and shows the composer, paired.
    CrashStore::writeContext(QStringLiteral("send"), QDateTime::currentDateTimeUtc().addSecs(-5), true);

    if (mode == QLatin1String("segv")) {
        writeNowhere();
    } else if (mode == QLatin1String("abort")) {
        std::abort();
    } else if (mode == QLatin1String("fpe")) {
        return divide();
    } else if (mode == QLatin1String("overflow")) {
        return recurse(0);
    } else if (mode == QLatin1String("exception") || mode == QLatin1String("conservative")) {
        throwWithPersonalText();
    } else if (mode == QLatin1String("socket-overflow")) {
        // The client's own socket thread, which starts with the client.
        WebSocketClient client(QUrl(QStringLiteral("https://127.0.0.1:9")), QStringLiteral("token"));
        QMetaObject::invokeMethod(
            WebSocketClientTestAccess::core(client), [] { recurse(0); }, Qt::QueuedConnection);
        return app.exec();
    } else if (mode == QLatin1String("token-exception")) {
        CrashSecrets::set(CrashSecretKind::deviceToken, {QStringLiteral("device-token-1")});
        throw std::runtime_error("GET state failed for jane.doe@example.org: token device-token-1 "
                                 "(Bearer device-token-1, t=device%2Dtoken%2D1)");
    } else if (mode == QLatin1String("long-exception")) {
        throw std::runtime_error("mail jane.doe@example.org " + longLetters());
    } else if (mode == QLatin1String("slot-exception")) {
        QTimer::singleShot(0, &app, [] { throwWithPersonalText(); });
        return app.exec();
    } else if (mode == QLatin1String("exit")) {
        return 0;
    }
    return 3;
}
