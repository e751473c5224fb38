// Pairing: redeeming a code end to end with its error texts, and the
// setup-QR loop's schedule in virtual time.
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "platform/bundle_info.h"
#include "platform/machine_info.h"
#include "server/api_client.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <qcoro/qcorotask.h>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

// A small PNG as a data URL, as the service sends QR images.
QString pngDataUrl()
{
    // Sixteen pixels are enough, because the tests ask whether the image decodes and not what it
    // shows.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the save, or the PNG encoder has nowhere to put
    // its bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Times (virtual, ms) at which the peer saw setup-QR requests and polls.
struct Timeline {
    QList<qint64> codeRequests;
    QList<qint64> polls;
    // Create this before the store, so that the request sent at time 0 is recorded too. The slot
    // keeps a pointer to this object, so it must stay where it is and outlive the requests it is
    // meant to record.
    Timeline(StoreFixture &f)
    {
        QObject::connect(&f.peer, &OfficePeer::requestReceived, &f.peer, [this, &f](const PeerHttpRequest &r) {
            const qint64 at = f.clock.monotonic().count();
            // A poll's path carries the claim token after the slash, as in pair/request/claim-x,
            // while a code request ends at "request". That is why one test looks at the end of the
            // path and the other looks inside it.
            if (r.method == "POST" && r.path.endsWith("/api/v1/pair/request"))
                codeRequests.append(at);
            else if (r.method == "GET" && r.path.contains("/api/v1/pair/request/"))
                polls.append(at);
        });
    }
};

QList<qint64> seconds(std::initializer_list<int> list)
{
    // Converts whole seconds to the milliseconds Timeline records, so {0, 8} becomes {0, 8000}.
    QList<qint64> out;
    for (int s : list)
        out.append(qint64(s) * 1000);
    return out;
}

// Runs virtual time up to `until`, one wake-up at a time, letting each
// network round trip finish before the clock moves on.
bool runUntil(StoreFixture &f, std::chrono::milliseconds until)
{
    for (;;) {
        // The loop counts as idle when it sleeps or has ended. The 10000 ms here is real time,
        // which the network needs, while the virtual clock stands still.
        const bool idle = QTest::qWaitFor(
            [&f] {
                return AppStoreTestAccess::setupQrSleeping(*f.store) || !AppStoreTestAccess::setupQrRunning(*f.store);
            },
            10000);
        // False means that a request stayed unanswered for all of the real wait, for example
        // because the peer held its answer. Callers wrap the call in QVERIFY so that this fails
        // the test.
        if (!idle)
            return false;
        const auto now = f.clock.monotonic();
        const auto next = f.clock.nextDue();
        // A wake-up due exactly at `until` still runs, since only later ones end the loop. With
        // `until` at 9 s and wake-ups at 8 s and 10 s, the clock goes to 8 s, the request
        // finishes, and the last step adds 1 s. `until` must not lie before the present virtual
        // time.
        if (next.count() < 0 || next > until) {
            f.clock.advance(until - now);
            return true;
        }
        f.clock.advance(next - now);
    }
}

// A null claim leaves the claimToken key out, while an empty but non-null one sends it as an empty
// string. For the image and the expiry, null and empty both select the default.
QByteArray qrAnswer(const QString &claim, const QString &png = QString(), const QString &expiresAt = QString())
{
    QJsonObject o{{"token", "qr-1"},
                  {"qrData", "quillbrook://pair?token=qr-1"},
                  {"qrPng", png.isEmpty() ? pngDataUrl() : png},
                  {"expiresAt", expiresAt.isEmpty() ? QStringLiteral("2026-01-05T09:04:30Z") : expiresAt}};
    if (!claim.isNull())
        o.insert("claimToken", claim);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Turns a word from the test tables into an answer of the peer. Anything that is not one of the
// words is read as an HTTP status, so "404" gives a 404 with a small JSON error body.
PeerAnswer cannedAnswer(const QString &kind)
{
    if (kind == "ok")
        return PeerAnswer::json(200, qrAnswer("claim-x"));
    // The literal is empty but not null, so qrAnswer still writes the key. The "absentclaim" case
    // passes a null string and the key is missing.
    if (kind == "noclaim")
        return PeerAnswer::json(200, qrAnswer(QStringLiteral("")));
    if (kind == "absentclaim")
        return PeerAnswer::json(200, qrAnswer(QString()));
    if (kind == "reset") {
        // The body itself is a valid code, so the failure the client sees comes from the broken
        // connection and not from the content.
        PeerAnswer a = PeerAnswer::json(200, qrAnswer("claim-x"));
        a.resetMidBody = true;
        return a;
    }
    if (kind == "pending")
        return PeerAnswer::json(200, R"({"status":"pending"})");
    if (kind == "approved-no-token")
        return PeerAnswer::json(200, R"({"status":"approved"})");
    if (kind == "stall") {
        PeerAnswer a;
        a.stall = true;
        return a;
    }
    bool number = false;
    const int status = kind.toInt(&number);
    // Stops a debug build on a misspelt word in a table, which would otherwise become status 0.
    Q_ASSERT(number);
    return PeerAnswer::json(status, R"({"error":"nope"})");
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name. The class holds no state: every test builds its own StoreFixture, so tests do not
// depend on their order.
class TestAppStorePairing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test and again before every data row.
    void init();
    void pairByCode();
    void pairingErrorTexts_data();
    void pairingErrorTexts();
    void pairingAnswerAfterResetIsCancelled();
    void pairingAnswerAfterOtherPairingIsCancelled();
    void failedTokenSaveIsShownAndSessionGoesOn();
    void failedSaveReportedAfterOfficeChange();
    void resetClearsFailedSaveNotice_data();
    void resetClearsFailedSaveNotice();
    void permissionAskedOncePerProcess();
    void deviceDescription_data();
    void deviceDescription();
    void deviceLocale_data();
    void deviceLocale();
    void setupQrSchedule_data();
    void setupQrSchedule();
    void setupQrShowsCode();
    void setupQrBadImage_data();
    void setupQrBadImage();
    void pollTimeoutKeepsCode();
    void approvalCompletesPairing();
    void loopStopsForGoodWhenPairedByCode_data();
    void loopStopsForGoodWhenPairedByCode();
    void storeGoesWithARequestInFlight_data();
    void storeGoesWithARequestInFlight();
};

void TestAppStorePairing::init()
{
    // The expected values elsewhere depend on these two entries: the redeem request must carry
    // "s3cret" as its app check token, and the device description must give "1.2.3" as its
    // version.
    BundleInfo::setMain(BundleInfo({{"QBKDesktopBuildSecret", "s3cret"}, {"CFBundleShortVersionString", "1.2.3"}}));
}

void TestAppStorePairing::pairByCode()
{
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    AppStore &store = f.makeStore();
    // Waiting for the setup-QR loop first gives the later check that it has stopped something to
    // prove.
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
    const PairingResult result = QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl()));
    QVERIFY2(result.ok(), qPrintable(result.message));

    const PeerHttpRequest redeem = f.requestsFor("POST", "pair/redeem").first();
    QCOMPARE(redeem.appCheckToken().value_or(QByteArray()), QByteArray("s3cret"));
    // No device token exists before the code is redeemed, so the request identifies the app but
    // carries no authorization.
    QVERIFY(!redeem.authorization());
    const QJsonObject body = QJsonDocument::fromJson(redeem.body).object();
    QCOMPARE(body.value("code").toString(), QStringLiteral("ABCD-EFGH"));
    const QJsonObject device = body.value("device").toObject();
    QCOMPARE(device.value("kind").toString(), QStringLiteral("desktop_mac"));
    QCOMPARE(device.value("name").toString(), QStringLiteral("Front Desk"));
    // Compared with the helper's own result and not with a fixed text, so the test passes on
    // whatever machine runs it.
    QCOMPARE(device.value("model").toString(), deviceModel());
    QCOMPARE(device.value("appVersion").toString(), QStringLiteral("1.2.3"));
    QCOMPARE(device.value("locale").toString(), APIClient::currentLocaleIdentifier());

    // The token may reach the store after pair() has returned, hence the retrying compare. The
    // checks below it read the state at once.
    QTRY_COMPARE(f.tokens.stored, std::optional<QString>("device-token-1"));
    QCOMPARE(f.defaults.string("serverURL"), f.peer.baseUrl().toString());
    QCOMPARE(f.defaults.string("deviceRole"), QStringLiteral("room"));
    QVERIFY(store.isPaired());
    QCOMPARE(store.role(), DeviceRole::room);
    QCOMPARE(store.office()->id, QStringLiteral("office-1"));
    QCOMPARE(store.rooms().size(), 1); // the pairing's room, until the snapshot
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(AppStoreTestAccess::apiClient(store));

    QVERIFY(f.waitForSnapshot());
    // The first state request must already use the token from the pairing answer.
    QCOMPARE(f.requestsFor("GET", "state").first().authorization().value_or(QByteArray()),
             QByteArray("Bearer device-token-1"));
    // The snapshot replaces the single room known from pairing with the office's full list of two.
    QCOMPARE(store.rooms().size(), 2);
    QTRY_COMPARE(f.socket.attemptCount(), 1);
}

void TestAppStorePairing::pairingErrorTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid code") << 400 << QByteArray(R"({"error":"invalid_code"})")
                                  << "That code isn't valid. Check it and try again.";
    QTest::newRow("expired code") << 410 << QByteArray(R"({"error":"expired_code"})")
                                  << "That code has expired. Generate a new one in the admin.";
    QTest::newRow("too many attempts") << 429 << QByteArray(R"({"error":"too_many_attempts"})")
                                       << "Too many attempts. Wait a moment and try again.";
    // The error code is the same as in the first row, but a message sent by the service takes the
    // place of the built-in text.
    QTest::newRow("service message") << 400 << QByteArray(R"({"error":"invalid_code","message":"Ask the front desk."})")
                                     << "Ask the front desk.";
    // The body is not JSON and has no error code to read, so the text falls back to one made from
    // the status, http_502.
    QTest::newRow("server error page") << 502 << QByteArray("<html>bad gateway</html>")
                                       << "Server error (502): http_502";
    // The status says success, but the answer has a token and nothing else, so it must be refused
    // and the token must not be stored.
    QTest::newRow("answer that is no pairing")
        << 200 << QByteArray(R"({"deviceToken":"t"})") << "Unexpected response from the server.";
}

void TestAppStorePairing::pairingErrorTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    StoreFixture f;
    AppStore &store = f.makeStore();
    // Can be set after the store exists, because nothing asks for pair/redeem until pair() is
    // called.
    f.peer.setAnswer("POST", "pair/redeem", PeerAnswer::json(status, body));
    const PairingResult result = QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl()));
    QCOMPARE(result.status, PairingResult::Status::Failed);
    QCOMPARE(result.message, text);
    QVERIFY(!store.isPaired());
    QVERIFY(!f.tokens.stored);
    // A failed code must leave the other way of pairing open, so the setup-QR loop has to be
    // running.
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
}

void TestAppStorePairing::pairingAnswerAfterResetIsCancelled()
{
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    AppStore &store = f.makeStore();
    // A QCoro task starts at the call and runs to its first suspension. The event loop does not
    // turn before the reset below, so the answer cannot have been handled yet.
    QCoro::Task<PairingResult> pairing = store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl());
    store.resetPairing();
    const PairingResult result = QCoro::waitFor(std::move(pairing));
    // The code was right, so the result is Cancelled and not Failed: the answer belongs to a
    // pairing the user has given up, and its token must not be kept.
    QCOMPARE(result.status, PairingResult::Status::Cancelled);
    QVERIFY(!store.isPaired());
    QVERIFY(!f.tokens.stored);
}

void TestAppStorePairing::pairingAnswerAfterOtherPairingIsCancelled()
{
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    // The peer accepts both tokens, so a refused session cannot be what decides the outcome.
    f.peer.setAcceptedTokens({"device-token-1", "qr-token"});
    AppStore &store = f.makeStore();
    QCoro::Task<PairingResult> pairing = store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl());
    PairRedeemResponse other;
    other.deviceToken = QStringLiteral("qr-token");
    other.device.id = QStringLiteral("device-1");
    other.device.kind = QStringLiteral("desktop_mac");
    other.office.id = QStringLiteral("office-1");
    other.office.name = QStringLiteral("Maple Street Dental");
    other.role = DeviceRole::shared;
    // Pairs the store by another route while the redeem request is under way. This pairing has a
    // different role and token, which shows below whose values were kept.
    AppStoreTestAccess::completePairing(store, other, f.peer.baseUrl());
    // Read after the other pairing has been applied. If the late answer touched the session, the
    // number would differ at the end of the test.
    const quint64 generation = store.publicationGeneration();
    QCOMPARE(QCoro::waitFor(std::move(pairing)).status, PairingResult::Status::Cancelled);
    QCOMPARE(store.role(), DeviceRole::shared);
    QTRY_COMPARE(f.tokens.stored, std::optional<QString>("qr-token"));
    QCOMPARE(store.publicationGeneration(), generation);
}

void TestAppStorePairing::failedTokenSaveIsShownAndSessionGoesOn()
{
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    // Has to be set before pairing, since pairing itself starts the save.
    f.tokens.savesFail = true;
    AppStore &store = f.makeStore();
    const PairingResult result = QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl()));
    // A token that cannot be saved does not undo the pairing. It is reported beside it, as a
    // notice and as the last error.
    QVERIFY(result.ok());
    QVERIFY(store.isPaired());
    QTRY_VERIFY(store.keychainNotice().has_value());
    QCOMPARE(store.lastError(), store.keychainNotice());
    QVERIFY(store.keychainNotice()->contains(QStringLiteral("could not be saved")));
    QVERIFY(f.waitForSnapshot()); // the session runs from memory
    QVERIFY(!f.tokens.stored);
}

void TestAppStorePairing::failedSaveReportedAfterOfficeChange()
{
    // The first snapshot names another office than the pairing answer, so
    // the session moves on a generation while the save is still running:
    // the failed save belongs to the same pairing and must still be shown.
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    QJsonObject snapshot = OfficePeer::defaultSnapshot();
    // QJsonObject hands out values and not references, so the changed office has to be put back
    // into the snapshot.
    QJsonObject office = snapshot.value(QStringLiteral("office")).toObject();
    office.insert(QStringLiteral("id"), QStringLiteral("office-elsewhere"));
    snapshot.insert(QStringLiteral("office"), office);
    f.peer.setAnswer("GET", "state", PeerAnswer::json(200, QJsonDocument(snapshot).toJson(QJsonDocument::Compact)));
    f.tokens.savesFail = true;
    // Holding the save puts the events in a fixed order: pairing, then the snapshot with the other
    // office, then the failure.
    f.tokens.holdSaves(true);
    AppStore &store = f.makeStore();
    QVERIFY(QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl())).ok());
    // The generation as pairing left it. Line by line below, the save is pending, the office
    // changes and the number rises, and only then is the save let go.
    const quint64 paired = store.publicationGeneration();
    QCOMPARE(store.office()->id, QStringLiteral("office-1"));
    QTRY_COMPARE(f.tokens.pendingSaves(), 1);
    QTRY_COMPARE(store.office()->id, QStringLiteral("office-elsewhere"));
    QVERIFY(store.publicationGeneration() > paired);
    // The held save now ends and fails, one generation after the one in which it began.
    f.tokens.releaseSaves();
    QTRY_VERIFY(store.keychainNotice().has_value());
    QCOMPARE(store.lastError(), store.keychainNotice());
}

void TestAppStorePairing::resetClearsFailedSaveNotice_data()
{
    QTest::addColumn<bool>("revoked");
    QTest::addColumn<QString>("laterError");
    QTest::newRow("reset") << false << QString();
    QTest::newRow("revoked") << true << QString();
    // The error text was set after the failed save, so it is not the notice's own and the reset
    // has to leave it.
    QTest::newRow("another operation's error stays") << false << "Could not reach the office.";
}

void TestAppStorePairing::resetClearsFailedSaveNotice()
{
    QFETCH(bool, revoked);
    QFETCH(QString, laterError);
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    f.tokens.savesFail = true;
    AppStore &store = f.makeStore();
    QVERIFY(QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl())).ok());
    QTRY_VERIFY(store.keychainNotice().has_value());
    QCOMPARE(store.lastError(), store.keychainNotice());
    // This replaces the last error while the notice stays set, so from here the two differ.
    if (!laterError.isEmpty())
        store.setLastError(laterError);
    if (revoked)
        AppStoreTestAccess::handleDeviceRevoked(store);
    else
        store.resetPairing();
    QVERIFY(!store.isPaired());
    QCOMPARE(store.keychainNotice(), std::nullopt);
    // The reset takes back the last error only where it still was the notice. With "Could not
    // reach the office." set later, that text must survive.
    QCOMPARE(store.lastError(), laterError.isEmpty() ? std::nullopt : std::optional<QString>(laterError));
    // A revoked device also gets a notice beside the setup QR, so the user learns why the computer
    // is no longer paired.
    if (revoked)
        QVERIFY(store.setupQrNotice().has_value());
}

void TestAppStorePairing::permissionAskedOncePerProcess()
{
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    AppStore &store = f.makeStore();
    QVERIFY(QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl())).ok());
    // Waits for the first request, so that the count of 1 at the end can only change through a
    // second one.
    QTRY_COMPARE(f.center->authorizationRequests(), 1);
    store.resetPairing();
    QVERIFY(QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl())).ok());
    // Gives a second request time to show up. Without it, the compare below could pass simply by
    // being early.
    f.settle();
    QCOMPARE(f.center->authorizationRequests(), 1);
}

void TestAppStorePairing::deviceDescription_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("sent");
    QTest::newRow("short") << "Room 4"
                           << "Room 4";
    // The name is cut to 32 characters.
    QTest::newRow("40 characters") << QString(40, QLatin1Char('x')) << QString(32, QLatin1Char('x'));
    const QString faces = QString(20, QLatin1Char('a')) + QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    // Twenty letters and twelve emoji are 32 scalars but 20 + 24 = 44 UTF-16 units, because each
    // emoji takes two. Cutting at 32 units would keep only six emoji.
    QTest::newRow("scalars, not UTF-16 units") << faces << faces.left(20 + 24);
    // An empty computer name is replaced by "Mac", so the device is never sent without a name.
    QTest::newRow("none") << ""
                          << "Mac";
}

void TestAppStorePairing::deviceDescription()
{
    QFETCH(QString, hostName);
    QFETCH(QString, sent);
    StoreFixture f;
    AppStoreCollaborators c = f.collaborators();
    // The name source must be replaced before the store is built from these collaborators, which
    // is why this test does not use makeStore().
    c.computerName = [hostName] { return hostName; };
    f.store = std::make_unique<AppStore>(c);
    const PairDeviceInfo info = AppStoreTestAccess::pairDeviceInfo(*f.store);
    QCOMPARE(info.kind, QStringLiteral("desktop_mac"));
    QCOMPARE(info.name, sent);
    QCOMPARE(info.appVersion, QStringLiteral("1.2.3"));
    QCOMPARE(info.locale, std::optional<QString>(APIClient::currentLocaleIdentifier()));
}

void TestAppStorePairing::deviceLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("sent");
    // The region stays even where it is the language's likely one.
    QTest::newRow("en_US") << "en_US"
                           << "en-US";
    QTest::newRow("de_DE") << "de_DE"
                           << "de-DE";
    QTest::newRow("fr_CA") << "fr_CA"
                           << "fr-CA";
}

void TestAppStorePairing::deviceLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, sent);
    // A default-constructed QLocale is the current default, kept here so that it can be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    StoreFixture f;
    AppStoreCollaborators c = f.collaborators();
    f.store = std::make_unique<AppStore>(c);
    const std::optional<QString> got = AppStoreTestAccess::pairDeviceInfo(*f.store).locale;
    // Restored before the compare, because a failing QCOMPARE returns at once and would leave the
    // changed locale to the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(got, std::optional<QString>(sent));
}

void TestAppStorePairing::setupQrSchedule_data()
{
    // Answers to code requests in order. When they run out, the peer goes on giving good codes;
    // pollAnswers works the same way with "pending".
    QTest::addColumn<QStringList>("codeAnswers");
    QTest::addColumn<QStringList>("pollAnswers");
    // Each run stops one second after a scheduled event, so that the event is included and the
    // next one is not.
    QTest::addColumn<int>("runSeconds");
    QTest::addColumn<QList<qint64>>("codeRequests");
    QTest::addColumn<QList<qint64>>("firstPolls");
    QTest::addColumn<bool>("reconnecting");

    // Requests at 0 and 8 fail, the one at 16 succeeds, and the first poll follows 2 s later at
    // 18.
    QTest::newRow("failures retry after 8 s")
        << QStringList{"500", "500", "ok"} << QStringList{} << 19 << seconds({0, 8, 16}) << seconds({18}) << false;
    QTest::newRow("429 waits 30 s") << QStringList{"429", "ok"} << QStringList{} << 33 << seconds({0, 30})
                                    << seconds({32}) << false;
    // The run ends at 9, before the poll due at 10, so this row is about the two code requests.
    QTest::newRow("transport failure waits 8 s")
        << QStringList{"reset", "ok"} << QStringList{} << 9 << seconds({0, 8}) << seconds({}) << false;
    QTest::newRow("empty claim token is a failure")
        << QStringList{"noclaim", "ok"} << QStringList{} << 11 << seconds({0, 8}) << seconds({10}) << false;
    QTest::newRow("absent claim token is a failure")
        << QStringList{"absentclaim", "ok"} << QStringList{} << 9 << seconds({0, 8}) << seconds({}) << false;
    // Both requests have failed by 9, so the error is still showing. In the other rows a good code
    // has cleared it.
    QTest::newRow("still failing shows Reconnecting")
        << QStringList{"500", "500"} << QStringList{} << 9 << seconds({0, 8}) << seconds({}) << true;
    QTest::newRow("first poll 2 s after the code, then every 2 s")
        << QStringList{"ok"} << QStringList{} << 7 << seconds({0}) << seconds({2, 4, 6}) << false;
    // The poll at 2 gets a 404. The new code is requested in the same second, without the 8 s
    // wait, and its first poll comes at 4.
    QTest::newRow("refused poll replaces the code at once")
        << QStringList{"ok", "ok"} << QStringList{"404"} << 5 << seconds({0, 2}) << seconds({2, 4}) << false;
    // An approval that brings no device token cannot pair the computer, so it counts as one more
    // unfinished poll.
    QTest::newRow("approval without a token keeps polling")
        << QStringList{"ok"} << QStringList{"approved-no-token", "approved-no-token"} << 7 << seconds({0})
        << seconds({2, 4, 6}) << false;
    QTest::newRow("other poll statuses keep polling")
        << QStringList{"ok"} << QStringList{"pending"} << 5 << seconds({0}) << seconds({2, 4}) << false;
}

void TestAppStorePairing::setupQrSchedule()
{
    QFETCH(QStringList, codeAnswers);
    QFETCH(QStringList, pollAnswers);
    QFETCH(int, runSeconds);
    QFETCH(QList<qint64>, codeRequests);
    QFETCH(QList<qint64>, firstPolls);
    QFETCH(bool, reconnecting);
    StoreFixture f;
    Timeline timeline(f);
    // Queued answers go out first, one per request, and the standing answer set after them serves
    // the rest.
    for (const QString &kind : codeAnswers)
        f.peer.queueAnswer("POST", "pair/request", cannedAnswer(kind));
    f.peer.setAnswer("POST", "pair/request", cannedAnswer("ok"));
    for (const QString &kind : pollAnswers)
        f.peer.queueAnswer("GET", "pair/request/claim-x", cannedAnswer(kind));
    f.peer.setAnswer("GET", "pair/request/claim-x", cannedAnswer("pending"));
    AppStore &store = f.makeStore();
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(runUntil(f, std::chrono::seconds(runSeconds)));
    QCOMPARE(timeline.codeRequests, codeRequests);
    // Compares as many polls as the row lists, starting with the first.
    QCOMPARE(timeline.polls.mid(0, firstPolls.size()), firstPolls);
    QCOMPARE(store.setupQrError().has_value(), reconnecting);
    if (reconnecting)
        QCOMPARE(*store.setupQrError(), QStringLiteral("Reconnecting…"));
    QVERIFY(!store.isPaired());
}

void TestAppStorePairing::setupQrShowsCode()
{
    StoreFixture f;
    Timeline timeline(f);
    f.peer.queueAnswer("POST", "pair/request", cannedAnswer("500"));
    AppStore &store = f.makeStore();
    QTRY_COMPARE(store.setupQrError(), std::optional<QString>("Reconnecting…"));
    QVERIFY(store.setupQrImage().isNull());
    // The retry after the 500 is due at exactly 8 s, which runUntil still includes.
    QVERIFY(runUntil(f, 8s));
    // The new code: image shown, error cleared, expiry 270 s from its arrival
    // whatever the service says.
    QTRY_VERIFY(!store.setupQrImage().isNull());
    QVERIFY(!store.setupQrError());
    // The code arrived at 8 s, and 8 + 270 = 278 s is 4 min 38 s after the fixture's start at
    // 09:00:00.
    QCOMPARE(store.setupQrExpiresAt(), std::optional<QString>("2026-01-05T09:04:38Z"));
    // The code lives 270 s: a new one at 278, not before.
    QVERIFY(runUntil(f, 277s));
    QCOMPARE(timeline.codeRequests, seconds({0, 8}));
    // Polls run every 2 s from 10 to 276, which makes (276 - 10) / 2 + 1 = 134.
    QCOMPARE(timeline.polls.size(), 134);
    QVERIFY(runUntil(f, 279s));
    QCOMPARE(timeline.codeRequests, seconds({0, 8, 278}));
    // The second code came at 278 s, and 278 + 270 = 548 s is 9 min 8 s after the start.
    QCOMPARE(store.setupQrExpiresAt(), std::optional<QString>("2026-01-05T09:09:08Z"));
}

void TestAppStorePairing::setupQrBadImage_data()
{
    QTest::addColumn<QString>("png");
    // Keeps what follows the comma, so the data is good and just the data URL's prefix is missing.
    QTest::newRow("plain base64 without the marker") << pngDataUrl().section(',', 1);
    QTest::newRow("not base64") << "data:image/png;base64,@@@not base64@@@";
    QTest::newRow("bad padding") << "data:image/png;base64,iVBORw0KGgo=A";
    QTest::newRow("line breaks") << "data:image/png;base64,iVBO\nRw0K";
    QTest::newRow("base64 of no image") << "data:image/png;base64,aGVsbG8gd29ybGQ=";
    // The prefix takes 22 of the 40 characters, which leaves 18 of base64, too few for a whole
    // image.
    QTest::newRow("truncated PNG") << pngDataUrl().left(40);
    // The bare prefix stands for an empty image here, since qrAnswer would replace an empty string
    // with a good PNG.
    QTest::newRow("empty") << "data:image/png;base64,";
}

void TestAppStorePairing::setupQrBadImage()
{
    QFETCH(QString, png);
    StoreFixture f;
    Timeline timeline(f);
    f.peer.setAnswer("POST", "pair/request", PeerAnswer::json(200, qrAnswer("claim-x", png)));
    f.peer.setAnswer("GET", "pair/request/claim-x", cannedAnswer("pending"));
    AppStore &store = f.makeStore();
    // The expiry shows that the code has arrived. Before that the image is null anyway, and the
    // next check would prove nothing.
    QTRY_VERIFY(store.setupQrExpiresAt().has_value());
    QVERIFY(store.setupQrImage().isNull());
    // A picture that cannot be shown is not a failed request: no error appears, the code stays,
    // and polling goes on at 2 and 4 s.
    QVERIFY(!store.setupQrError());
    QVERIFY(runUntil(f, 5s));
    QCOMPARE(timeline.polls, seconds({2, 4}));
}

void TestAppStorePairing::pollTimeoutKeepsCode()
{
    StoreFixture f;
    Timeline timeline(f);
    f.peer.setAnswer("POST", "pair/request", cannedAnswer("ok"));
    f.peer.queueAnswer("GET", "pair/request/claim-x", cannedAnswer("stall"));
    f.peer.setAnswer("GET", "pair/request/claim-x", cannedAnswer("pending"));
    AppStore &store = f.makeStore();
    QTRY_VERIFY(AppStoreTestAccess::setupQrSleeping(store));
    f.clock.advance(2s);
    // The poll must be on its way before the clock moves again, so that its time limit is counted
    // from 2 s. runUntil cannot do this step, because the loop does not sleep while a poll is
    // open.
    QTRY_COMPARE(timeline.polls.size(), 1);
    // The poll gets no answer; the client gives up after its time limit and
    // the loop polls again 2 s later, with the same code.
    const auto limit = std::chrono::milliseconds(APIClient::kIdleTimeoutMs);
    f.clock.advance(limit);
    QVERIFY(runUntil(f, 2s + limit + 2s));
    // A poll that timed out is not a refused one, so no new code is requested.
    QCOMPARE(timeline.codeRequests, seconds({0}));
    QCOMPARE(timeline.polls.size(), 2);
    // 2 s to the first poll, then the time limit, then the usual 2 s pause.
    QCOMPARE(timeline.polls.last(), (2s + limit + 2s).count());
}

void TestAppStorePairing::approvalCompletesPairing()
{
    StoreFixture f;
    f.peer.approvePairingRequests(true);
    AppStore &store = f.makeStore();
    QTRY_VERIFY(AppStoreTestAccess::setupQrSleeping(store));
    // Reaches the first poll, which the peer answers with an approval.
    QVERIFY(runUntil(f, 2s));
    QTRY_VERIFY(store.isPaired());
    QTRY_COMPARE(f.tokens.stored, std::optional<QString>("device-token-1"));
    QCOMPARE(f.defaults.string("serverURL"), f.peer.baseUrl().toString());
    // Once paired, the loop has nothing left to wait for and must have ended.
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(f.waitForSnapshot());
}

void TestAppStorePairing::loopStopsForGoodWhenPairedByCode_data()
{
    QTest::addColumn<bool>("codeFirst");
    QTest::newRow("code answered first, approved poll answered late") << true;
    QTest::newRow("poll approved first, code answered late") << false;
}

void TestAppStorePairing::loopStopsForGoodWhenPairedByCode()
{
    // Whichever answer comes first pairs the computer; the other changes
    // nothing. The peer holds the second answer until the first is applied.
    QFETCH(bool, codeFirst);
    StoreFixture f;
    Timeline timeline(f);
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    f.peer.setAcceptedTokens({"device-token-1", "qr-token"});
    f.peer.setAnswer("POST", "pair/request", cannedAnswer("ok"));
    // This approval has role "shared" and "qr-token", while the code's answer below has "room" and
    // "device-token-1". Role and stored token therefore show which of the two was applied.
    PeerAnswer approved
        = PeerAnswer::json(200,
                           QJsonDocument(QJsonObject{{"status", "approved"},
                                                     {"deviceToken", "qr-token"},
                                                     {"device", OfficePeer::defaultSnapshot().value("device")},
                                                     {"office", OfficePeer::defaultSnapshot().value("office")},
                                                     {"role", "shared"}})
                               .toJson(QJsonDocument::Compact));
    // Exactly one of the two answers is held, the one that is meant to come second.
    approved.hold = codeFirst;
    f.peer.setAnswer("GET", "pair/request/claim-x", approved);
    PeerAnswer code
        = PeerAnswer::json(200,
                           QJsonDocument(QJsonObject{{"deviceToken", "device-token-1"},
                                                     {"device", OfficePeer::defaultSnapshot().value("device")},
                                                     {"office", OfficePeer::defaultSnapshot().value("office")},
                                                     {"role", "room"}})
                               .toJson(QJsonDocument::Compact));
    code.hold = !codeFirst;
    f.peer.setAnswer("POST", "pair/redeem", code);
    AppStore &store = f.makeStore();
    // The loop now has its code and waits out the 2 s before its poll.
    QTRY_VERIFY(AppStoreTestAccess::setupQrSleeping(store));

    if (codeFirst) {
        f.clock.advance(2s);
        QTRY_COMPARE(f.peer.heldAnswerCount(), 1);
        // The loop's client for this poll; it lets go of it once the answer
        // has been dealt with.
        const QList<APIClient *> clients = store.findChildren<APIClient *>();
        // The store must have a single client at this point, or the pointer below might follow the
        // wrong one.
        QCOMPARE(clients.size(), 1);
        // The late approval changes nothing that can be seen, so the end of its client is the sign
        // that it has been handled. QPointer turns null when the object is deleted.
        const QPointer<APIClient> pollClient(clients.constFirst());
        const PairingResult byCode = QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl()));
        QVERIFY(byCode.ok());
        f.peer.releaseHeldAnswers();
        QTRY_VERIFY(pollClient.isNull());
        QCOMPARE(store.role(), DeviceRole::room);
        QTRY_COMPARE(f.tokens.stored, std::optional<QString>("device-token-1"));
    } else {
        QCoro::Task<PairingResult> byCode = store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl());
        // The redeem request must have reached the peer before the poll is let off, so that its
        // answer really is the late one.
        QTRY_COMPARE(f.peer.heldAnswerCount(), 1);
        f.clock.advance(2s);
        QTRY_VERIFY(store.isPaired());
        f.peer.releaseHeldAnswers();
        // The late code answer finds the computer already paired and is dropped, like the one in
        // pairingAnswerAfterOtherPairingIsCancelled.
        QCOMPARE(QCoro::waitFor(std::move(byCode)).status, PairingResult::Status::Cancelled);
        QCOMPARE(store.role(), DeviceRole::shared);
        QTRY_COMPARE(f.tokens.stored, std::optional<QString>("qr-token"));
    }
    QVERIFY(store.isPaired());
    // The losing answer must not have written its token, not even for a moment.
    QCOMPARE(f.tokens.saveCount, 1);
    QCOMPARE(timeline.polls.size(), 1);
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    // Ten seconds would hold five more polls at 2 s each, so a loop that was still alive would
    // show up in the counts.
    f.clock.advance(10s);
    f.settle();
    QCOMPARE(timeline.polls.size(), 1);
    QCOMPARE(timeline.codeRequests.size(), 1);
}

void TestAppStorePairing::storeGoesWithARequestInFlight_data()
{
    QTest::addColumn<bool>("poll");
    QTest::newRow("code request") << false;
    QTest::newRow("poll") << true;
}

void TestAppStorePairing::storeGoesWithARequestInFlight()
{
    // The store goes as at the application's end, after the event loop's
    // last turn: a call posted then is never delivered. The loop's frames,
    // the request's among them, end with the store (the sanitized build's
    // leak check finds any left behind), and nothing of it runs later.
    QFETCH(bool, poll);
    StoreFixture f;
    Timeline timeline(f);
    // One answer serves both rows: the held poll, or the held code request, in which case no poll
    // is ever sent.
    PeerAnswer held = cannedAnswer(poll ? "pending" : "ok");
    held.hold = true;
    f.peer.setAnswer("POST", "pair/request", poll ? cannedAnswer("ok") : held);
    f.peer.setAnswer("GET", "pair/request/claim-x", held);
    f.makeStore();
    if (poll) {
        QTRY_VERIFY(AppStoreTestAccess::setupQrSleeping(*f.store));
        f.clock.advance(2s);
    }
    QTRY_COMPARE(f.peer.heldAnswerCount(), 1);
    QVERIFY(AppStoreTestAccess::setupQrRunning(*f.store));
    // Running but not sleeping means that the loop is waiting for the network, which is the state
    // the store has to be destroyed in.
    QVERIFY(!AppStoreTestAccess::setupQrSleeping(*f.store));

    f.destroyStoreAtQuit();
    // Releasing the answer and moving the clock give anything left of the loop every occasion to
    // run. The counts below must stay as they were.
    f.peer.releaseHeldAnswers();
    f.clock.advance(10s);
    f.settle();
    QCOMPARE(timeline.codeRequests.size(), 1);
    QCOMPARE(timeline.polls.size(), poll ? 1 : 0);
}

// QImage works without a GUI application, so the tests run on a plain QCoreApplication and need no
// display.
QTEST_GUILESS_MAIN(TestAppStorePairing)
#include "tst_app_store_pairing.moc"
