// A desktop notification service for the whole-client benchmark: owns
// org.freedesktop.Notifications on the session bus and writes one line per
// Notify to the file it is given, "<CLOCK_MONOTONIC ns> <identifier>", as
// each call arrives (the identifier from the client's own hint). Prints
// "ready" once it owns the name.
//   bench_notify_daemon <log file>

#include "support/fake_notification_server.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

using qbk::test::FakeNotificationServer;

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_notify_daemon <log file>\n");
        return 2;
    }
    std::FILE *log = std::fopen(argv[1], "w");
    if (!log) {
        std::fprintf(stderr, "bench_notify_daemon: cannot write %s\n", argv[1]);
        return 1;
    }
    FakeNotificationServer server;
    QObject::connect(
        &server, &FakeNotificationServer::notifyReceived, &app, [log](const FakeNotificationServer::NotifyCall &call) {
            const qint64 at = monotonicNs();
            const QByteArray id = call.hints.value(QStringLiteral("x-quillbrook-identifier")).toString().toUtf8();
            std::fprintf(log, "%lld %s\n", static_cast<long long>(at), id.constData());
            std::fflush(log);
        });
    if (!server.start()) {
        std::fprintf(stderr, "bench_notify_daemon: org.freedesktop.Notifications is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
