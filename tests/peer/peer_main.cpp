// quillbrook-peer: the loopback office service as a program, for demos and
// manual runs. Prints its base URL; optionally writes the root certificate
// (PEM) a client must trust and the base64 SHA-256 pin of its leaf key.
//
// With --demo it serves the demo office with a live-state socket and reads
// commands (signals to send, setup QR approval) from standard input.
#include "demo_office.h"
#include "office_peer.h"
#include "peer_socket.h"

#include "platform/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using qbk::test::DemoConsole;
using qbk::test::OfficePeer;
using qbk::test::PeerSocket;
using qbk::test::TestCertificates;

// Opening truncates an existing file first, so a failed write leaves the old content gone. A
// partial write counts as failure, and so does the -1 that write() returns on error, since neither
// equals the size.
static bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Adds no newline, so callers put their own in the text. The flush matters when stdout is a pipe
// or file: it would otherwise be block-buffered and a reader would see the lines late.
static void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

namespace {

// The demo's terminal: lines from standard input run as DemoConsole
// commands; the end of the input only stops the reading.
class DemoTerminal : public QObject {
public:
    // The console is borrowed and must outlive this object. The notifier calls read() from the
    // event loop whenever standard input has something to read, so waiting for commands never
    // holds up the peer.
    explicit DemoTerminal(DemoConsole *console) : m_console(console), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &DemoTerminal::read);
    }

private:
    void read()
    {
        char chunk[512];
        // One read per activation, since a second could block. A chunk may end inside a line or
        // hold several; whatever remains in the descriptor activates the notifier again.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input, a negative value an error. A descriptor at its end stays
        // readable, so without disabling the notifier it would fire over and over.
        if (n <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(chunk, qsizetype(n));
        qsizetype end;
        // With "a\nb\nc" pending, this runs "a" and "b" and keeps "c" until its newline arrives.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            // Decoding waits for the whole line, so a multibyte character split between two chunks
            // still comes out right.
            const QString line = QString::fromLocal8Bit(m_pending.left(end));
            m_pending.remove(0, end + 1);
            bool quit = false;
            say(m_console->run(line, &quit));
            if (quit) {
                // quit() only asks the event loop to end; the return keeps lines already buffered
                // after this one from running.
                QCoreApplication::quit();
                return;
            }
        }
        // A line longer than any command is dropped, not kept growing.
        if (m_pending.size() > 4096)
            m_pending.clear();
    }

    DemoConsole *m_console;
    QSocketNotifier m_input;
    // Bytes received after the last newline, still undecoded.
    QByteArray m_pending;
};

} // namespace

// The peer listens before anything is written, because the URL needs the bound port. The requested
// files come before the URL line on stdout, so a script that waits for that line can then read
// them. Requests are served only once app.exec() runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillbrook-peer"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback office service for Quillbrook"));
    parser.addHelpOption();
    QCommandLineOption basePath(QStringLiteral("base-path"), QStringLiteral("Base path, e.g. /svc."),
                                QStringLiteral("path"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (default: ephemeral)."),
                            QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption caFile(QStringLiteral("ca-file"), QStringLiteral("Write the root certificate (PEM) here."),
                              QStringLiteral("file"));
    QCommandLineOption pinFile(QStringLiteral("pin-file"),
                               QStringLiteral("Write the leaf key pin (base64 SHA-256) here."), QStringLiteral("file"));
    QCommandLineOption urlFile(QStringLiteral("url-file"), QStringLiteral("Write the base URL here."),
                               QStringLiteral("file"));
    QCommandLineOption approve(QStringLiteral("approve-pairing"), QStringLiteral("Approve setup-QR requests at once."));
    QCommandLineOption approveAfter(QStringLiteral("approve-pairing-after"),
                                    QStringLiteral("Approve setup-QR requests <seconds> after the first one."),
                                    QStringLiteral("seconds"));
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Serve the demo office with a live-state socket; read commands from "
                                           "standard input."));
    QCommandLineOption autoSignals(QStringLiteral("auto-signals"),
                                   QStringLiteral("With --demo: once a client is connected, send one of a few demo "
                                                  "signals every <seconds>."),
                                   QStringLiteral("seconds"));
    parser.addOptions({basePath, port, caFile, pinFile, urlFile, approve, approveAfter, demo, autoSignals});
    // Prints and exits by itself for --help or an unknown option. Option values are not checked
    // here.
    parser.process(app);

    OfficePeer::Options options;
    options.basePath = parser.value(basePath);
    // Text that is no number converts to 0, which means an ephemeral port, like the default.
    options.port = quint16(parser.value(port).toUInt());
    OfficePeer peer(options);
    if (!peer.isListening()) {
        std::fprintf(stderr, "quillbrook-peer: cannot listen\n");
        return 1;
    }
    peer.approvePairingRequests(parser.isSet(approve));
    // The setup QR code stays on the client's screen a while before the
    // office approves it, as a person scanning it would.
    bool approvalScheduled = false;
    if (parser.isSet(approveAfter)) {
        // "10" gives 10000 ms; a negative or non-numeric value gives 0, so approval follows on the
        // next pass of the event loop.
        const int delayMs = std::max(0, parser.value(approveAfter).toInt()) * 1000;
        // Runs for every logged request, but requests made before a claim token exists do not
        // start the countdown. The flag is captured by reference, so it has to live in main's
        // scope rather than in this block.
        QObject::connect(&peer, &OfficePeer::requestReceived, &peer, [&peer, &scheduled = approvalScheduled, delayMs] {
            if (scheduled || peer.lastClaimToken().isEmpty())
                return;
            // Set before the timer fires, so polls arriving during the delay start no further
            // timers.
            scheduled = true;
            QTimer::singleShot(delayMs, &peer, [&peer] {
                peer.approvePairingRequests(true);
                say(QStringLiteral("Setup QR code approved.\n"));
            });
        });
    }
    if (parser.isSet(caFile) && !writeFile(parser.value(caFile), TestCertificates::shared().root().toPem())) {
        std::fprintf(stderr, "quillbrook-peer: cannot write %s\n", qPrintable(parser.value(caFile)));
        return 1;
    }
    // The pin is computed from the identity the peer presents, so it matches the leaf key a client
    // will see.
    if (parser.isSet(pinFile)
        && !writeFile(parser.value(pinFile),
                      TestCertificates::spkiSha256Base64(peer.serverIdentity().leaf()).toLatin1() + '\n')) {
        std::fprintf(stderr, "quillbrook-peer: cannot write %s\n", qPrintable(parser.value(pinFile)));
        return 1;
    }
    if (parser.isSet(urlFile) && !writeFile(parser.value(urlFile), peer.baseUrl().toEncoded() + '\n')) {
        std::fprintf(stderr, "quillbrook-peer: cannot write %s\n", qPrintable(parser.value(urlFile)));
        return 1;
    }
    std::printf("%s\n", peer.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    if (!parser.isSet(demo))
        return app.exec();

    // The demo office, with every change of it sent on the live-state socket.
    peer.setSnapshot(qbk::test::demoSnapshot());
    peer.setPairingRole(QStringLiteral("member"));
    PeerSocket socket(&peer, qbk::Clock::shared());
    socket.setAnswerPings(true);
    socket.relayOfficeEvents();
    DemoConsole console(&peer);
    QObject::connect(&socket, &PeerSocket::upgradeRequested, &app,
                     [] { say(QStringLiteral("The client opened its live connection.\n")); });
    // Only status changes are echoed; other office events print nothing here.
    QObject::connect(&peer, &OfficePeer::officeEvent, &app, [](const QString &type, const QJsonObject &data) {
        if (type == QLatin1String("signal.updated"))
            say(QStringLiteral("%1 is now %2\n").arg(data.value("id").toString(), data.value("status").toString()));
    });
    // The printed code is OfficePeer's default pairing code. Nothing here sets another, so the two
    // must be changed together.
    say(QStringLiteral("Demo office \"Maple Street Dental\"; this computer pairs as Dr. Ada Reyes's.\n"
                       "Pairing code: ABCD-1234\n")
        + DemoConsole::help());
    // Declared after the console it points to, so it is destroyed first.
    DemoTerminal terminal(&console);

    // Without a person at the terminal: a few signals, once a client listens.
    QTimer every;
    int sent = 0;
    if (parser.isSet(autoSignals)) {
        static const struct {
            int room;
            const char *type, *to;
        } script[] = {{2, "seated", "ada"}, {3, "ready", "ada"}, {4, "urgent", "provider"}, {5, "stepout", "ada"}};
        // "15" gives 15000 ms; zero, negative or non-numeric values are raised to one second.
        every.setInterval(std::max(1, parser.value(autoSignals).toInt()) * 1000);
        QObject::connect(&every, &QTimer::timeout, &app, [&] {
            // A tick without an open client leaves the script where it is. At a 5 second interval,
            // a client connecting after 12 seconds gets the first signal at about 15.
            if (socket.openCount() == 0)
                return;
            // The index moves on here, so after the fourth entry it is 4, equal to the script's
            // size, and the timer stops before it could read past the end.
            const auto &next = script[sent++];
            // sendSignal() runs while the arguments are evaluated, so the signal goes out before
            // its line is printed.
            say(QStringLiteral("signal %1 %2 %3: sent %4\n")
                    .arg(next.room)
                    .arg(QLatin1String(next.type), QLatin1String(next.to),
                         console.sendSignal(next.room, QLatin1String(next.type), QLatin1String(next.to))));
            if (sent == int(std::size(script)))
                every.stop();
        });
        every.start();
    }
    return app.exec();
}
