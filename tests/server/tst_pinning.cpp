// Public-key pinning of the REST client and the live socket against the
// loopback office service, with the certificates generated for this run.
#include "call_helpers.h"
#include "office_peer.h"
#include "peer_socket.h"

#include "platform/bundle_info.h"
#include "platform/testing/manual_clock.h"
#include "server/api_client.h"
#include "server/app_check.h"
#include "server/spki_pin.h"
#include "server/websocket_client.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslError>
#include <QTcpServer>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;

// The QTest data tables below have columns of type PeerIdentity, and QFETCH reads them back by
// type, which goes through the meta-type system. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(qbk::test::PeerIdentity)

namespace {

// Names a pin relative to the certificates of the run, because the digests are not known until
// those are generated; pinText turns a name into the text that is configured. The tables carry
// these values as int and cast them back with Pin(pin), so PeerIdentity is the one type here that
// is declared as a meta-type.
enum class Pin {
    None,
    Leaf,
    Intermediate,
    Root,
    Random,
    LeafTrailingSpace,
    LeafTrailingNewline,
    TwoDigests,
    Stray, // the certificate sent outside the chain
    UntrustedRoot, // the root the server sent, which the client does not trust
    LeafPkcs1, // SHA-256 of the bare PKCS #1 key (RSA only)
};

// Builds the exact text that goes into the build setting. The leaf digest is computed before the
// switch, even for pins that do not use it, so identity.leaf() is also called on the empty
// identity that some tests pass along with Pin::Random.
QString pinText(Pin pin, const ServerIdentity &identity)
{
    TestCertificates &certs = TestCertificates::shared();
    const QString leaf = TestCertificates::spkiSha256Base64(identity.leaf());
    switch (pin) {
    case Pin::None: return {};
    case Pin::Leaf: return leaf;
    case Pin::Intermediate: return TestCertificates::spkiSha256Base64(certs.intermediate());
    case Pin::Root: return TestCertificates::spkiSha256Base64(certs.root());
    case Pin::Random: {
        // The array can start uninitialized because all of it is overwritten below: 8 values of 4
        // bytes make 32 bytes, the length of a SHA-256 digest. The result is therefore a
        // well-formed pin that differs from a right one in value alone.
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
        return QString::fromLatin1(bytes.toBase64());
    }
    // Here and in the next two cases the right digest is present but is not the whole text. A
    // 44-character digest grows to 45 characters with the space or newline and to 89 with a comma
    // and a second digest. A client that trimmed or split the setting would accept these, and the
    // tables expect a refusal.
    case Pin::LeafTrailingSpace: return leaf + QLatin1Char(' ');
    case Pin::LeafTrailingNewline: return leaf + QLatin1Char('\n');
    case Pin::TwoDigests: return leaf + QLatin1Char(',') + TestCertificates::spkiSha256Base64(certs.root());
    case Pin::Stray: return TestCertificates::spkiSha256Base64(certs.strayCertificate());
    case Pin::UntrustedRoot: return TestCertificates::spkiSha256Base64(certs.untrustedRoot());
    case Pin::LeafPkcs1: return TestCertificates::rsaPkcs1Sha256Base64(identity.leaf());
    }
    // Reached only by a value that matches no enumerator, which the casts from int in the tests
    // would make possible.
    return {};
}

// The build setting of the pin (none for Pin::None).
void configurePin(Pin pin, const ServerIdentity &identity)
{
    // With Pin::None the map stays empty, so the key is absent altogether rather than present with
    // an empty value.
    QHash<QString, QString> info;
    if (pin != Pin::None)
        info.insert(QStringLiteral("QBKPinnedSPKISHA256"), pinText(pin, identity));
    // Replaces the main bundle info of the whole process, not of one client. A test has to call
    // this before the request or socket start that it wants to judge, and the setting stays until
    // the next call or until cleanup().
    BundleInfo::setMain(BundleInfo(info));
}

} // namespace

// Checks the pin at three levels: the SPKIPin functions alone, REST calls through APIClient, and
// the live socket through WebSocketClient. The end-to-end tests start a local peer, set the pin
// with configurePin, make the call, and then look at both sides: the error the client reports and
// what the peer counted. The second half matters because a client could report a refusal after it
// had already sent the token. The trusted root and the bundle info are shared by the whole
// process, so the tests cannot run side by side in it.
class TstPinning : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. The generated root becomes the trusted one for the clients
    // in every test, which is why the identities under the untrusted root are expected to fail
    // even when nothing is pinned.
    void initTestCase() { ServerTrust::setCaCertificates({TestCertificates::shared().root()}); }

    // QTest calls this after each data row too, and also when a check has made the test return
    // early, so a pin cannot leak into the next row.
    void cleanup() { BundleInfo::setMain(BundleInfo(QHash<QString, QString>{})); }

    // Our digest equals SHA-256 over the whole DER SubjectPublicKeyInfo for
    // the key types of the prefix table, and the bare key for the others.
    void digestFollowsTheKeyTable_data()
    {
        // prefixLength is the size of the header that SPKIPin has for the key type, and 0 means it
        // has none. wholeSpki says whether the digest then equals that of the full
        // SubjectPublicKeyInfo. RSA 3072 is the row without a header, so its digest covers the
        // bare key alone.
        QTest::addColumn<PeerIdentity>("identity");
        QTest::addColumn<int>("prefixLength");
        QTest::addColumn<bool>("wholeSpki");
        QTest::newRow("RSA 2048") << PeerIdentity::Rsa2048 << 24 << true;
        QTest::newRow("RSA 3072") << PeerIdentity::Rsa3072 << 0 << false;
        QTest::newRow("RSA 4096") << PeerIdentity::Rsa4096 << 24 << true;
        QTest::newRow("EC P-256") << PeerIdentity::EcP256 << 26 << true;
        QTest::newRow("EC P-384") << PeerIdentity::EcP384 << 23 << true;
    }

    // Compares SPKIPin with digests that the test certificates compute by their own route, then
    // checks how chainMatches treats the text and the list it is given.
    void digestFollowsTheKeyTable()
    {
        QFETCH(PeerIdentity, identity);
        QFETCH(int, prefixLength);
        QFETCH(bool, wholeSpki);
        const QSslCertificate leaf = TestCertificates::shared().identity(identity).leaf();
        QCOMPARE(SPKIPin::header(leaf.publicKey()).size(), prefixLength);
        const QString spki = TestCertificates::spkiSha256Base64(leaf);
        // Compares two booleans, so the row without a header must differ from the full digest. If
        // RSA 3072 gained a header, this line would fail until the table was changed, and pins
        // made from the bare key would stop matching.
        QCOMPARE(SPKIPin::digest(leaf) == spki, wholeSpki);
        if (!wholeSpki)
            QCOMPARE(SPKIPin::digest(leaf), TestCertificates::rsaPkcs1Sha256Base64(leaf));
        // 32 digest bytes in Base64 take 44 characters, padding included.
        QCOMPARE(SPKIPin::digest(leaf).size(), 44);
        // The leaf stands second here, after the root, so a match may not depend on the position
        // in the chain.
        QVERIFY(SPKIPin::chainMatches({TestCertificates::shared().root(), leaf}, SPKIPin::digest(leaf)));
        // The comparison is exact: one added space is enough to lose the match.
        QVERIFY(!SPKIPin::chainMatches({leaf}, SPKIPin::digest(leaf) + QLatin1Char(' ')));
        // An empty chain matches nothing. This matters because verifiedChain returns an empty list
        // when verification fails, and that must not count as a match.
        QVERIFY(!SPKIPin::chainMatches({}, SPKIPin::digest(leaf)));
        QCOMPARE(SPKIPin::header(QSslKey()), QByteArray());
    }

    // The pin may be compared only with certificates that take part in the verified path.
    // Otherwise a server could satisfy the pin by sending along a certificate that has no bearing
    // on its own key.
    void verifiedChainLeavesOutStrayCertificates()
    {
        TestCertificates &certs = TestCertificates::shared();
        const ServerIdentity id = certs.identity(PeerIdentity::ExtraCertificate);
        // The server sends three certificates and the verified chain has three as well, so the
        // size alone would not show that anything was left out. The checks by position and the
        // contains() check do that: the stray one is gone and the root is in.
        QCOMPARE(id.chain.size(), 3);
        const auto chain = SPKIPin::verifiedChain(id.chain, {certs.root()}, QStringLiteral("127.0.0.1"));
        QCOMPARE(chain.size(), 3);
        QCOMPARE(chain[0], id.leaf());
        QCOMPARE(chain[1], certs.intermediate());
        QCOMPARE(chain[2], certs.root());
        QVERIFY(!chain.contains(certs.strayCertificate()));
        // The same certificates give an empty chain when the host name does not fit, and on the
        // next line when the root is not among the trusted ones. Both conditions are thus part of
        // building the chain, not a later step.
        QVERIFY(SPKIPin::verifiedChain(id.chain, {certs.root()}, QStringLiteral("10.0.0.1")).isEmpty());
        QVERIFY(SPKIPin::verifiedChain(id.chain, {certs.untrustedRoot()}, QStringLiteral("127.0.0.1")).isEmpty());
    }

    // (server identity, pin, host) -> accepted, or refused with transport
    // before the peer saw any request.
    void pinningTable_data()
    {
        QTest::addColumn<PeerIdentity>("identity");
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("localhost");
        QTest::addColumn<bool>("accepted");
        using I = PeerIdentity;
        // The parameters are not in column order: localhost comes last so that it can default to
        // false, while the columns have it before accepted. The stream below must keep the order
        // of the addColumn calls, since both are bool and a swap would go unnoticed.
        auto row = [](const char *name, I identity, Pin pin, bool accepted, bool localhost = false) {
            QTest::newRow(name) << identity << int(pin) << localhost << accepted;
        };
        row("no pin", I::Default, Pin::None, true);
        row("pin on leaf", I::Default, Pin::Leaf, true);
        row("pin on leaf via localhost", I::Default, Pin::Leaf, true, true);
        row("pin on intermediate", I::Default, Pin::Intermediate, true);
        row("pin on root", I::Default, Pin::Root, true);
        row("wrong pin", I::Default, Pin::Random, false);
        row("pin of another key", I::OtherKey, Pin::Stray, false);
        row("pin with trailing space", I::Default, Pin::LeafTrailingSpace, false);
        row("pin with trailing newline", I::Default, Pin::LeafTrailingNewline, false);
        row("two digests in one pin", I::Default, Pin::TwoDigests, false);
        // From here on, several rows pin a certificate that the server really presents and still
        // expect a refusal. A matching pin comes on top of the usual checks of date, host and root
        // and does not replace them; the rows without a pin show that those checks also hold
        // alone.
        row("expired leaf, pin on it", I::Expired, Pin::Leaf, false);
        row("expired leaf, no pin", I::Expired, Pin::None, false);
        row("wrong host, pin on it", I::WrongHost, Pin::Leaf, false);
        row("wrong host, no pin", I::WrongHost, Pin::None, false);
        row("untrusted root, pin on it", I::UntrustedRoot, Pin::UntrustedRoot, false);
        row("untrusted root, pin on leaf", I::UntrustedRoot, Pin::Leaf, false);
        row("untrusted root, no pin", I::UntrustedRoot, Pin::None, false);
        // These two rows differ only in the pin. The server is acceptable in itself, as the second
        // row shows, so the first is refused purely because the pinned certificate lies outside
        // the verified chain.
        row("stray certificate, pin on it", I::ExtraCertificate, Pin::Stray, false);
        row("stray certificate, pin on leaf", I::ExtraCertificate, Pin::Leaf, true);
        row("RSA 2048 leaf", I::Rsa2048, Pin::Leaf, true);
        row("RSA 4096 leaf", I::Rsa4096, Pin::Leaf, true);
        row("EC P-256 leaf", I::EcP256, Pin::Leaf, true);
        row("EC P-384 leaf", I::EcP384, Pin::Leaf, true);
        // SPKIPin has no header for RSA 3072 and hashes the bare key, so a pin made from the full
        // SubjectPublicKeyInfo cannot match such a leaf, while the PKCS #1 digest in the next row
        // does.
        row("RSA 3072 leaf, SPKI pin", I::Rsa3072, Pin::Leaf, false);
        row("RSA 3072 leaf, bare key pin", I::Rsa3072, Pin::LeafPkcs1, true);
    }

    // Runs one row against a fresh peer. An accepted row makes a second call and returns early;
    // what follows the if block applies to refused rows only.
    void pinningTable()
    {
        QFETCH(PeerIdentity, identity);
        QFETCH(int, pin);
        QFETCH(bool, localhost);
        QFETCH(bool, accepted);
        OfficePeer::Options options;
        options.identity = identity;
        OfficePeer peer(options);
        QVERIFY(peer.isListening());
        // The pin is derived from the identity that this peer serves, so the peer has to exist
        // first, and the pin has to be set before the client makes its call.
        configurePin(Pin(pin), peer.serverIdentity());

        APIClient client(localhost ? peer.localhostBaseUrl() : peer.baseUrl(),
                         QString::fromUtf8(OfficePeer::defaultToken()));
        auto result = finishCall(client.fetchState());
        QVERIFY(result);
        if (accepted) {
            // The conditional makes sure error() is read only from a failed result, whatever the
            // macro does with its message argument.
            QVERIFY2(result->ok(), result->ok() ? "" : qPrintable(result->error().errorDescription()));
            QCOMPARE(peer.requestCount(), 1);
            // A second call on the pooled connection still works.
            auto again = finishCall(client.signOutDevice());
            QVERIFY(again && again->ok());
            return;
        }
        QVERIFY(!result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QVERIFY(!result->error().errorDescription().isEmpty());
        // Counting bytes as well as requests catches a request that was begun but never completed.
        QCOMPARE(peer.requestCount(), 0);
        QCOMPARE(peer.bytesReceived(), qint64(0));
        // Pairing calls are pinned the same way.
        auto pairing = finishCall(
            APIClient::requestPairing(peer.baseUrl(), QStringLiteral("x"), QStringLiteral("m"), QStringLiteral("1")));
        // requestPairing is a static call without an APIClient object or a device token, so it
        // needs its own proof that the pin applies. The counts below are still 0 after both calls.
        QVERIFY(pairing && !pairing->ok());
        QCOMPARE(pairing->error().kind(), APIError::Kind::transport);
        QCOMPARE(peer.requestCount(), 0);
        QCOMPARE(peer.bytesReceived(), qint64(0));
    }

    // Calls at once open several connections, and later ones may resume
    // the first one's TLS session: each is still checked and accepted.
    void parallelPinnedCalls()
    {
        OfficePeer peer;
        // Pins the intermediate rather than the leaf, so each connection needs its full verified
        // chain, and not just the leaf, for the pin to be found.
        configurePin(Pin::Intermediate, peer.serverIdentity());
        // Each answer ends its connection, so every call makes a new one.
        PeerAnswer closing = PeerAnswer::json(200, QJsonDocument(OfficePeer::defaultSnapshot()).toJson());
        // Without this header the second round could reuse the connections of the first, and no
        // new handshake would be checked.
        closing.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
        peer.setAnswer("GET", "state", closing);
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        for (int round = 0; round < 2; ++round) {
            // startCall returns at once with a holder that is filled in later. All four calls are
            // started before the first wait, which is what makes them overlap; finishCall would
            // run them one after another.
            QList<std::shared_ptr<std::optional<ApiResult<StateSnapshot>>>> calls;
            for (int i = 0; i < 4; ++i)
                calls.append(startCall(client.fetchState()));
            for (const auto &call : calls) {
                QTRY_VERIFY(call->has_value());
                QVERIFY2((*call)->ok(), (*call)->ok() ? "" : qPrintable((*call)->error().errorDescription()));
            }
        }
        QVERIFY(peer.handshakesCompleted() > 4); // the second round made connections of its own
        // Two rounds of four calls make 8 requests, so none was lost or sent twice.
        QCOMPARE(peer.requestCount(), 8);
    }

    // A refused certificate is reported as such, each with its own reason,
    // not as a service that closed the connection; not a byte of the
    // request reaches the service.
    void trustFailureTexts_data()
    {
        QTest::addColumn<PeerIdentity>("identity");
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QString unverified = QStringLiteral("The server's identity could not be verified.");
        const int handshake = QNetworkReply::SslHandshakeFailedError;
        // Builds the expected text from Qt's own error string at run time, so the test does not
        // depend on the wording of the Qt in use. The form is the general sentence, a space, the
        // reason and a full stop.
        auto refused = [&](QSslError::SslError error) {
            return unverified + QLatin1Char(' ') + QSslError(error).errorString() + QLatin1Char('.');
        };
        QTest::newRow("wrong host name") << PeerIdentity::WrongHost << int(Pin::None) << handshake
                                         << refused(QSslError::HostNameMismatch);
        QTest::newRow("untrusted root") << PeerIdentity::UntrustedRoot << int(Pin::None) << handshake
                                        << refused(QSslError::SelfSignedCertificateInChain);
        QTest::newRow("expired leaf") << PeerIdentity::Expired << int(Pin::None) << handshake
                                      << refused(QSslError::CertificateExpired);
        QTest::newRow("expired leaf, pin on it")
            << PeerIdentity::Expired << int(Pin::Leaf) << handshake << refused(QSslError::CertificateExpired);
        // A pin mismatch has a code of its own instead of the handshake error, and its text is the
        // general sentence with no reason after it, since the TLS checks themselves found nothing
        // wrong.
        QTest::newRow("pin mismatch") << PeerIdentity::Default << int(Pin::Random) << int(TransportError::kPinRefused)
                                      << unverified;
    }

    // Checks the code and the whole text, so that callers can tell a pin refusal from a failed
    // handshake by code while the user reads a fitting sentence.
    void trustFailureTexts()
    {
        QFETCH(PeerIdentity, identity);
        QFETCH(int, pin);
        QFETCH(int, code);
        QFETCH(QString, text);
        OfficePeer::Options options;
        options.identity = identity;
        OfficePeer peer(options);
        QVERIFY(peer.isListening());
        configurePin(Pin(pin), peer.serverIdentity());
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        auto result = finishCall(client.fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QCOMPARE(result->error().transportError().code, code);
        QCOMPARE(result->error().errorDescription(), text);
        QCOMPARE(peer.requestCount(), 0);
        QCOMPARE(peer.bytesReceived(), qint64(0));
    }

    // A server whose TLS version the client refuses is said to use an
    // outdated protocol, with the TLS layer's reason after it: one that
    // offers only TLS 1.0 and 1.1 (and refuses the client's versions), and
    // one that answers in TLS 1.0 whatever was offered (the client refuses).
    void outdatedProtocolIsSaidInWords_data()
    {
        QTest::addColumn<bool>("answersInTls10");
        QTest::newRow("offers TLS 1.1 at most") << false;
        QTest::newRow("answers in TLS 1.0") << true;
    }

    // Both rows must end in the same error code and sentence, although in one the server rejects
    // the client and in the other the client rejects the server.
    void outdatedProtocolIsSaidInWords()
    {
        QFETCH(bool, answersInTls10);
        OfficePeer::Options options;
        options.outdatedTls = true;
        OfficePeer peer(options);
        QVERIFY(peer.isListening());
        QTcpServer tls10;
        // Points at the peer at first; the TLS 1.0 row replaces it below with the address of the
        // hand-written server.
        QUrl base = peer.baseUrl();
        if (answersInTls10) {
            // A server hello in TLS 1.0, sent to whatever client hello comes.
            QVERIFY(tls10.listen(QHostAddress::LocalHost, 0));
            connect(&tls10, &QTcpServer::newConnection, &tls10, [&tls10] {
                QTcpSocket *socket = tls10.nextPendingConnection();
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // readyRead may fire more than once on a connection. The property limits the
                    // answer to one per socket, and later input is read and dropped.
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    const QByteArray hello
                        = QByteArray::fromHex("0301") + QByteArray(32, '\x5a') + QByteArray::fromHex("00c01400");
                    // The length is written as a single byte after two fixed zero-valued bytes,
                    // which works because the message is short: 2 + 32 + 4 = 38 bytes of hello.
                    // With the 4 bytes in front, handshake is 42 bytes, and the record header
                    // below gets its length the same way. A longer message would need the upper
                    // length bytes too.
                    const QByteArray handshake = QByteArray::fromHex("020000") + char(hello.size()) + hello;
                    socket->write(QByteArray::fromHex("16030100") + char(handshake.size()) + handshake);
                });
            });
            base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(tls10.serverPort()));
        } else {
            // The peer does serve a client that still speaks TLS 1.1.
            QSslSocket old;
            // This branch proves that the peer really works with an old client. Otherwise the
            // client's failure further down could just as well come from a peer that serves
            // nobody.
            QSslConfiguration oldTls = QSslConfiguration::defaultConfiguration();
            oldTls.setProtocol(QSsl::AnyProtocol);
            oldTls.setCaCertificates(peer.caCertificates());
            oldTls.setBackendConfigurationOption("MinProtocol", QByteArray("TLSv1"));
            // OpenSSL 3 does not allow TLS 1.0 and 1.1 at its higher security levels, so lowering
            // the minimum protocol alone may not be enough for this handshake.
            oldTls.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT:@SECLEVEL=0"));
            old.setSslConfiguration(oldTls);
            old.connectToHostEncrypted(QStringLiteral("127.0.0.1"), peer.port());
            // Waits for success or for an error, so a failed handshake ends the wait at once, and
            // the next line then reports the socket's reason instead of a timeout.
            QTRY_VERIFY(old.isEncrypted() || old.error() != QAbstractSocket::UnknownSocketError);
            QVERIFY2(old.isEncrypted(), qPrintable(old.errorString()));
            const QSsl::SslProtocol spoken = old.sessionProtocol();
            // Excludes the newer versions and the unknown one, which leaves a version older than
            // TLS 1.2 as the one spoken.
            QVERIFY(spoken != QSsl::TlsV1_2 && spoken != QSsl::TlsV1_3 && spoken != QSsl::UnknownProtocol);
        }

        APIClient client(base, QString::fromUtf8(OfficePeer::defaultToken()));
        auto result = finishCall(client.fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QCOMPARE(result->error().transportError().code, int(QNetworkReply::SslHandshakeFailedError));
        const QString sentence = QStringLiteral("The server uses an outdated security protocol. ");
        const QString text = result->error().errorDescription();
        // The sentence ends in a space and the text in a full stop, so the size must exceed the
        // sentence by more than 1 for at least one character of the reason to stand between them.
        QVERIFY2(text.startsWith(sentence) && text.endsWith(QLatin1Char('.')) && text.size() > sentence.size() + 1,
                 qPrintable(text));
        QCOMPARE(peer.requestCount(), 0);
    }

    // Here the client has no token at all (nullopt), and the refusal must still carry the pin code
    // rather than an error about a missing token.
    void pinRefusalIsReported()
    {
        OfficePeer peer;
        // A random pin takes nothing from the identity, so an empty one is passed.
        configurePin(Pin::Random, {});
        APIClient client(peer.baseUrl(), std::nullopt);
        auto result = finishCall(client.fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().transportError().code, TransportError::kPinRefused);
        QCOMPARE(peer.requestCount(), 0);
    }

    // A pin means TLS: a plain address is refused before any connection,
    // so the token never travels unchecked. Without a pin it is used.
    void plainAddressWithPin_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("pinned") << true;
        QTest::newRow("not pinned") << false;
    }

    // The server only accepts TCP connections and never answers, so a pending connection is the
    // sign that the client tried to reach it.
    void plainAddressWithPin()
    {
        QFETCH(bool, pinned);
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        configurePin(pinned ? Pin::Leaf : Pin::None, TestCertificates::shared().identity(PeerIdentity::Default));
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort()));
        APIClient client(base, QString::fromUtf8(OfficePeer::defaultToken()));
        // Started without waiting for the end, because in the unpinned row no answer ever comes
        // and the call stays open.
        auto out = startCall(client.fetchState());
        // The live socket likewise: ws:// is refused under a pin.
        ManualClock clock;
        WebSocketClient::Options options;
        // The options hold a pointer to the clock, which is declared before the socket and so
        // outlives it.
        options.clock = &clock;
        WebSocketClient socket(base, QString::fromUtf8(OfficePeer::defaultToken()), options);
        QList<ConnectionState> states;
        socket.onStateChange = [&states](ConnectionState state) { states.append(state); };
        if (pinned) {
            QTRY_VERIFY(out->has_value());
            QVERIFY(!(*out)->ok());
            QCOMPARE((*out)->error().kind(), APIError::Kind::transport);
            QCOMPARE((*out)->error().transportError().code, TransportError::kPinRefused);
            socket.start();
            // The socket still goes through connecting before it reports disconnected, so a
            // listener sees the same order of states as for other failed attempts. The check on
            // pending connections comes after this wait, when both clients have finished.
            QTRY_COMPARE(states, (QList<ConnectionState>{ConnectionState::connecting, ConnectionState::disconnected}));
            QVERIFY(!plain.hasPendingConnections());
            return;
        }
        QTRY_VERIFY(plain.hasPendingConnections());
        QVERIFY(!out->has_value());
        // Takes the REST call's connection out of the queue. If it stayed there, the wait after
        // socket.start() would pass at once without the live socket having connected.
        delete plain.nextPendingConnection();
        socket.start();
        QTRY_VERIFY(plain.hasPendingConnections());
    }

    // The live socket is held to the pin like the REST calls: the upgrade
    // request, and the token in it, goes only to a service whose verified
    // chain carries the pinned key.
    void socketIsPinned_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("upgrades");
        QTest::newRow("no pin") << int(Pin::None) << true;
        QTest::newRow("leaf") << int(Pin::Leaf) << true;
        QTest::newRow("intermediate") << int(Pin::Intermediate) << true;
        QTest::newRow("root") << int(Pin::Root) << true;
        QTest::newRow("random") << int(Pin::Random) << false;
        QTest::newRow("trailing space") << int(Pin::LeafTrailingSpace) << false;
        QTest::newRow("two digests") << int(Pin::TwoDigests) << false;
        QTest::newRow("untrusted root") << int(Pin::UntrustedRoot) << false;
    }

    // A success is judged by the upgrade that the peer records, with the token in it; a refusal by
    // the client's state together with the peer's counts.
    void socketIsPinned()
    {
        QFETCH(int, pin);
        QFETCH(bool, upgrades);
        ManualClock clock;
        OfficePeer peer;
        auto *socket = new PeerSocket(&peer, &clock);
        // The pin is in place before the probe creates and starts its client, so the first
        // connection attempt already falls under it.
        configurePin(Pin(pin), peer.serverIdentity());
        SocketClientProbe probe(&peer, &clock);
        probe.client().start();
        if (upgrades) {
            QTRY_COMPARE(socket->openCount(), 1);
            QCOMPARE(socket->attempts().at(0).authorization, "Bearer " + OfficePeer::defaultToken());
            return;
        }
        // The counts below mean something only once the attempt is over, since they would also be
        // 0 before it began. Waiting for the disconnected state settles that.
        QTRY_COMPARE(probe.lastState(), std::optional(ConnectionState::disconnected));
        QCOMPARE(socket->attemptCount(), 0);
        QCOMPARE(peer.requestCount(), 0);
        QCOMPARE(peer.bytesReceived(), qint64(0));
    }

    // The same client object is kept while the setting changes between two calls. The pin must
    // therefore be looked up again for the later call, and a connection opened when there was no
    // pin must not carry it. The request count staying at 1 shows that the second request was
    // never sent.
    void pinChangeIsCheckedOnPooledConnections()
    {
        OfficePeer peer;
        configurePin(Pin::None, {});
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        auto first = finishCall(client.fetchState());
        QVERIFY(first && first->ok());
        configurePin(Pin::Random, {});
        auto second = finishCall(client.fetchState());
        QVERIFY(second && !second->ok());
        QCOMPARE(second->error().kind(), APIError::Kind::transport);
        QCOMPARE(peer.requestCount(), 1);
    }
};

// Provides main() with a QCoreApplication, so the test runs without a display. The moc output is
// included below because the class with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TstPinning)
#include "tst_pinning.moc"
