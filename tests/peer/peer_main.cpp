// quillbrook-peer: the loopback office service as a program, for demos and
// manual runs. Prints its base URL; optionally writes the root certificate
// (PEM) a client must trust and the base64 SHA-256 pin of its leaf key.
#include "office_peer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using qbk::test::OfficePeer;
using qbk::test::TestCertificates;

static bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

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
    QCommandLineOption approve(QStringLiteral("approve-pairing"), QStringLiteral("Approve setup-QR requests at once."));
    parser.addOptions({basePath, port, caFile, pinFile, approve});
    parser.process(app);

    OfficePeer::Options options;
    options.basePath = parser.value(basePath);
    options.port = quint16(parser.value(port).toUInt());
    OfficePeer peer(options);
    if (!peer.isListening()) {
        std::fprintf(stderr, "quillbrook-peer: cannot listen\n");
        return 1;
    }
    peer.approvePairingRequests(parser.isSet(approve));
    if (parser.isSet(caFile) && !writeFile(parser.value(caFile), TestCertificates::shared().root().toPem())) {
        std::fprintf(stderr, "quillbrook-peer: cannot write %s\n", qPrintable(parser.value(caFile)));
        return 1;
    }
    if (parser.isSet(pinFile)
        && !writeFile(parser.value(pinFile),
                      TestCertificates::spkiSha256Base64(peer.serverIdentity().leaf()).toLatin1() + '\n')) {
        std::fprintf(stderr, "quillbrook-peer: cannot write %s\n", qPrintable(parser.value(pinFile)));
        return 1;
    }
    std::printf("%s\n", peer.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
