/*
 * Follows a release announcement from the office peer through the store and the bridge to a real
 * update service. One test sends it as a live broadcast after the first snapshot, the other puts
 * it into that snapshot. Both then read the result from the service, not from the store. The
 * pairing, and the snapshot where a test changes it, must be in place before make() builds the
 * store.
 */
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "store/desktop_update_bridge.h"
#include "update/desktop_update_service.h"

#include <QJsonObject>

using namespace qbk;
using namespace qbk::test;
using State = DesktopUpdateService::State;

namespace {

const QString kDigest = QString(64, u'b');

// Just the macOS entry carries build, url and sha256; the Windows entry has a version alone. The
// service state is later compared with version 3.0, this url and kDigest.
QJsonObject releaseJson(qint64 build, const QString &url)
{
    return QJsonObject{{"macos", QJsonObject{{"version", "3.0"}, {"build", build}, {"url", url}, {"sha256", kDigest}}},
                       {"windows", QJsonObject{{"version", "3.0"}}}};
}

// The store of a StoreFixture, wired to a real update service.
struct UpdateStoreFixture {
    StoreFixture f;
    std::unique_ptr<DesktopUpdateService> service;
    // Holds a raw pointer to the service, so it is declared after it and destroyed before it.
    std::unique_ptr<DesktopUpdateBridge> bridge;

    QString imageURL() const { return f.peer.localhostBaseUrl().toString() + QStringLiteral("/api/v1/updates/q.dmg"); }

    AppStore &make()
    {
        UpdateSettings settings;
        // The host must match the one in imageURL(); that is why the announcement from example.org
        // is dropped.
        settings.allowedHost = QStringLiteral("localhost");
        DesktopUpdateService::Environment env;
        env.clock = &f.clock;
        env.defaults = &f.defaults;
        env.settings = settings;
        // Lower than the announced builds 58 and 61, so both count as newer.
        env.bundleVersion = QStringLiteral("57");
        env.managedBySystem = [] { return false; };
        service = std::make_unique<DesktopUpdateService>(std::move(env));
        bridge = std::make_unique<DesktopUpdateBridge>(service.get());
        AppStoreCollaborators c = f.collaborators();
        c.services.updates = bridge.get();
        f.store = std::make_unique<AppStore>(c);
        return *f.store;
    }
};

} // namespace

class TestUpdateStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void liveReleaseOffersTheUpdate();
    void snapshotReleaseOffersTheUpdate();
};

void TestUpdateStore::liveReleaseOffersTheUpdate()
{
    UpdateStoreFixture u;
    u.f.storePairing(DeviceRole::room);
    u.make();
    QVERIFY(u.f.waitForSnapshot());
    QVERIFY(u.f.waitForUpgraded());
    QCOMPARE(u.service->state(), State::of(State::Kind::idle));

    u.f.broadcast(QStringLiteral("desktop.release"), QJsonObject{{"desktopRelease", releaseJson(58, u.imageURL())}});
    QVERIFY(QTest::qWaitFor([&] { return u.service->state().kind == State::Kind::available; }, 10000));
    QCOMPARE(u.service->state(), State::available(u"3.0"_qs, QUrl(u.imageURL()), kDigest));
    QVERIFY(u.service->hasUnseenUpdate());

    // An announcement of another host, through the same road, changes nothing.
    u.service->markUpdateSeen();
    // Build 59 is newer than 58, so the build number gives no reason to refuse it; the host does.
    // Marking the update as seen first lets the last check catch a new offer.
    u.f.broadcast(QStringLiteral("desktop.release"),
                  QJsonObject{{"desktopRelease", releaseJson(59, u"https://example.org/q.dmg"_qs)}});
    u.f.broadcast(QStringLiteral("pong"));
    u.f.settle();
    QCOMPARE(u.service->availableBuild(), qint64(58));
    QVERIFY(!u.service->hasUnseenUpdate());
}

void TestUpdateStore::snapshotReleaseOffersTheUpdate()
{
    UpdateStoreFixture u;
    QJsonObject snapshot = OfficePeer::defaultSnapshot();
    snapshot.insert("desktopRelease", releaseJson(61, u.imageURL()));
    // Set before make(), so the first snapshot already holds the release and no broadcast is
    // needed.
    u.f.peer.setSnapshot(snapshot);
    u.f.storePairing(DeviceRole::room);
    u.make();
    QVERIFY(u.f.waitForSnapshot());
    QCOMPARE(u.service->state(), State::available(u"3.0"_qs, QUrl(u.imageURL()), kDigest));
    QCOMPARE(u.service->availableBuild(), qint64(61));
    QVERIFY(u.service->hasUnseenUpdate());
}

QTEST_GUILESS_MAIN(TestUpdateStore)
#include "tst_update_store.moc"
