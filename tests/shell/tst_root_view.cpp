#include "shell_test_env.h"

#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_reporter.h"
#include "crash/crash_store.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "shell/consent_sheet.h"
#include "shell/crash_screen_notes.h"
#include "shell/root_view.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "shell/window_root_view.h"
#include "shell/window_sidebar.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "update/desktop_update_service.h"
#include "views/appearance.h"
#include "views/compose_view.h"
#include "views/crash_consent_view.h"
#include "views/pairing_view.h"
#include "views/plain_buttons.h"
#include "views/text_label.h"

#include <QFile>

using namespace qbk;
using namespace qbk::test;

Q_DECLARE_METATYPE(qbk::DeviceRole)
Q_DECLARE_METATYPE(qbk::PanelRoute)
Q_DECLARE_METATYPE(qbk::WindowRoute)

// The panel's routing table, the panel's header, footer and gear, the
// screen tags it gives the crash reporter, the crash-consent sheet over the
// panel and over the main window, and the screens' tags reaching the crash
// reporter.
class TestRootView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void routing_data();
    void routing();
    void unpairedShowsPairingWithoutHeader();
    void pairedRoleSwapsContentAndTags_data();
    void pairedRoleSwapsContentAndTags();
    void gearFollowsUnseenUpdate();
    void consentSheet_data();
    void consentSheet();
    void consentSheetCoversTheRoutes();
    void trayPanelGrowsForTheSheet();
    void windowConsentSheet_data();
    void windowConsentSheet();
    void windowConsentSheetCoversTheRoutes();
    void screenNotesReachTheCrashReporter();
    void keychainNotice();
};

namespace {
// Whether the consent file of the scratch crash folder exists.
bool consentFileExists()
{
    return QFile::exists(CrashStore::directoryPath() + QLatin1Char('/') + CrashStore::kConsentFile);
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Answers the sheet as a user would: "send" and "not now" click the buttons,
// "return" and "escape" press the key where the keyboard focus is.
void answerSheet(ConsentSheet *sheet, const QString &answer)
{
    CrashConsentView *consent = sheet->consentView();
    QWidget *focus = sheet->window()->focusWidget();
    if (!focus || !sheet->isAncestorOf(focus))
        focus = consent;
    if (answer == "send")
        QTest::mouseClick(consent->sendButton(), Qt::LeftButton);
    else if (answer == "return")
        QTest::keyClick(focus, Qt::Key_Return);
    else if (answer == "not now")
        QTest::mouseClick(consent->notNowButton(), Qt::LeftButton);
    else
        QTest::keyClick(focus, Qt::Key_Escape);
}

// A crash reporter of the test's own, with a crash of the last run waiting
// in its consent file; offer() starts it, which offers that crash.
struct OfferingReporter {
    MemoryUserDefaults defaults;
    ManualClock clock;
    CrashReporter reporter{{&defaults, &clock, [](bool) {}}};
    PendingCrash crash = fixtureCrash();

    OfferingReporter() { QVERIFY(CrashStore::saveAwaitingConsent(crash)); }
    bool offer()
    {
        reporter.start();
        return reporter.awaitingConsent().has_value();
    }
};
} // namespace

void TestRootView::initTestCase()
{
    useScratchDataHome("root-view");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestRootView::init()
{
    CrashStore::deleteConsentFile();
    CrashStore::clearQueue();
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

void TestRootView::consentSheet_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("offeredBeforeView"); // the crash of the last run waits at launch
    QTest::addColumn<bool>("queued");
    QTest::newRow("Send report") << "send" << true << true;
    QTest::newRow("Return sends") << "return" << true << true;
    QTest::newRow("Not now") << "not now" << true << false;
    QTest::newRow("Escape dismisses: declined") << "escape" << true << false;
    QTest::newRow("offered after the view was built, Not now") << "not now" << false << false;
    QTest::newRow("offered after the view was built, Send report") << "send" << false << true;
}

void TestRootView::consentSheet()
{
    QFETCH(QString, answer);
    QFETCH(bool, offeredBeforeView);
    QFETCH(bool, queued);
    StoreFixture f;
    AppStore &store = f.makeStore();
    OfferingReporter offering;
    CrashReporter &reporter = offering.reporter;
    const PendingCrash &crash = offering.crash;
    if (offeredBeforeView)
        QVERIFY(offering.offer());
    RootView view(&store, &reporter, nullptr);
    view.resize(380, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (!offeredBeforeView) {
        QVERIFY(!view.consentSheet());
        QVERIFY(offering.offer());
    }
    QPointer<ConsentSheet> sheet = view.consentSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    CrashConsentView *consent = sheet->consentView();
    QCOMPARE(consent->crash().id, crash.id);
    QVERIFY(!consent->showDetail());
    // The sheet covers the panel, which takes no input meanwhile and is at
    // least as large as the sheet.
    QCOMPARE(sheet->geometry(), view.rect());
    QVERIFY(view.width() >= 460 + 2);
    QVERIFY(!view.modeContent()->isEnabled());
    QVERIFY(!view.settingsButton()->isEnabled());
    QVERIFY(!view.footer()->isEnabled());
    QTRY_VERIFY(consent->hasFocus() || consent->isAncestorOf(QApplication::focusWidget()));

    answerSheet(sheet, answer);

    QVERIFY(!reporter.awaitingConsent());
    QVERIFY(!view.consentSheet());
    QVERIFY(!consentFileExists());
    QCOMPARE(CrashStore::isQueued(crash.id), queued);
    // The sheet goes once its button's action has returned.
    flushDeletes();
    QVERIFY(!sheet);
    QVERIFY(view.modeContent()->isEnabled());
    QVERIFY(view.settingsButton()->isEnabled());
    QCOMPARE(view.minimumSize(), QSize(0, 0));
    // The panel stays open: the sheet took the Escape.
    QVERIFY(view.isVisible());
}

void TestRootView::consentSheetCoversTheRoutes()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    OfferingReporter offering;
    QVERIFY(offering.offer());
    RootView view(&store, &offering.reporter, nullptr);
    view.setRoleFactory([](AppStore *, DeviceRole, QWidget *parent) { return new QWidget(parent); });
    view.show();
    QVERIFY(!view.modeContent()->isEnabled());
    // Showing the document makes the sheet taller, and the panel with it.
    ConsentSheet *sheet = view.consentSheet();
    const int collapsed = view.minimumSize().height();
    sheet->consentView()->setShowDetail(true);
    QTRY_VERIFY(view.minimumSize().height() > collapsed);
    QCOMPARE(view.minimumSize(), sheet->minimumSizeHint());
    QVERIFY(view.height() >= view.minimumSize().height());
    // A role screen made under the sheet takes no input either, and the
    // sheet stays on top of it and of the gear.
    QVERIFY(f.waitForSnapshot());
    AppStoreTestAccess::setRole(store, DeviceRole::member);
    QTRY_COMPARE(view.currentRoute(), PanelRoute::member);
    QVERIFY(!view.modeContent()->isEnabled());
    QVERIFY(!view.header()->isEnabled());
    QCOMPARE(view.children().last(), view.consentSheet());
    // A second answer finds nothing left to do.
    view.declineConsent();
    QVERIFY(!view.consentSheet());
    view.declineConsent();
    QVERIFY(view.modeContent()->isEnabled());
    QVERIFY(!consentFileExists());
}

void TestRootView::trayPanelGrowsForTheSheet()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    OfferingReporter offering;
    QVERIFY(offering.offer());
    TrayPanel panel(&store, &offering.reporter, nullptr);
    panel.popUp(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QSize sheet = panel.rootView()->consentSheet()->minimumSizeHint();
    QVERIFY(sheet.width() > TrayPanel::panelSize.width());
    QTRY_COMPARE(panel.width(), sheet.width());
    QVERIFY(panel.height() >= sheet.height());
    QVERIFY(panel.rootView()->consentSheet()->consentView()->isVisible());
    panel.rootView()->declineConsent();
    // Back to the width of the panel and the height of the pairing screen.
    QTRY_COMPARE(panel.width(), TrayPanel::panelSize.width());
    QTRY_COMPARE(panel.size(), TrayPanel::contentSize(panel.rootView()));
}

void TestRootView::windowConsentSheet_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("answerInWindow");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("queued");
    QTest::newRow("no tray: Send report") << false << true << "send" << true;
    QTest::newRow("no tray: Return sends") << false << true << "return" << true;
    QTest::newRow("no tray: Not now") << false << true << "not now" << false;
    QTest::newRow("no tray: Escape declines") << false << true << "escape" << false;
    QTest::newRow("both shown: sent in the window") << true << true << "send" << true;
    QTest::newRow("both shown: Not now in the window") << true << true << "not now" << false;
    QTest::newRow("both shown: sent in the panel") << true << false << "send" << true;
    QTest::newRow("both shown: Escape in the panel") << true << false << "escape" << false;
}

void TestRootView::windowConsentSheet()
{
    QFETCH(bool, tray);
    QFETCH(bool, answerInWindow);
    QFETCH(QString, answer);
    QFETCH(bool, queued);
    StoreFixture f;
    AppStore &store = f.makeStore();
    OfferingReporter offering;
    CrashReporter &reporter = offering.reporter;
    QVERIFY(offering.offer());
    // The tray decides: without one the main window opens at start and the
    // panel never shows; with one, the user opened both.
    MainWindowPresenter main(
        [&](AppStore *s, QWidget *parent) -> QWidget * { return new WindowRootView(s, &reporter, parent); });
    TrayController::Options options;
    options.clock = &offering.clock;
    options.trayAvailable = [tray] { return tray; };
    options.openMain = [&] { main.show(&store); };
    TrayController controller(&store, &reporter, nullptr, options);
    if (tray) {
        main.show(&store);
        controller.togglePanel();
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel()));
    }
    QTRY_VERIFY(main.isShown());
    QVERIFY(QTest::qWaitForWindowExposed(main.window()));
    QCOMPARE(controller.panel()->isVisible(), tray);
    auto *window = main.window()->findChild<WindowRootView *>();
    QVERIFY(window);
    RootView *panel = controller.panel()->rootView();

    QPointer<ConsentSheet> windowSheet = window->consentSheet();
    QVERIFY(windowSheet);
    QVERIFY(windowSheet->isVisible());
    QCOMPARE(windowSheet->consentView()->crash().id, offering.crash.id);
    QVERIFY(!windowSheet->consentView()->showDetail());
    // The sheet covers the window's content, which takes no input meanwhile.
    QCOMPARE(windowSheet->geometry(), window->rect());
    QVERIFY(!window->content()->isEnabled());
    QCOMPARE(window->minimumSize(), WindowRootView::kMinimumSize.expandedTo(windowSheet->minimumSizeHint()));
    if (!tray)
        QTRY_VERIFY(windowSheet->isAncestorOf(QApplication::focusWidget()));
    // The panel offers the same crash, shown or not.
    QPointer<ConsentSheet> panelSheet = panel->consentSheet();
    QVERIFY(panelSheet);
    QCOMPARE(panelSheet->consentView()->crash().id, offering.crash.id);

    answerSheet(answerInWindow ? windowSheet.data() : panelSheet.data(), answer);

    // Answered once: the offer is gone from both.
    QVERIFY(!reporter.awaitingConsent());
    QVERIFY(!window->consentSheet());
    QVERIFY(!panel->consentSheet());
    QVERIFY(!consentFileExists());
    QCOMPARE(CrashStore::isQueued(offering.crash.id), queued);
    flushDeletes();
    QVERIFY(!windowSheet);
    QVERIFY(!panelSheet);
    QVERIFY(window->content()->isEnabled());
    QCOMPARE(window->minimumSize(), WindowRootView::kMinimumSize);
    // The window stays open: the sheet took the Escape.
    QVERIFY(main.isShown());
}

void TestRootView::windowConsentSheetCoversTheRoutes()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    OfferingReporter offering;
    QVERIFY(offering.offer());
    WindowRootView view(&store, &offering.reporter);
    view.setSettingsFactory([](AppStore *) { return new QWidget; });
    view.resize(WindowRootView::kIdealSize);
    view.show();
    QCOMPARE(view.currentRoute(), WindowRoute::pairing);
    QVERIFY(!view.content()->isEnabled());
    // Showing the document makes the sheet taller; it still fits the window.
    ConsentSheet *sheet = view.consentSheet();
    sheet->consentView()->setShowDetail(true);
    QTRY_VERIFY(sheet->minimumSizeHint().height() > 300);
    QVERIFY(sheet->minimumSizeHint().height() <= WindowRootView::kMinimumSize.height());
    QCOMPARE(sheet->geometry(), view.rect());

    // Pairing completes under the sheet: the split made then takes no input
    // either, and the sheet stays on top of it.
    QVERIFY(f.waitForSnapshot());
    QTRY_COMPARE(view.currentRoute(), WindowRoute::split);
    QCOMPARE(view.consentSheet(), sheet);
    QVERIFY(!view.content()->isEnabled());
    QVERIFY(!view.sidebar()->isEnabled());
    QCOMPARE(view.children().last(), view.consentSheet());
    QVERIFY(sheet->isVisible());

    // A second answer finds nothing left to do.
    view.declineConsent();
    QVERIFY(!view.consentSheet());
    view.declineConsent();
    QVERIFY(view.content()->isEnabled());
    QVERIFY(view.sidebar()->isEnabled());
    QVERIFY(!consentFileExists());
}

void TestRootView::screenNotesReachTheCrashReporter()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    MemoryUserDefaults defaults;
    ManualClock clock;
    CrashReporter reporter({&defaults, &clock, [](bool) {}});
    {
        CrashScreenNotes notes(&reporter);
        // The composer notes its screen through ScreenNotes; the tag reaches
        // the reporter and the crash context.
        ComposeView compose(
            &store, [] {}, std::nullopt, std::nullopt);
        compose.show();
        QCOMPARE(reporter.currentScreen(), QStringLiteral("send"));
        QCOMPARE(CrashStore::lastScreen(), QStringLiteral("send"));
        compose.hide();
        QCOMPARE(reporter.currentScreen(), QStringLiteral("pairing"));
        QCOMPARE(CrashStore::lastScreen(), QStringLiteral("pairing"));
        ScreenNotes::shared().noteScreen(QStringLiteral("queue"));
        QCOMPARE(reporter.currentScreen(), QStringLiteral("queue"));
    }
    // Gone: the process-wide notes do nothing again.
    ScreenNotes::shared().noteScreen(QStringLiteral("send"));
    QCOMPARE(reporter.currentScreen(), QStringLiteral("queue"));
    {
        // A reporter that goes first takes no more tags.
        auto *gone = new CrashReporter({&defaults, &clock, [](bool) {}});
        CrashScreenNotes notes(gone);
        delete gone;
        ScreenNotes::shared().noteScreen(QStringLiteral("send"));
    }
}

void TestRootView::keychainNotice()
{
    // Unpaired with the keyring locked: the pairing screen says why, the
    // panel adds nothing.
    {
        StoreFixture f;
        f.storePairing(DeviceRole::member);
        f.tokens.readsUnavailable = true;
        f.makeStore();
        RootView root(f.store.get(), nullptr, nullptr);
        root.show();
        auto *pairing = qobject_cast<PairingView *>(root.modeContent());
        QVERIFY(pairing);
        QTRY_VERIFY(pairing->keychainNoticeLine()->isVisible());
        QCOMPARE(pairing->keychainNoticeLine()->text(), QStringLiteral("Waiting for the keyring to unlock…"));
        QVERIFY(!root.keychainNotice()->isVisible());
    }
    // Paired, but the key could not be saved: first the screen's error line
    // says it; once that line has gone, the panel keeps saying it, under the
    // header.
    StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    f.tokens.savesFail = true;
    AppStore &store = f.makeStore();
    RootView root(&store, nullptr, nullptr);
    root.show();
    QVERIFY(QCoro::waitFor(store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl())).ok());
    QTRY_VERIFY(store.keychainNotice().has_value());
    QCOMPARE(store.lastError(), store.keychainNotice());
    QVERIFY(!root.keychainNotice()->isVisible());
    store.setLastError(std::nullopt);
    QVERIFY(root.keychainNotice()->isVisible());
    auto *text = root.keychainNotice()->findChild<TextLabel *>();
    QCOMPARE(text->text(), *store.keychainNotice());
    // Between the header and the screen, once laid out.
    QTRY_VERIFY(root.keychainNotice()->geometry().bottom() < root.modeContent()->geometry().top());
    QVERIFY(root.keychainNotice()->geometry().top() > root.header()->geometry().bottom());
    // Unpaired again: the notice went with the pairing.
    AppStoreTestAccess::handleDeviceRevoked(store);
    QVERIFY(!store.keychainNotice());
    QVERIFY(!root.keychainNotice()->isVisible());
}

QTEST_MAIN(TestRootView)
#include "tst_root_view.moc"
