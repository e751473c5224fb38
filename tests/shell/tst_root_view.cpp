#include "shell_test_env.h"

#include "crash/crash_reporter.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "shell/root_view.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "update/desktop_update_service.h"
#include "views/appearance.h"
#include "views/pairing_view.h"
#include "views/plain_buttons.h"

using namespace qbk;
using namespace qbk::test;

Q_DECLARE_METATYPE(qbk::DeviceRole)
Q_DECLARE_METATYPE(qbk::PanelRoute)

// The panel's routing table, the panel's header,
// footer and gear, and the screen tags it gives the crash reporter.
class TestRootView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void routing_data();
    void routing();
    void unpairedShowsPairingWithoutHeader();
    void pairedRoleSwapsContentAndTags_data();
    void pairedRoleSwapsContentAndTags();
    void gearFollowsUnseenUpdate();
};

void TestRootView::initTestCase()
{
    useScratchDataHome("root-view");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestRootView::routing_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<PanelRoute>("panel");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("footer");
    QTest::newRow("unpaired, room stored") << false << DeviceRole::room << PanelRoute::pairing << false << true;
    QTest::newRow("unpaired, member stored") << false << DeviceRole::member << PanelRoute::pairing << false << true;
    QTest::newRow("unpaired, shared stored") << false << DeviceRole::shared << PanelRoute::pairing << false << true;
    QTest::newRow("room") << true << DeviceRole::room << PanelRoute::room << true << false;
    QTest::newRow("member") << true << DeviceRole::member << PanelRoute::member << true << true;
    QTest::newRow("shared") << true << DeviceRole::shared << PanelRoute::shared << true << false;
}

void TestRootView::routing()
{
    QFETCH(bool, paired);
    QFETCH(DeviceRole, role);
    QFETCH(PanelRoute, panel);
    QFETCH(bool, header);
    QFETCH(bool, footer);
    QCOMPARE(RootView::route(paired, role), panel);
    QCOMPARE(RootView::showsHeader(paired), header);
    QCOMPARE(RootView::showsFooter(paired, role), footer);
}

void TestRootView::unpairedShowsPairingWithoutHeader()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    MemoryUserDefaults defaults;
    ManualClock clock;
    CrashReporter crash({&defaults, &clock, [](bool) {}});
    RootView view(&store, &crash, nullptr);
    view.resize(380, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.currentRoute(), PanelRoute::pairing);
    QVERIFY(qobject_cast<PairingView *>(view.modeContent()));
    QVERIFY(!view.header()->isVisible());
    QVERIFY(view.footer()->isVisible());
    QVERIFY(view.settingsButton()->isVisible());
    // The gear sits in the top-right corner, over everything else.
    // (its 30-point tile; the button reaches 2 points further for the dot)
    QCOMPARE(view.settingsButton()->geometry().left() + 30, 380 - 8);
    QCOMPARE(crash.currentScreen(), QStringLiteral("pairing"));

    int opened = 0;
    view.setOpenSettings([&] { ++opened; });
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton, {}, QPoint(15, 17));
    QCOMPARE(opened, 1);
}

void TestRootView::pairedRoleSwapsContentAndTags_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<PanelRoute>("route");
    QTest::addColumn<bool>("footer");
    QTest::newRow("room") << DeviceRole::room << PanelRoute::room << false;
    QTest::newRow("member") << DeviceRole::member << PanelRoute::member << true;
    QTest::newRow("shared") << DeviceRole::shared << PanelRoute::shared << false;
}

void TestRootView::pairedRoleSwapsContentAndTags()
{
    QFETCH(DeviceRole, role);
    QFETCH(PanelRoute, route);
    QFETCH(bool, footer);
    StoreFixture f;
    // The restore runs on the next turn: the panel opens unpaired and
    // pairs while it is shown.
    f.storePairing(role);
    AppStore &store = f.makeStore();
    MemoryUserDefaults defaults;
    ManualClock clock;
    CrashReporter crash({&defaults, &clock, [](bool) {}});
    RootView view(&store, &crash, nullptr);
    QList<DeviceRole> built;
    view.setRoleFactory([&](AppStore *, DeviceRole r, QWidget *parent) {
        built.append(r);
        auto *w = new QWidget(parent);
        w->setObjectName(QStringLiteral("role"));
        return w;
    });
    QCOMPARE(view.currentRoute(), PanelRoute::pairing);
    view.resize(380, 560);
    view.show();

    // Pairing while the panel is open reports "queue" at once.
    QVERIFY(f.waitForSnapshot());
    AppStoreTestAccess::setRole(store, role);
    QTRY_COMPARE(view.currentRoute(), route);
    QCOMPARE(view.modeContent()->objectName(), QStringLiteral("role"));
    QCOMPARE(built.last(), role);
    QVERIFY(view.header()->isVisible());
    QCOMPARE(view.footer()->isVisible(), footer);
    QCOMPARE(crash.currentScreen(), QStringLiteral("queue"));

    // Unpairing reports "pairing" at once and brings the pairing screen back.
    store.resetPairing();
    QCOMPARE(view.currentRoute(), PanelRoute::pairing);
    QVERIFY(qobject_cast<PairingView *>(view.modeContent()));
    QCOMPARE(crash.currentScreen(), QStringLiteral("pairing"));
    QVERIFY(!view.header()->isVisible());
}

void TestRootView::gearFollowsUnseenUpdate()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    MemoryUserDefaults defaults;
    ManualClock clock;
    DesktopUpdateService::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.bundleVersion = QStringLiteral("10");
    env.managedBySystem = [] { return false; };
    UpdateSettings settings;
    settings.allowedHost = QStringLiteral("updates.example.test");
    env.settings = settings;
    DesktopUpdateService updates(env);
    RootView view(&store, nullptr, &updates);
    QCOMPARE(view.settingsButton()->toolTip(), QStringLiteral("Settings"));
    QCOMPARE(view.settingsButton()->accessibleName(), QStringLiteral("Settings"));
    QVERIFY(!view.settingsButton()->property("showsUpdateDot").toBool());

    DesktopRelease release;
    DesktopRelease::Mac mac;
    mac.build = 11;
    mac.version = QStringLiteral("1.1");
    mac.urlText = QStringLiteral("https://updates.example.test/q.dmg");
    mac.url = QUrl(mac.urlText);
    mac.sha256 = QString(64, QLatin1Char('a'));
    release.macos = mac;
    updates.apply(release);
    QVERIFY(updates.hasUnseenUpdate());
    QCOMPARE(view.settingsButton()->toolTip(), QStringLiteral("Settings (update available)"));
    QCOMPARE(view.settingsButton()->accessibleName(), QStringLiteral("Settings, update available"));
    QVERIFY(view.settingsButton()->property("showsUpdateDot").toBool());
    updates.markUpdateSeen();
    QCOMPARE(view.settingsButton()->toolTip(), QStringLiteral("Settings"));
    QVERIFY(!view.settingsButton()->property("showsUpdateDot").toBool());
}

QTEST_MAIN(TestRootView)
#include "tst_root_view.moc"
