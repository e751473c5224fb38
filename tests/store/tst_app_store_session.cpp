// The store's session against the loopback office service: restore, the
// generation rule, revocation, refused upgrades and unpairing.
#include "support/record_lists.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "model/json_decode.h"
#include "server/websocket_client.h"
#include "server/websocket_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

// Shown when the service ends the pairing. An unpairing asked for on this computer leaves the
// notice empty.
const QString kRevokedNotice = QStringLiteral("This computer is no longer linked. Scan the code to set it up again.");

// Checks that nothing of the pairing is left in the published state, the settings or the keychain,
// and that the store is already offering a new setup code. A failed check returns from this helper
// only: the test is marked as failed but its remaining lines still run.
void verifyReset(StoreFixture &f)
{
    AppStore &store = *f.store;
    QVERIFY(!store.isPaired());
    QVERIFY(!store.office());
    QVERIFY(!store.device());
    QVERIFY(store.members().isEmpty());
    QVERIFY(store.rooms().isEmpty());
    QVERIFY(store.signalTypes().isEmpty());
    QVERIFY(store.signalList().isEmpty());
    QCOMPARE(store.connectionState(), ConnectionState::stopped);
    QVERIFY(!AppStoreTestAccess::apiClient(store));
    // The stored role is wiped, while role() may go on showing the last one; callers check that
    // separately.
    QCOMPARE(AppStoreTestAccess::storedRole(store), QString());
    QVERIFY(!f.tokens.stored);
    QVERIFY(AppStoreTestAccess::setupQrRunning(store));
}

// A paired room computer whose socket is connected (a frame has arrived on it).
bool startConnected(StoreFixture &f)
{
    // The pairing has to be stored before the store is made, because the store restores it by
    // itself on its next turn.
    f.storePairing(DeviceRole::room);
    f.makeStore();
    // Both waits are needed before the broadcast: without an open socket there would be nothing to
    // carry the frame that turns the state to connected.
    if (!f.waitForSnapshot() || !f.waitForUpgraded())
        return false;
    f.broadcast(QStringLiteral("pong"));
    return f.waitForConnected();
}

// Just the id differs from the default office, so whatever the store does in response is due to
// the id.
QJsonObject officeWithId(const QString &id)
{
    QJsonObject office = OfficePeer::defaultSnapshot().value(QStringLiteral("office")).toObject();
    office.insert(QStringLiteral("id"), id);
    return office;
}

} // namespace

// Each test has its own fixture: a loopback peer for the HTTP requests, a peer socket for the live
// connection and a virtual clock for retries and intervals. The store works asynchronously, so
// tests wait for a positive sign first, and check that something did not happen only after
// settling or after a later step has shown up.
class TestAppStoreSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructionStartsServices_data();
    void constructionStartsServices();
    void restoresSessionFromKeychain();
    void restoredRole_data();
    void restoredRole();
    void noUsablePairingStartsSetupQr_data();
    void noUsablePairingStartsSetupQr();
    void lockedKeyringWaitsInsteadOfUnpairing();
    void keyringThatStaysLockedOffersSetupQrAndKeepsTrying();
    void restoreAfterPairingLeavesNewPairing();
    void socketSnapshotConnectsAndPublishes();
    void staleStateAnswerIsDropped();
    void messageFromReplacedSocketIsIgnored();
    void revokedByRest();
    void revokedBySocket();
    void revocationWhileUnpairedDoesNothing();
    void refusedUpgradesRefreshAtMostEveryTenSeconds();
    void revalidationInterval_data();
    void revalidationInterval();
    void unpair_data();
    void unpair();
    void socketEndsWithGoingAway_data();
    void socketEndsWithGoingAway();
    void officeChangeThenStateOfAnother_data();
    void officeChangeThenStateOfAnother();
    void crashSenderOfPastSessionCancels();
    void observersSeeConsistentState();
    void storeGoesWithAStateRequestInFlight();
};

void TestAppStoreSession::constructionStartsServices_data()
{
    QTest::addColumn<bool>("openAsWindow");
    QTest::newRow("menu bar only") << false;
    QTest::newRow("as a window") << true;
}

void TestAppStoreSession::constructionStartsServices()
{
    QFETCH(bool, openAsWindow);
    StoreFixture f;
    f.defaults.setValue(QStringLiteral("didApplyDesktopDefaultsV1"), true);
    // Written before the store is made, as the choice takes effect during its start.
    f.defaults.setValue(QStringLiteral("openAsWindow"), openAsWindow);
    AppStore &store = f.makeStore();
    // Empty published state, the crash reporter started once, button presses
    // routed to the store and the category registered.
    QVERIFY(!store.isPaired());
    // With no stored role, a computer starts out as a room computer.
    QCOMPARE(store.role(), DeviceRole::room);
    QCOMPARE(store.connectionState(), ConnectionState::stopped);
    QCOMPARE(f.fakes.crashReporter.startCount, 1);
    QVERIFY(f.notifications->hasActionHandler());
    QCOMPARE(f.center->categories().size(), 1);
    QVERIFY(f.fakes.mainWindow.shown.isEmpty()); // on the next turn
    // The setup code running shows that the queued start has taken place. Without this wait, the
    // count of 0 expected for "menu bar only" would prove nothing.
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
    QCOMPARE(f.fakes.mainWindow.shown.size(), openAsWindow ? 1 : 0);
    if (openAsWindow)
        QCOMPARE(f.fakes.mainWindow.shown.first(), &store);
}

// Follows a restored pairing from start to lost connection: token and role are read, the state is
// fetched once, the socket opens with the same token, and the crash reporter receives the
// session's sender.
void TestAppStoreSession::restoresSessionFromKeychain()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    f.socket.setDefaultUpgrade(PeerSocket::Upgrade::accept());
    AppStore &store = f.makeStore();
    QVERIFY(!store.isPaired()); // the restore runs on the next turn

    QTRY_VERIFY(store.isPaired());
    QCOMPARE(store.role(), DeviceRole::member);
    QVERIFY(f.waitForSnapshot());
    QCOMPARE(store.office()->name, QStringLiteral("Maple Street Dental"));
    QCOMPARE(store.members().size(), 2);
    QCOMPARE(store.device()->id, QStringLiteral("device-1"));

    const QList<PeerHttpRequest> state = f.requestsFor("GET", "state");
    QCOMPARE(state.size(), 1);
    QCOMPARE(state.first().authorization().value_or(QByteArray()), QByteArray("Bearer device-token-1"));

    // The socket opened with the same token; its state is published.
    QTRY_COMPARE(f.socket.attemptCount(), 1);
    QCOMPARE(f.socket.attempts().first().authorization, QByteArray("Bearer device-token-1"));
    // An accepted upgrade is not yet "connected"; a received frame makes it so. Both states are
    // allowed here, and the pong that follows settles it.
    QTRY_VERIFY(store.connectionState() == ConnectionState::connecting
                || store.connectionState() == ConnectionState::connected);
    f.broadcast(QStringLiteral("pong"));
    QVERIFY(f.waitForConnected());
    f.socket.drop();
    QTRY_COMPARE(store.connectionState(), ConnectionState::disconnected);

    // Crash reports: the session's sender is installed and the queue flushed.
    QVERIFY(f.fakes.crashReporter.sender);
    QTRY_VERIFY(f.fakes.crashReporter.calls.contains(QStringLiteral("flushQueue")));
    // One write for the whole restore, already marked as paired, so the crash context is not
    // written first as unpaired and then corrected.
    QCOMPARE(f.fakes.crashContext.writes.size(), 1);
    QVERIFY(f.fakes.crashContext.writes.first().paired);
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    // A restored pairing must not ask the service for a setup code as well.
    QCOMPARE(f.requestCount("POST", "pair/request"), 0);
}

void TestAppStoreSession::restoredRole_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<DeviceRole>("role");
    QTest::newRow("shared") << "shared" << DeviceRole::shared;
    QTest::newRow("member") << "member" << DeviceRole::member;
    QTest::newRow("room") << "room" << DeviceRole::room;
    QTest::newRow("empty") << "" << DeviceRole::room;
    // Role names are matched exactly: "Shared" with a capital is unknown and becomes room, as does
    // an empty value.
    QTest::newRow("unknown") << "Shared" << DeviceRole::room;
}

void TestAppStoreSession::restoredRole()
{
    QFETCH(QString, stored);
    QFETCH(DeviceRole, role);
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    // Replaces the role storePairing() wrote. The pairing is still restored, so a role that can't
    // be read does not cost the computer its link.
    f.defaults.setValue(QStringLiteral("deviceRole"), stored);
    AppStore &store = f.makeStore();
    QTRY_VERIFY(store.isPaired());
    QCOMPARE(store.role(), role);
}

// A pairing needs both a token and a usable address. Each row spoils at least one of them, and the
// blank and malformed addresses count as having none.
void TestAppStoreSession::noUsablePairingStartsSetupQr_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<QString>("serverURL");
    QTest::newRow("no token") << false << QString();
    QTest::newRow("no token, address") << false << QStringLiteral("https://127.0.0.1:1");
    QTest::newRow("token, no address") << true << QString();
    QTest::newRow("token, blank address") << true << QStringLiteral("   \n ");
    QTest::newRow("token, not a URL") << true << QStringLiteral("::not a url::");
}

void TestAppStoreSession::noUsablePairingStartsSetupQr()
{
    QFETCH(bool, token);
    QFETCH(QString, serverURL);
    StoreFixture f;
    if (token)
        f.tokens.stored = QStringLiteral("device-token-1");
    f.defaults.setValue(QStringLiteral("serverURL"), serverURL);
    AppStore &store = f.makeStore();
    // Waiting for the setup code request shows that the restore has given up, which gives the zero
    // state requests checked below their meaning.
    QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
    QVERIFY(!store.isPaired());
    QVERIFY(!AppStoreTestAccess::apiClient(store));
    QCOMPARE(f.requestCount("GET", "state"), 0);
    // A token without an address stays in the keychain.
    QCOMPARE(f.tokens.stored.has_value(), token);
}

// A keyring that can't be read yet is different from one without a token. Treating the two alike
// would start a new setup and throw away a good pairing each time the computer starts before its
// keyring is unlocked.
void TestAppStoreSession::lockedKeyringWaitsInsteadOfUnpairing()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    f.tokens.readsUnavailable = true;
    AppStore &store = f.makeStore();
    QTRY_VERIFY(store.keychainNotice().has_value());
    QCOMPARE(*store.keychainNotice(), QStringLiteral("Waiting for the keyring to unlock…"));
    QVERIFY(!store.isPaired());
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(AppStoreTestAccess::keychainRetrying(store));

    // Still locked a little later: still waiting, nothing paired anew.
    const int reads = f.tokens.loadCount;
    // Two seconds of virtual time bring exactly one more read, so the retry neither stalls nor
    // runs in a tight loop.
    f.clock.advance(2s);
    QTRY_COMPARE(f.tokens.loadCount, reads + 1);
    QCOMPARE(f.requestCount("POST", "pair/request"), 0);

    // Unlocked: the stored pairing comes back.
    f.tokens.readsUnavailable = false;
    // The next retry falls within another four seconds and finds the token. Nobody has to press
    // anything for the pairing to return.
    f.clock.advance(4s);
    QTRY_VERIFY(store.isPaired());
    QVERIFY(!store.keychainNotice());
    QVERIFY(f.waitForSnapshot());
    QCOMPARE(f.requestCount("POST", "pair/request"), 0);
    QVERIFY(f.tokens.stored.has_value());
}

// After two minutes of failed reads the store offers a setup code so that the computer can be
// used, but it goes on reading the keyring beside it. The old pairing is kept and wins if the
// keyring opens before a new setup is done.
void TestAppStoreSession::keyringThatStaysLockedOffersSetupQrAndKeepsTrying()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    f.tokens.readsUnavailable = true;
    AppStore &store = f.makeStore();
    QTRY_VERIFY(AppStoreTestAccess::keychainRetrying(store));
    // Two minutes of retries in virtual time (each read answers at once).
    f.clock.advance(119s);
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(f.tokens.loadCount > 5);
    // 119 s and 30 s make 149 s, past the two-minute limit whichever retry is the first to notice
    // it.
    f.clock.advance(30s);
    QVERIFY(AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(f.clock.monotonic() >= 120s);
    QVERIFY(store.keychainNotice()->startsWith(QStringLiteral("The keyring is still locked.")));
    QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
    QVERIFY(f.tokens.stored.has_value()); // never deleted

    // The keyring opens at last: the old pairing is restored and the setup
    // code withdrawn.
    f.tokens.readsUnavailable = false;
    // Retries continue beyond the limit, and one of them falls within these 30 seconds.
    f.clock.advance(30s);
    QTRY_VERIFY(store.isPaired());
    QVERIFY(!AppStoreTestAccess::setupQrRunning(store));
    QVERIFY(!store.keychainNotice());
}

// A slow keychain read races with a pairing made by hand. The stored pairing is a member's with
// "old-token", while the new one gives a room computer, so a late restore that won would show in
// the role, the generation and the token.
void TestAppStoreSession::restoreAfterPairingLeavesNewPairing()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member, "old-token");
    f.tokens.holdLoads(true);
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    AppStore &store = f.makeStore();
    // The restore must be waiting on its read before pair() starts; otherwise the two would not
    // overlap.
    QTRY_VERIFY(f.tokens.pendingLoads() == 1);
    const PairingResult paired = QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl()));
    QVERIFY(paired.ok());
    QCOMPARE(store.role(), DeviceRole::room);
    // Taken after pairing and before the old read is released. An unchanged generation means that
    // the late token started no session.
    const quint64 generation = store.publicationGeneration();
    f.tokens.releaseLoads();
    f.settle();
    QCOMPARE(store.role(), DeviceRole::room);
    QCOMPARE(store.publicationGeneration(), generation);
    QTRY_COMPARE(f.tokens.stored, std::optional<QString>("device-token-1"));
}

void TestAppStoreSession::socketSnapshotConnectsAndPublishes()
{
    // As the service does: the whole office on the socket as it opens. The
    // REST answer is held, so the socket's snapshot alone brings the state.
    StoreFixture f;
    f.socket.setSnapshotOnOpen(true);
    // This answer never comes, which rules out the REST fetch as the source of what the store
    // publishes.
    PeerAnswer held;
    held.stall = true;
    f.peer.setAnswer("GET", "state", held);
    QJsonObject office = OfficePeer::defaultSnapshot();
    office.insert("signals", QJsonArray{signalJson("s-1", "waiting", {{"note", "Bed 4"}})});
    f.peer.setSnapshot(office);
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();

    QVERIFY(f.waitForSnapshot());
    QCOMPARE(store.office()->name, QStringLiteral("Maple Street Dental"));
    QCOMPARE(ids(store.signalList()), QStringList{"s-1"});
    // The snapshot is the socket's first frame: connected without any other.
    QVERIFY(f.waitForConnected());
    QCOMPARE(f.socket.attemptCount(), 1);
    QTRY_COMPARE(f.requestCount("GET", "state"), 1); // still unanswered
}

void TestAppStoreSession::staleStateAnswerIsDropped()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    // The shared pointer keeps the old client alive across the reset, so the refresh can run to
    // its end.
    std::shared_ptr<APIClient> client = AppStoreTestAccess::apiClient(store);
    const quint64 generation = store.publicationGeneration();

    // The peer holds its answer while the pairing is reset.
    QJsonObject other = OfficePeer::defaultSnapshot();
    other.insert(QStringLiteral("members"), QJsonArray{});
    f.peer.setSnapshot(other);
    // The queued answer is used by the next state request. It lists members, unlike the peer's
    // standing snapshot, so members in the store at the end would betray the stale answer.
    f.peer.queueAnswer("GET", "state", PeerAnswer::json(200, QJsonDocument(OfficePeer::defaultSnapshot()).toJson()));
    // The setup QR code the reset asks for is held back, so that the only
    // answer to arrive is the stale one.
    PeerAnswer held;
    held.stall = true;
    f.peer.setAnswer("POST", "pair/request", held);
    // A QCoro task runs at once up to its first wait, so the request is already on its way when
    // the pairing is reset in the next step.
    QCoro::Task<> refresh = AppStoreTestAccess::refreshState(store, client, generation);
    store.resetPairing();
    // The reset moves the generation on by one; the refresh still carries the old number and has
    // its answer dropped.
    QCOMPARE(store.publicationGeneration(), generation + 1);
    // The spy starts after the reset, so the reset's own announcement is not counted.
    QSignalSpy changes(&store, &AppStore::changed);
    QCoro::waitFor(refresh); // the answer arrives now
    // Two requests, the session's own and this refresh, prove that the stale answer really was
    // fetched and then ignored.
    QCOMPARE(f.requestCount("GET", "state"), 2);
    QVERIFY(!store.isPaired());
    QVERIFY(!store.office());
    QVERIFY(store.members().isEmpty());
    QCOMPARE(changes.count(), 0);
}

// Each socket callback is bound to the session that made it. The test calls the old callbacks by
// hand after a replacement, as a late message from another thread might.
void TestAppStoreSession::messageFromReplacedSocketIsIgnored()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    QTRY_VERIFY(AppStoreTestAccess::socket(store));
    std::shared_ptr<WebSocketClient> old = AppStoreTestAccess::socket(store);
    // The handlers are copied out first so that they can still be called once the socket has been
    // replaced.
    const auto oldMessage = old->onMessage;
    const auto oldState = old->onStateChange;
    const auto oldRevoked = old->onRevoked;

    // A new session replaces the socket.
    AppStoreTestAccess::startSession(store, f.peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
    QVERIFY(AppStoreTestAccess::socket(store) != old);
    QVERIFY(f.waitForSnapshot());
    const QList<Signal> before = store.signalList();
    const ConnectionState state = store.connectionState();

    oldMessage(ServerMessage::makeSignalCreated(StoreFixture::signal(signalJson(QStringLiteral("late")))));
    // The reported state is the opposite of the current one, so a handler that still worked would
    // be seen whichever state the store is in.
    oldState(state == ConnectionState::connected ? ConnectionState::disconnected : ConnectionState::connected);
    // If this got through, a dead socket would unpair the new session.
    oldRevoked();
    f.settle();
    QCOMPARE(store.signalList(), before);
    QCOMPARE(store.connectionState(), state);
    QVERIFY(store.isPaired());

    // The same for the socket of a generation an office change ended.
    std::shared_ptr<WebSocketClient> current = AppStoreTestAccess::socket(store);
    const auto currentMessage = current->onMessage;
    DecodingError error;
    AppStoreTestAccess::handle(store,
                               ServerMessage::makeOfficeUpdated(*decodeJson<Office>(
                                   QJsonDocument(officeWithId(QStringLiteral("office-2"))).toJson(), &error)));
    // The office change replaces the socket within the call, so the handler copied before it
    // already belongs to the past.
    QVERIFY(AppStoreTestAccess::socket(store) != current);
    currentMessage(ServerMessage::makeSignalCreated(StoreFixture::signal(signalJson(QStringLiteral("late-2")))));
    QVERIFY(store.signalList().isEmpty());
}

void TestAppStoreSession::revokedByRest()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    // From here the service refuses this computer's token with its next request.
    f.peer.setAcceptedTokens({"another-token"});
    // The status change is the request that meets the refusal. The store does not report it as a
    // failed change but takes it as the end of the pairing.
    QCoro::waitFor(store.setMemberStatus(MemberStatus::busy));
    QTRY_VERIFY(!store.isPaired());
    verifyReset(f);
    QCOMPARE(store.setupQrNotice().value_or(QString()), kRevokedNotice);
    QCOMPARE(store.role(), DeviceRole::member); // the last role stays shown
    QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
    // Asking for the new setup code must not wipe the notice, or the user would see a code without
    // the reason for it.
    QVERIFY(store.setupQrNotice().has_value());
}

void TestAppStoreSession::revokedBySocket()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    // The close can be sent only on a socket that has finished its upgrade.
    QTRY_COMPARE(f.socket.upgradedCount(), 1);
    // 4001 lies in the range that WebSocket leaves to applications; the store takes it as a
    // revocation and resets, where a dropped connection just leads to "disconnected".
    f.socket.closeWith(4001);
    QTRY_VERIFY(!store.isPaired());
    verifyReset(f);
    QCOMPARE(store.setupQrNotice().value_or(QString()), kRevokedNotice);
    QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
}

// A revocation arriving with no pairing to end must not show a notice about a lost link or touch
// the keychain.
void TestAppStoreSession::revocationWhileUnpairedDoesNothing()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
    AppStoreTestAccess::handleDeviceRevoked(store);
    QVERIFY(!store.setupQrNotice());
    QCOMPARE(f.tokens.deleteCount, 0);
}

void TestAppStoreSession::refusedUpgradesRefreshAtMostEveryTenSeconds()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    // The socket is refused while REST still accepts the token. The store therefore can't tell
    // whether it was revoked, and asks for the state to find out.
    f.socket.setDefaultUpgrade(PeerSocket::Upgrade::refuse(401));
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    QTRY_COMPARE(f.socket.attemptCount(), 1);
    // The socket keeps retrying with its back-off (about 1, 2 and 4 s): let
    // virtual time run in small steps, each with its network round trip.
    // Virtual time moves only while the socket waits to reconnect, so a slow
    // round trip cannot let the clock run ahead of the network.
    auto waiting = [&] {
        // Disconnected alone is not enough: the last attempt must also have its 401, or the clock
        // could move on while that answer is still under way.
        return store.connectionState() == ConnectionState::disconnected && f.socket.attemptCount() > 0
            && f.socket.attempts().last().answeredStatus == 401;
    };
    // At most 60 steps of 250 ms, or 15 s of virtual time, so a socket that stops retrying fails
    // the count below instead of hanging the test.
    for (int i = 0; i < 60 && f.socket.attemptCount() < 3; ++i) {
        QTRY_VERIFY(waiting() || f.socket.attemptCount() >= 3);
        f.clock.advance(250ms);
    }
    QCOMPARE(f.socket.attemptCount(), 3);
    // Keeps the premise honest: three refusals must fall within ten seconds for the single refresh
    // to mean anything.
    QVERIFY(f.socket.attempts().last().at - f.socket.attempts().first().at < 10s);
    f.settle();
    QTRY_COMPARE(f.requestCount("GET", "state"), 2); // the session's fetch and one refresh
    // Settling once more gives a surplus request time to arrive before the count is checked again.
    f.settle();
    QCOMPARE(f.requestCount("GET", "state"), 2);
    // A refusal more than 10 s after the first refresh refreshes again.
    for (int i = 0; i < 200 && f.socket.attempts().last().at - f.socket.attempts().first().at <= 10s; ++i) {
        QTRY_VERIFY(waiting());
        f.clock.advance(250ms);
    }
    QTRY_COMPARE(f.requestCount("GET", "state"), 3);
    // Refused upgrades alone never unpair the computer here; the state request succeeded, so the
    // link stands.
    QVERIFY(store.isPaired());
}

// The gap must be longer than ten seconds: at exactly 10000 ms the second refusal is still
// swallowed, at 11000 ms it refreshes again.
void TestAppStoreSession::revalidationInterval_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("9 s apart") << 9000 << 1;
    QTest::newRow("exactly 10 s apart") << 10000 << 1;
    QTest::newRow("11 s apart") << 11000 << 2;
}

// Calls the handler directly, which fixes the gap to the millisecond without the socket's own
// back-off.
void TestAppStoreSession::revalidationInterval()
{
    QFETCH(int, gapMs);
    QFETCH(int, refreshes);
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    const int before = f.requestCount("GET", "state");
    AppStoreTestAccess::revalidateAfterUnauthorizedUpgrade(store);
    QTRY_COMPARE(f.requestCount("GET", "state"), before + 1);
    f.clock.advance(std::chrono::milliseconds(gapMs));
    AppStoreTestAccess::revalidateAfterUnauthorizedUpgrade(store);
    QTRY_COMPARE(f.requestCount("GET", "state"), before + refreshes);
    // With one expected refresh the wait above passes at once, so the count is repeated after
    // settling to catch a late second request.
    f.settle();
    QCOMPARE(f.requestCount("GET", "state"), before + refreshes);
}

// A 401 counts as success, since the service no longer knows this computer and nothing is left to
// undo there. After a 500 the service may still hold the pairing, so the store keeps its side too.
void TestAppStoreSession::unpair_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reset");
    QTest::newRow("204") << 204 << true;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("500") << 500 << false;
}

void TestAppStoreSession::unpair()
{
    QFETCH(int, status);
    QFETCH(bool, reset);
    StoreFixture f;
    f.storePairing(DeviceRole::shared);
    // Switched on beforehand, so that the reset has something to switch off.
    f.defaults.setValue(QStringLiteral("beaconEnabled"), true);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    f.peer.setAnswer(
        "DELETE", "devices/me",
        status == 204 ? PeerAnswer::empty(204)
                      : PeerAnswer::json(status, status == 401 ? R"({"error":"unauthorized"})" : "<html>oops</html>"));
    store.unpair();
    QTRY_COMPARE(f.requestCount("DELETE", "devices/me"), 1);
    if (reset) {
        QTRY_VERIFY(!store.isPaired());
        verifyReset(f);
        // No revocation notice, not even after a 401, because the user asked for this.
        QVERIFY(!store.setupQrNotice());
        QVERIFY(!store.lastError());
        QCOMPARE(store.role(), DeviceRole::shared);
        // The address survives the reset, so the new setup code is requested from the same
        // service.
        QCOMPARE(AppStoreTestAccess::serverURLString(store), f.peer.baseUrl().toString());
        QVERIFY(!f.defaults.boolean(QStringLiteral("beaconEnabled"), true));
        QVERIFY(!f.fakes.crashReporter.sender);
        QTRY_COMPARE(f.requestCount("POST", "pair/request"), 1);
    } else {
        QTRY_VERIFY(store.lastError().has_value());
        // The body is HTML and carries no error code, so the message falls back to one built from
        // the status: 500 gives "http_500".
        QCOMPARE(*store.lastError(), QStringLiteral("Server error (500): http_500"));
        QVERIFY(store.isPaired());
        QVERIFY(store.office());
        QVERIFY(f.tokens.stored.has_value());
    }
}

// The crash reporter may hold on to a sender for longer than its session lasts. The copied sender
// is tried in three situations: during its session, across a change of session, and with no
// pairing at all.
void TestAppStoreSession::crashSenderOfPastSessionCancels()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    CrashReportSender sender = f.fakes.crashReporter.sender;
    QVERIFY(sender);
    f.peer.setAnswer("POST", "crash-reports", PeerAnswer::json(200, R"({"accepted":1})"));
    QCOMPARE(QCoro::waitFor(sender({"{}"})).status, CrashUploadResult::Status::Accepted);

    // The upload starts at once and is still waiting for its answer when the next call replaces
    // the session. It ends as cancelled, although the peer would have accepted it.
    QCoro::Task<CrashUploadResult> upload = sender({"{}"});
    AppStoreTestAccess::startSession(store, f.peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
    QCOMPARE(QCoro::waitFor(std::move(upload)).status, CrashUploadResult::Status::Cancelled);
    store.resetPairing();
    // With no pairing the sender reports that it isn't connected, which differs from an upload
    // that was cut off.
    QCOMPARE(QCoro::waitFor(sender({"{}"})).status, CrashUploadResult::Status::NotConnected);
}

void TestAppStoreSession::observersSeeConsistentState()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    // Whenever any field is announced, the others already agree with it.
    int checks = 0;
    bool consistent = true;
    // The handler runs inside the emission, so it sees the store exactly as an observer would at
    // that moment. It fails if a field is announced before the others have been cleared.
    QObject::connect(&store, &AppStore::isPairedChanged, &store, [&] {
        ++checks;
        consistent = consistent && !store.isPaired() && !store.office() && store.signalList().isEmpty()
            && store.connectionState() == ConnectionState::stopped && !AppStoreTestAccess::apiClient(store);
    });
    QSignalSpy changed(&store, &AppStore::changed);
    store.resetPairing();
    QCOMPARE(checks, 1);
    QVERIFY(consistent);
    // One reset gives one `changed`, however many fields it clears.
    QCOMPARE(changed.count(), 1);
}

// Whatever ends a session, its socket leaves with a going-away close frame
// before the connection ends.
void TestAppStoreSession::socketEndsWithGoingAway_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("unpair") << QStringLiteral("unpair");
    QTest::newRow("reset") << QStringLiteral("reset");
    QTest::newRow("office change") << QStringLiteral("office change");
}

void TestAppStoreSession::socketEndsWithGoingAway()
{
    QFETCH(QString, how);
    StoreFixture f;
    QVERIFY(startConnected(f));
    AppStore &store = *f.store;
    // Unpairing first asks the service and resets on its answer, the reset acts at once, and the
    // office change keeps the pairing but reopens the socket. All three must close the old socket
    // in the same way.
    if (how == QLatin1String("unpair")) {
        store.unpair();
    } else if (how == QLatin1String("reset")) {
        store.resetPairing();
    } else {
        const QJsonObject office = officeWithId(QStringLiteral("office-2"));
        DecodingError error;
        AppStoreTestAccess::handle(
            store, ServerMessage::makeOfficeUpdated(*decodeJson<Office>(QJsonDocument(office).toJson(), &error)));
    }
    QTRY_VERIFY(!f.socket.closeCodes().isEmpty());
    QCOMPARE(f.socket.closeCodes().first(), int(ws::closeGoingAway));
    // Catches a connection that simply ended, which the list of close codes would not show.
    QCOMPARE(f.socket.endedWithoutCloseCount(), 0);
}

void TestAppStoreSession::officeChangeThenStateOfAnother_data()
{
    QTest::addColumn<bool>("answerRead"); // the second socket read its 101 before it was stopped
    QTest::newRow("stopped before the upgrade answer is read") << false;
    QTest::newRow("stopped after the upgrade answer is read") << true;
}

// "office.updated" names a second office, and the state fetched for it names
// a third: the socket is reopened for each change, and each socket the store
// stops ends with 1001, also the one stopped while its upgrade was still
// being answered.
void TestAppStoreSession::officeChangeThenStateOfAnother()
{
    // Three sockets in turn: the first is open, the second stalls in its upgrade for office-2, and
    // the third opens for office-3. The flag decides whether the second has read its upgrade
    // answer by the time it is stopped.
    QFETCH(bool, answerRead);
    StoreFixture f;
    QVERIFY(startConnected(f));
    AppStore &store = *f.store;

    QJsonObject third = OfficePeer::defaultSnapshot();
    third.insert(QStringLiteral("office"), officeWithId(QStringLiteral("office-3")));
    f.peer.setSnapshot(third);
    PeerAnswer held = PeerAnswer::json(200, QJsonDocument(third).toJson());
    // Holding the state answer keeps the store on office-2 until the second socket has reached the
    // point the row asks for.
    held.hold = true;
    f.peer.queueAnswer("GET", "state", held);
    f.socket.queueUpgrade(PeerSocket::Upgrade::stall());

    f.broadcast(QStringLiteral("office.updated"), officeWithId(QStringLiteral("office-2")));
    QTRY_COMPARE(f.socket.stalledCount(), 1);
    QTRY_COMPARE(f.peer.heldAnswerCount(), 1);
    // The office in the message is taken over at once, before the state fetched for it has
    // arrived.
    QCOMPARE(store.office()->id, QStringLiteral("office-2"));
    std::shared_ptr<WebSocketClient> second = AppStoreTestAccess::socket(store);
    QVERIFY(second);
    if (answerRead) {
        f.socket.answerStalled(PeerSocket::Upgrade::accept());
        // Waits until the client itself counts the link as open; an answer that was sent but not
        // yet read would be the other row.
        QTRY_COMPARE(clientLinks(*second).open, 1);
    }
    // The answer names office-3, and with it the store stops the second socket and opens the
    // third.
    f.peer.releaseHeldAnswers();
    QTRY_COMPARE(store.office()->id, QStringLiteral("office-3"));
    QVERIFY(AppStoreTestAccess::socket(store) != second);
    QVERIFY(settleClient(*second)); // its stop has been handled on its own thread
    second.reset(); // from now on only the store keeps it
    if (!answerRead) {
        // The second socket is stopped while its upgrade is still unanswered. Accepting it now
        // checks that the stopped client still finishes the handshake and says goodbye instead of
        // just cutting the connection.
        QCOMPARE(f.socket.stalledCount(), 1);
        f.socket.answerStalled(PeerSocket::Upgrade::accept());
    }

    // Two closes are expected, from the first and the second socket; the third stays open.
    QTRY_COMPARE(f.socket.closeCodes().size(), 2);
    QCOMPARE(f.socket.closeCodes(), (QList<int>{ws::closeGoingAway, ws::closeGoingAway}));
    QCOMPARE(f.socket.endedWithoutCloseCount(), 0);
    // One socket per office, and one fetch of the state per office change
    // the socket reported (the third office's state came by that fetch).
    QTRY_COMPARE(f.socket.openCount(), 1);
    QVERIFY(settleClient(*AppStoreTestAccess::socket(store)));
    f.settle();
    QCOMPARE(f.socket.attemptCount(), 3);
    QCOMPARE(f.socket.upgradedCount(), 3);
    // One fetch for the session's start and one for office-2. The change to office-3 came with
    // that second answer, so fetching again would ask for what the store already has.
    QCOMPARE(f.requestCount("GET", "state"), 2);
    QCOMPARE(store.office()->id, QStringLiteral("office-3"));
}

void TestAppStoreSession::storeGoesWithAStateRequestInFlight()
{
    // As the setup-QR loop's requests: the session's frames waiting on an
    // answer end with a store that goes after the event loop's last turn
    // (the sanitized build's leak check finds any left behind).
    StoreFixture f;
    PeerAnswer held = PeerAnswer::json(200, QJsonDocument(OfficePeer::defaultSnapshot()).toJson());
    held.hold = true;
    f.peer.setAnswer("GET", "state", held);
    f.storePairing(DeviceRole::room);
    f.makeStore();
    // The request must have reached the peer, or the store would go with nothing in flight.
    QTRY_COMPARE(f.peer.heldAnswerCount(), 1);
    QVERIFY(!f.store->hasAuthenticatedSnapshot());

    f.destroyStoreAtQuit();
    // The answer is let go after the store has gone, so there is no longer a session to receive
    // it.
    f.peer.releaseHeldAnswers();
    f.settle();
    // The count stays at one: neither the end of the store nor the late answer leads to another
    // request.
    QCOMPARE(f.requestCount("GET", "state"), 1);
}

QTEST_GUILESS_MAIN(TestAppStoreSession)
#include "tst_app_store_session.moc"
