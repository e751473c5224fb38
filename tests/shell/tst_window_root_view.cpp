/*
 * Checks the main window in two layers: the free functions of the window namespace against tables
 * of inputs and results, then a whole WindowRootView on a store that talks to the loopback office
 * service. A test that needs a paired office starts a RoleViewFixture with a role and a device,
 * builds the window on its store and then acts by clicks, by the view's own methods or by events
 * sent from the service. What the service causes arrives through the event loop and is awaited
 * with the QTRY macros, while a change made inside the window is checked straight after it. The
 * tables state the rules one by one; the window tests show the same rules working together.
 */
#include "shell_test_env.h"

#include "../views/role_view_fixture.h"
#include "support/test_main.h"
#include "views/queue_row.h"

#include "platform/in_process_notifications.h"
#include "shell/window_queue_pane.h"
#include "shell/window_root_view.h"
#include "shell/window_sidebar.h"
#include "views/compose_view.h"
#include "views/focus_keeper.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/plain_buttons.h"
#include "views/station_sign_in_qr_view.h"
#include "views/text_label.h"
#include "views/who_picker_section.h"

#include <QApplication>
#include <QJsonArray>

#include <QScrollArea>
#include <QScrollBar>

using namespace qbk;
using namespace qbk::test;

// The tables below hold these types in QVariants, and QFETCH takes them out again by type.
Q_DECLARE_METATYPE(qbk::DeviceRole)
Q_DECLARE_METATYPE(qbk::WindowRoute)
Q_DECLARE_METATYPE(qbk::WindowDetail)
Q_DECLARE_METATYPE(qbk::WindowNav)
Q_DECLARE_METATYPE(qbk::WindowQueueList)

namespace {

using OptText = std::optional<QString>;
// Stands for an absent value in the tables, which an optional keeps apart from an empty string.
const OptText none;
OptText text(const char *t) { return QString::fromUtf8(t); }

// The shared computer's device names no room, so the room has to be picked in the window. With no
// argument the signedInMemberId key is left out altogether, which reads as nobody signed in.
QJsonObject sharedDevice(const QString &signedIn = {})
{
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Hall station"}};
    if (!signedIn.isEmpty())
        device.insert("signedInMemberId", signedIn);
    return device;
}

// A member computer is tied to its member by memberId and not by a sign-in, so there is no
// signedInMemberId here.
QJsonObject memberDevice(const QString &memberId)
{
    return QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Ada's laptop"}, {"memberId", memberId}};
}

// Clicks through the real mouse path, at the button's centre. QVERIFY returns from this helper
// only: with a null or hidden button the test is marked as failed, but the caller runs on with its
// next line.
void click(QWidget *button)
{
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The window on its own, shown at its ideal size; its settings page is a
// stand-in (the settings view has tests of its own).
struct Window {
    // The view is given a plain pointer to the store, so the store has to outlive it. The tests
    // declare their fixture before the Window, and locals are destroyed in reverse order.
    explicit Window(AppStore *store) : view(store)
    {
        view.setSettingsFactory([](AppStore *) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("settingsPage"));
            return page;
        });
        // The size matters to the geometry tests: how many rows fit in
        // queueScrollsOnlyWhenItOverflows depends on it.
        view.resize(WindowRootView::kIdealSize);
        view.show();
    }
    WindowRootView view;
    // Asked of the view at each call and not kept, so that a call after a change of route or
    // detail gets the current pane.
    WindowQueuePane *pane() const { return view.queuePane(); }
};

} // namespace

// The main window's routing table, its detail pane, the values it derives
// from the store, and its handlers on a store against the loopback office
// service.
class TestWindowRootView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void routing_data();
    void routing();
    void detail_data();
    void detail();
    void queueList_data();
    void queueList();
    void derivedValues_data();
    void derivedValues();
    void waitingCountsWaitingOnly();

    void unpairedShowsPairingOnly();
    void firstPairingChoosesTheTabOnce();
    void roomRequiringSignInShowsTheSignInScreen();
    void roomSendsOnlyUntilAMemberSignsIn();
    void memberSigningInClosesTheComposer();
    void sharedWorkstationChoosesARoomInTheSidebar();
    void lostRoomClosesTheComposer();
    void memberComputerShowsOffShiftNotice_data();
    void memberComputerShowsOffShiftNotice();
    void waitingCountFollowsTabAndRoom();
    void openingTheComposerClearsTheError();
    void sendFromTheComposerReturnsToTheQueue();
    void focusFollowsTheDetailPane();
    void failedSignOutShowsInTheQueuePane();
    void debugNotificationOpensTheComposer();
    void navigationShowsSettingsAndBack();
    void minimumSize();
    void queueScrollsOnlyWhenItOverflows_data();
    void queueScrollsOnlyWhenItOverflows();
};

void TestWindowRootView::initTestCase()
{
    // Both settings hold for the whole process, so they come before the first store and the first
    // window.
    useScratchDataHome("window-root-view");
    Appearance::shared().setOverride(ColorScheme::light);
}

// ---- tables ----------------------------------------------------------------

void TestWindowRootView::routing_data()
{
    // The number in a row's name is the rule it exercises, and the first rule that applies wins. A
    // paired computer with both sign-in needs and showSignInQr set therefore gets signInRequired:
    // rule 2 is reached before rule 3.
    QTest::addColumn<bool>("paired");
    QTest::addColumn<bool>("needsStation");
    QTest::addColumn<bool>("needsShared");
    QTest::addColumn<bool>("showSignInQr");
    QTest::addColumn<WindowRoute>("route");
    // Row 1: unpaired wins over everything.
    QTest::newRow("1 unpaired") << false << false << false << false << WindowRoute::pairing;
    QTest::newRow("1 unpaired, sign-in flags set") << false << true << true << true << WindowRoute::pairing;
    // Row 2: a station that needs a sign-in, whatever the user asked.
    QTest::newRow("2 station sign-in") << true << true << false << false << WindowRoute::signInRequired;
    QTest::newRow("2 shared sign-in") << true << false << true << false << WindowRoute::signInRequired;
    QTest::newRow("2 both, requested too") << true << true << true << true << WindowRoute::signInRequired;
    // Row 3: the user asked for the sign-in screen.
    QTest::newRow("3 requested") << true << false << false << true << WindowRoute::signInRequested;
    // Row 4: otherwise the split.
    QTest::newRow("4 split") << true << false << false << false << WindowRoute::split;
}

void TestWindowRootView::routing()
{
    QFETCH(bool, paired);
    QFETCH(bool, needsStation);
    QFETCH(bool, needsShared);
    QFETCH(bool, showSignInQr);
    QFETCH(WindowRoute, route);
    QCOMPARE(window::route(paired, needsStation, needsShared, showSignInQr), route);
}

void TestWindowRootView::detail_data()
{
    QTest::addColumn<WindowNav>("nav");
    QTest::addColumn<bool>("showCompose");
    QTest::addColumn<WindowDetail>("detail");
    QTest::newRow("settings") << WindowNav::settings << false << WindowDetail::settings;
    // The navigation is asked first, so showCompose may stay true underneath the settings. The
    // composer then reappears when the navigation returns to the signals.
    QTest::newRow("settings over an open composer") << WindowNav::settings << true << WindowDetail::settings;
    QTest::newRow("composer") << WindowNav::signals << true << WindowDetail::compose;
    QTest::newRow("queue") << WindowNav::signals << false << WindowDetail::queue;
}

void TestWindowRootView::detail()
{
    QFETCH(WindowNav, nav);
    QFETCH(bool, showCompose);
    QFETCH(WindowDetail, detail);
    QCOMPARE(window::detail(nav, showCompose), detail);
}

// The rows show the order of the decisions. A shared computer without a confirmed room gets
// chooseRoom on both tabs; after that the Sent tab gives the sent list even with nobody acting;
// only the Received tab depends on whether there is a member whose queue can be shown.
void TestWindowRootView::queueList_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<OptText>("confirmed");
    QTest::addColumn<bool>("sentTab");
    QTest::addColumn<bool>("acting");
    QTest::addColumn<WindowQueueList>("list");
    QTest::newRow("shared, no room, received")
        << DeviceRole::shared << none << false << true << WindowQueueList::chooseRoom;
    QTest::newRow("shared, no room, sent") << DeviceRole::shared << none << true << true << WindowQueueList::chooseRoom;
    QTest::newRow("shared, room, sent") << DeviceRole::shared << text("room-1") << true << true
                                        << WindowQueueList::sent;
    QTest::newRow("shared, room, received")
        << DeviceRole::shared << text("room-1") << false << true << WindowQueueList::received;
    QTest::newRow("room, sent, nobody") << DeviceRole::room << none << true << false << WindowQueueList::sent;
    QTest::newRow("room, received, nobody") << DeviceRole::room << none << false << false << WindowQueueList::sendOnly;
    QTest::newRow("room, received, signed in")
        << DeviceRole::room << none << false << true << WindowQueueList::received;
    QTest::newRow("member, received") << DeviceRole::member << none << false << true << WindowQueueList::received;
    // A member computer whose member is not known is treated like an unattended room: it can send,
    // but it has no received queue to show.
    QTest::newRow("member unknown, received")
        << DeviceRole::member << none << false << false << WindowQueueList::sendOnly;
}

void TestWindowRootView::queueList()
{
    QFETCH(DeviceRole, role);
    QFETCH(OptText, confirmed);
    QFETCH(bool, sentTab);
    QFETCH(bool, acting);
    QFETCH(WindowQueueList, list);
    QCOMPARE(window::queueList(role, confirmed, sentTab, acting), list);
}

// One row feeds six functions, so that a change in one input shows in all the values that depend
// on it. The columns up to confirmed are inputs, the rest are expected results.
void TestWindowRootView::derivedValues_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<OptText>("deviceRoom");
    QTest::addColumn<OptText>("signedIn"); // a known signed-in member
    QTest::addColumn<OptText>("deviceMember"); // a known device member
    QTest::addColumn<OptText>("confirmed");
    QTest::addColumn<bool>("needsShared");
    QTest::addColumn<bool>("canCompose");
    QTest::addColumn<OptText>("queueRoom");
    QTest::addColumn<OptText>("fixedRoom");
    QTest::addColumn<OptText>("homeRoom");
    // The identity is the acting member, or "autonomous" without one, then a colon, then the fixed
    // or home room, or a dash without one. Member-2 on a shared computer with room-2 confirmed
    // gives "member-2:room-2".
    QTest::addColumn<QString>("identity");

    QTest::newRow("room, nobody signed in")
        << DeviceRole::room << true << text("room-1") << none << none << none << false << true << none << text("room-1")
        << text("room-1") << "autonomous:room-1";
    // Compared with the row above, the sign-in removes the fixed room but keeps the home room, and
    // the identity goes from "autonomous:room-1" to "member-2:room-1".
    // memberSigningInClosesTheComposer sees the same change in the window.
    QTest::newRow("room, member signed in: home room, no longer fixed")
        << DeviceRole::room << true << text("room-1") << text("member-2") << none << none << false << true << none
        << none << text("room-1") << "member-2:room-1";
    // A missing room id does not stop a room computer from composing; it only leaves the dash in
    // the identity.
    QTest::newRow("room without a room id") << DeviceRole::room << true << none << none << none << none << false << true
                                            << none << none << none << "autonomous:-";
    QTest::newRow("member computer") << DeviceRole::member << true << none << none << text("member-1") << none << false
                                     << true << none << none << none << "member-1:-";
    // The signed-in member goes before the computer's own: the identity starts with member-2, not
    // member-1.
    QTest::newRow("member computer, someone signed in on it too")
        << DeviceRole::member << true << none << text("member-2") << text("member-1") << none << false << true << none
        << none << none << "member-2:-";
    QTest::newRow("shared, nobody signed in") << DeviceRole::shared << true << none << none << none << none << true
                                              << false << none << none << none << "autonomous:-";
    // No device at all counts as nobody signed in, so the shared sign-in is needed here too.
    QTest::newRow("shared, no device") << DeviceRole::shared << false << none << none << none << none << true << false
                                       << none << none << none << "autonomous:-";
    // The sign-in ends the need for the sign-in screen, but composing still has to wait for a
    // confirmed room.
    QTest::newRow("shared, signed in, no room") << DeviceRole::shared << true << none << text("member-2") << none
                                                << none << false << false << none << none << none << "member-2:-";
    // On a shared computer the confirmed room serves as both the queue's room and the composer's
    // fixed room, and the home room stays empty: that one belongs to room computers.
    QTest::newRow("shared, signed in, room")
        << DeviceRole::shared << true << none << text("member-2") << none << text("room-2") << false << true
        << text("room-2") << text("room-2") << none << "member-2:room-2";
}

void TestWindowRootView::derivedValues()
{
    QFETCH(DeviceRole, role);
    QFETCH(bool, hasDevice);
    QFETCH(OptText, deviceRoom);
    QFETCH(OptText, signedIn);
    QFETCH(OptText, deviceMember);
    QFETCH(OptText, confirmed);
    QFETCH(bool, needsShared);
    QFETCH(bool, canCompose);
    QFETCH(OptText, queueRoom);
    QFETCH(OptText, fixedRoom);
    QFETCH(OptText, homeRoom);
    QFETCH(QString, identity);

    // With hasDevice false the optional stays empty, which is a different input from a device
    // whose fields are empty.
    std::optional<Device> device;
    if (hasDevice) {
        device = Device();
        device->id = "device-1";
        device->roomId = deviceRoom;
        device->signedInMemberId = signedIn;
        device->memberId = deviceMember;
    }
    QCOMPARE(window::needsSharedSignIn(role, device), needsShared);
    QCOMPARE(window::canCompose(role, confirmed), canCompose);
    QCOMPARE(window::queueRoomId(role, confirmed), queueRoom);
    // These two are kept because composeIdentity() takes them as computed. A wrong room fails at
    // its own comparison first, so a failing identity points to composeIdentity() itself.
    const OptText fixed = window::composeFixedRoomId(role, confirmed, deviceRoom, signedIn.has_value());
    const OptText home = window::composeHomeRoomId(role, deviceRoom);
    QCOMPARE(fixed, fixedRoom);
    QCOMPARE(home, homeRoom);
    QCOMPARE(window::composeIdentity(signedIn, deviceMember, fixed, home), identity);
}

void TestWindowRootView::waitingCountsWaitingOnly()
{
    QList<Signal> queue;
    // Two of the four are waiting, so the count must be 2; signals that are acknowledged or done
    // stay in the queue without being counted.
    for (const char *status : {"waiting", "acknowledged", "waiting", "done"}) {
        Signal s;
        s.status = QString::fromLatin1(status);
        queue.append(s);
    }
    QCOMPARE(window::waitingCount(queue), 2);
    QCOMPARE(window::waitingCount({}), 0);
}

// ---- the window on a store ------------------------------------------------

void TestWindowRootView::unpairedShowsPairingOnly()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    Window w(&store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::pairing);
    PairingView *pairing = w.view.pairingView();
    QVERIFY(pairing);
    QCOMPARE(pairing->width(), 360);
    QCOMPARE(pairing->height(), w.view.height()); // the full window height
    // Centred.
    const QRect inWindow(pairing->mapTo(&w.view, QPoint(0, 0)), pairing->size());
    // One pixel of slack is needed for the rounding. In a window 720 wide, a page of 360 covers
    // 180 to 539, and QRect::center() gives 359 where half the width is 360.
    QVERIFY(qAbs(inWindow.center().x() - w.view.width() / 2) <= 1);
    QVERIFY(!w.view.sidebar());
    // The first tab depends on the role, so the choice stays open while there is no pairing.
    QVERIFY(!w.view.didSetInitialTab());
}

void TestWindowRootView::firstPairingChoosesTheTabOnce()
{
    // A window first shown unpaired chooses its tab when the pairing
    // completes: the Sent tab on a room computer, once only.
    StoreFixture f;
    // Has to come before makeStore(): the store being made is what restores the pairing.
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore(); // the restore runs on the next turn
    // Nothing between makeStore() and the next check may run the event loop, or the restore would
    // already be done and the pairing page never seen.
    Window w(&store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::pairing);
    QCOMPARE(w.view.tab(), SignalTab::received);
    QVERIFY(f.waitForSnapshot());
    QTRY_COMPARE(w.view.currentRoute(), WindowRoute::split);
    QVERIFY(w.view.didSetInitialTab());
    QCOMPARE(w.view.tab(), SignalTab::sent);
    QCOMPARE(w.pane()->titleLabel()->text(), QStringLiteral("Sent"));
    // Moved off the automatic choice, so that choosing a second time on the next show would be
    // noticed: it would go back to Sent.
    w.view.setTab(SignalTab::received);
    w.view.hide();
    w.view.show();
    QCOMPARE(w.view.tab(), SignalTab::received); // never chosen again
}

void TestWindowRootView::roomRequiringSignInShowsTheSignInScreen()
{
    RoleViewFixture r;
    // requireSignedInSender makes the difference. The same room device without it gets the split,
    // as roomSendsOnlyUntilAMemberSignsIn shows.
    QVERIFY(r.start(DeviceRole::room, roomDevice(), QJsonObject{{"requireSignedInSender", true}}));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::signInRequired);
    StationSignInQrView *signIn = w.view.signInView();
    QVERIFY(signIn);
    // A required sign-in offers no way back, because the route would lead straight to this screen
    // again.
    QVERIFY(!signIn->hasBackControl());
    QCOMPARE(signIn->title(), QStringLiteral("Sign in to Room 1"));
    QCOMPARE(signIn->width(), 360);
    QVERIFY(!w.view.sidebar());

    // A device naming no known room: "This room".
    RoleViewFixture unknown;
    // The office has no room-9, so there is no name to put into the title and the general wording
    // takes its place.
    QVERIFY(unknown.start(DeviceRole::room, roomDevice(QStringLiteral("room-9")),
                          QJsonObject{{"requireSignedInSender", true}}));
    Window other(unknown.store);
    QCOMPARE(other.view.signInView()->title(), QStringLiteral("Sign in to This room"));
}

void TestWindowRootView::roomSendsOnlyUntilAMemberSignsIn()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::split);
    QVERIFY(w.view.sidebar());
    QCOMPARE(w.view.tab(), SignalTab::sent); // the first showing
    QCOMPARE(w.pane()->listKind(), WindowQueueList::sent);
    QVERIFY(w.pane()->composeButton()->isVisible());

    // The Received tab through the toggle: the send-only block.
    click(w.pane()->tabToggle()->tabs().at(0));
    // The toggle's first tab is Received.
    QCOMPARE(w.view.tab(), SignalTab::received);
    QCOMPARE(w.pane()->titleLabel()->text(), QStringLiteral("Received"));
    QCOMPARE(w.pane()->listKind(), WindowQueueList::sendOnly);
    // The button is part of the send-only block inside the list. If that block were not shown, the
    // lookup would give null and click() would report it.
    auto *signInButton = w.pane()->queueList()->findChild<PlainButton *>(QStringLiteral("signInWithPhone"));
    click(signInButton);
    QCOMPARE(w.view.currentRoute(), WindowRoute::signInRequested);
    // This screen was asked for and not required, so it does have a way back.
    QVERIFY(w.view.signInView()->hasBackControl());

    // Back returns to the split as it was.
    click(w.view.signInView()->backControl());
    QCOMPARE(w.view.currentRoute(), WindowRoute::split);
    QCOMPARE(w.view.tab(), SignalTab::received);

    // A member signing in on the sign-in screen returns to the split at
    // once, with that member's queue.
    w.view.requestSignInQr();
    // The route is checked before the sign-in, or the wait for the split below could pass without
    // the screen ever having been open.
    QCOMPARE(w.view.currentRoute(), WindowRoute::signInRequested);
    r.signIn(QStringLiteral("member-2"), roomDevice());
    QTRY_COMPARE(w.view.currentRoute(), WindowRoute::split);
    // The request has to be dropped along with the screen. Were it still set, route() would go on
    // giving signInRequested by rule 3.
    QVERIFY(!w.view.showSignInQr());
    // The tab is still Received, and now there is a member acting, so queueList() moves on from
    // the send-only block.
    QCOMPARE(w.pane()->listKind(), WindowQueueList::received);
}

void TestWindowRootView::memberSigningInClosesTheComposer()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    click(w.pane()->composeButton());
    QCOMPARE(w.view.currentDetail(), WindowDetail::compose);
    // Held as a QPointer so that the test can tell later whether this very composer was destroyed
    // or used again.
    QPointer<ComposeView> compose = w.view.composeView();
    QVERIFY(compose);
    QCOMPARE(compose->width(), 360);
    QVERIFY(!compose->roomPicker()); // nobody signed in: the room's own, fixed
    QCOMPARE(w.view.composeIdentity(), QStringLiteral("autonomous:room-1"));

    r.signIn(QStringLiteral("member-2"), roomDevice());
    // The sign-in reaches the window by way of the service and the store, so the closing is
    // awaited.
    QTRY_COMPARE(w.view.currentDetail(), WindowDetail::queue);
    QVERIFY(!w.view.showCompose());
    QCOMPARE(w.view.composeIdentity(), QStringLiteral("member-2:room-1"));
    // Opened again: a fresh composer with the room choice.
    w.view.openCompose();
    // A composer used again would still have the fixed room of the unattended computer and no room
    // choice.
    QVERIFY(!compose); // the old one is gone
    QVERIFY(w.view.composeView());
    QVERIFY(w.view.composeView()->roomPicker());
}

void TestWindowRootView::sharedWorkstationChoosesARoomInTheSidebar()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::signInRequired);
    QCOMPARE(w.view.signInView()->title(), QStringLiteral("Sign in to Hall station"));
    QVERIFY(!w.view.signInView()->hasBackControl());
    QCOMPARE(window::signInHintKey(DeviceRole::shared),
             QStringLiteral("Sign in first. After signing in, choose the current room."));
    QCOMPARE(window::signInHintKey(DeviceRole::room), QStringLiteral("Scan with the Quillbrook app to sign in."));

    r.signIn(QStringLiteral("member-2"), sharedDevice());
    QTRY_COMPARE(w.view.currentRoute(), WindowRoute::split);
    QCOMPARE(w.view.tab(), SignalTab::received);
    // Signed in but without a confirmed room: the split opens, yet neither a queue nor the compose
    // button has a room to work with.
    QCOMPARE(w.pane()->listKind(), WindowQueueList::chooseRoom);
    QVERIFY(!w.pane()->composeButton()->isVisible());
    QVERIFY(w.pane()->queueList()->findChild<TextLabel *>(QStringLiteral("chooseRoomPointer")));
    w.view.setTab(SignalTab::sent);
    QCOMPARE(w.pane()->listKind(), WindowQueueList::chooseRoom); // on both tabs
    // The compose notification does nothing without a room.
    InProcessNotificationCenter::defaultCenter()->post(NotificationName::debugOpenCompose);
    // canCompose() is false for a shared computer until a room is confirmed, and the notification
    // has to respect that just as the hidden button does.
    QVERIFY(!w.view.showCompose());

    // Picking a room in the sidebar confirms it.
    const QList<SidebarRoomRow *> rows = w.view.sidebar()->roomRows();
    QCOMPARE(rows.size(), 2);
    // The second row is room-2, the id that the store must hold as confirmed right after the
    // click.
    click(rows.at(1));
    QCOMPARE(r.store->confirmedFlexibleRoomId(), OptText(QStringLiteral("room-2")));
    // The Sent tab chosen earlier is kept, so confirming the room leads straight to the sent list.
    QCOMPARE(w.pane()->listKind(), WindowQueueList::sent);
    QVERIFY(w.pane()->composeButton()->isVisible());
    QCOMPARE(w.view.queueRoomId(), OptText(QStringLiteral("room-2")));
    QVERIFY(w.view.sidebar()->roomRows().at(1)->isCurrent());
}

void TestWindowRootView::lostRoomClosesTheComposer()
{
    RoleViewFixture r;
    // The member is signed in from the start, so the window opens on the split and skips the
    // sign-in screen.
    QVERIFY(r.start(DeviceRole::shared, sharedDevice(QStringLiteral("member-2"))));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::split);
    w.view.pickRoom(r.store->activeRooms().at(1));
    w.view.openCompose();
    QCOMPARE(w.view.currentDetail(), WindowDetail::compose);
    QCOMPARE(w.view.composeIdentity(), QStringLiteral("member-2:room-2"));
    // Room 2 stays in the list and is only marked inactive, which is enough for the store to give
    // up the confirmed room. The composer was open for that room, so it closes, and the pane asks
    // for a room again.
    r.setRooms(QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                          QJsonObject{{"id", "room-2"}, {"name", "Room 2"}, {"active", false}}});
    QTRY_COMPARE(w.view.currentDetail(), WindowDetail::queue);
    QVERIFY(!w.view.showCompose());
    QCOMPARE(w.pane()->listKind(), WindowQueueList::chooseRoom);
}

void TestWindowRootView::memberComputerShowsOffShiftNotice_data()
{
    // A QJsonValue and not a bool, because there are three cases: only an explicit false shows the
    // notice, and an absent onShift must not be read as off shift.
    QTest::addColumn<QJsonValue>("onShift");
    QTest::addColumn<bool>("notice");
    QTest::newRow("off shift") << QJsonValue(false) << true;
    QTest::newRow("on shift") << QJsonValue(true) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestWindowRootView::memberComputerShowsOffShiftNotice()
{
    QFETCH(QJsonValue, onShift);
    QFETCH(bool, notice);
    QJsonObject office = OfficePeer::defaultSnapshot();
    QJsonArray members = office.value("members").toArray();
    QJsonObject ada = members.at(0).toObject();
    if (onShift.isUndefined())
        ada.remove("onShift");
    else
        ada.insert("onShift", onShift);
    // The JSON classes hand out copies, so the edited member has to be put back into the array,
    // and the array back into the office, before the fixture sends it.
    members.replace(0, ada);
    office.insert("members", members);
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::member, memberDevice(QStringLiteral("member-1")), {}, office));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::split);
    QCOMPARE(w.view.tab(), SignalTab::received); // the member computer's first tab
    QCOMPARE(w.pane()->listKind(), WindowQueueList::received);
    // The notice exists in each of the three cases; only its visibility follows the shift.
    QVERIFY(w.pane()->offShiftNotice());
    QCOMPARE(w.pane()->offShiftNotice()->isVisible(), notice);
    QVERIFY(w.pane()->composeButton()->isVisible());
}

void TestWindowRootView::waitingCountFollowsTabAndRoom()
{
    RoleViewFixture r;
    // Member-1 is signed in because the signals below are addressed to that member; for another
    // one the received queue would not hold them.
    QVERIFY(r.start(DeviceRole::shared, sharedDevice(QStringLiteral("member-1"))));
    Window w(r.store);
    w.view.pickRoom(r.store->activeRooms().at(0));
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}, {"roomId", "room-1"}}));
    r.f.broadcast("signal.created",
                  signalJson("s-2", "acknowledged",
                             {{"providerId", "member-1"}, {"roomId", "room-1"}, {"acknowledgedBy", "member-1"}}));
    r.f.broadcast("signal.created", signalJson("s-3", "waiting", {{"providerId", "member-1"}, {"roomId", "room-2"}}));
    // The store takes in all three. Narrowing them down by tab and room is left to the window, so
    // this wait must be over before the counts are read.
    QTRY_COMPARE(r.store->signalList().size(), 3);
    // Received, room 1: one waiting (s-2 is acknowledged, s-3 elsewhere).
    QCOMPARE(w.view.waitingCount(), 1);
    QCOMPARE(w.pane()->waitingLabel()->text(), QStringLiteral("1 waiting"));
    QVERIFY(w.pane()->waitingLabel()->isVisible());
    // The Sent tab has none: no text.
    w.view.setTab(SignalTab::sent);
    // A sent signal may well be waiting for somebody else, but the count belongs to the received
    // queue, so it is 0 here and the label is hidden.
    QCOMPARE(w.view.waitingCount(), 0);
    QVERIFY(!w.pane()->waitingLabel()->isVisible());
    // Room 2's received queue.
    w.view.setTab(SignalTab::received);
    w.view.pickRoom(r.store->activeRooms().at(1));
    // This is s-3, the signal that was left out while room 1 was picked.
    QCOMPARE(w.view.waitingCount(), 1);
    QCOMPARE(w.pane()->queueSection()->rows().size(), 1);
}

void TestWindowRootView::openingTheComposerClearsTheError()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    // The message carries markup and an ampersand on purpose: the line must keep the text exactly
    // as it came, with nothing escaped or taken out.
    r.store->setLastError(QStringLiteral("Could not reach <b>the</b> office & co."));
    QVERIFY(w.pane()->errorLine()->isVisible());
    QCOMPARE(w.pane()->errorLine()->text(), QStringLiteral("Could not reach <b>the</b> office & co."));
    click(w.pane()->composeButton());
    // The error is cleared by the opening itself, so an old failure is not taken for one of the
    // new signal.
    QCOMPARE(r.store->lastError(), std::nullopt);
    QVERIFY(w.view.showCompose());
}

void TestWindowRootView::sendFromTheComposerReturnsToTheQueue()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    w.view.openCompose();
    ComposeView *compose = w.view.composeView();
    QVERIFY(compose);
    // A signal needs a recipient before it can be sent, which canSend() confirms on the next line.
    compose->setSelection({QStringLiteral("member-1")}, false);
    QVERIFY(compose->canSend());
    compose->sendTapped();
    QTRY_COMPARE(r.f.requestCount("POST", "signals"), 1);
    // The composer closes only once the send has gone through the event loop, so the return to the
    // queue is awaited as well as the request.
    QTRY_COMPARE(w.view.currentDetail(), WindowDetail::queue);
    QVERIFY(!w.view.showCompose());
    QCOMPARE(r.store->lastError(), std::nullopt);
}

void TestWindowRootView::focusFollowsTheDetailPane()
{
    // The keyboard on the queue pane's compose button: opening the composer
    // takes it to the composer's first field, sending brings it back to the
    // queue pane, never to the sidebar.
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    w.view.activateWindow();
    // Focus can be followed only in an active window; in an inactive one focusWidget() would not
    // report what the view does.
    QVERIFY(QTest::qWaitForWindowActive(&w.view));
    QWidget *first = firstControl(w.view.detailContent());
    QVERIFY(first);
    // The Tab reason makes it a focus set from the keyboard, the case in which the view has to
    // carry it along.
    first->setFocus(Qt::TabFocusReason);
    w.view.openCompose();
    ComposeView *compose = w.view.composeView();
    QVERIFY(compose);
    // While the panes change over there may be no focus widget at all. isAncestorOf() is false for
    // null, so the wait simply goes on.
    QTRY_VERIFY(compose->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(QApplication::focusWidget(), firstControl(compose));
    compose->setSelection({QStringLiteral("member-1")}, false);
    compose->sendTapped();
    QTRY_COMPARE(w.view.currentDetail(), WindowDetail::queue);
    // The pane is tested for null in the same condition, since the wait may look at the view in
    // the middle of the change.
    QTRY_VERIFY(w.pane() && w.pane()->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(QApplication::focusWidget(), firstControl(w.view.detailContent()));
}

void TestWindowRootView::failedSignOutShowsInTheQueuePane()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-1"), QStringLiteral("member-2"))));
    // The failing answer must be in place before the click, or the sign-out could go through.
    r.f.peer.setAnswer("POST", "devices/me/signout", PeerAnswer::json(500, R"({"error":"internal"})"));
    Window w(r.store);
    QCOMPARE(w.view.currentRoute(), WindowRoute::split);
    click(w.view.sidebar()->signOutButton());
    QTRY_COMPARE(r.f.requestCount("POST", "devices/me/signout"), 1);
    // That the request was sent does not mean its answer is back, so the error has a wait of its
    // own.
    QTRY_VERIFY(r.store->lastError().has_value());
    QVERIFY(w.pane()->errorLine()->isVisible());
    QCOMPARE(w.pane()->errorLine()->text(), *r.store->lastError());
    // Still signed in: the member footer and its button stay.
    QVERIFY(w.view.sidebar()->showsMemberFooter());
    QVERIFY(w.view.sidebar()->signOutButton());
}

void TestWindowRootView::debugNotificationOpensTheComposer()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    // Starts on the settings, so that the notification has to change the navigation as well as
    // open the composer.
    w.view.setNav(WindowNav::settings);
    QCOMPARE(w.view.currentDetail(), WindowDetail::settings);
    // A different name posted to the same centre must leave the window alone.
    InProcessNotificationCenter::defaultCenter()->post(QStringLiteral("SomethingElse"));
    QCOMPARE(w.view.currentDetail(), WindowDetail::settings);
    InProcessNotificationCenter::defaultCenter()->post(NotificationName::debugOpenCompose);
    // Setting showCompose alone would not be enough: with the navigation on the settings, detail()
    // gives settings whatever the composer's state is.
    QCOMPARE(w.view.nav(), WindowNav::signals);
    QVERIFY(w.view.showCompose());
    QCOMPARE(w.view.currentDetail(), WindowDetail::compose);
    QVERIFY(w.view.sidebar()->signalsRow()->isSelected());

    // Unpaired: nothing.
    StoreFixture f;
    AppStore &unpaired = f.makeStore();
    Window other(&unpaired);
    // The default centre is shared by the whole process, so the first window hears this post too;
    // only the unpaired one is judged.
    InProcessNotificationCenter::defaultCenter()->post(NotificationName::debugOpenCompose);
    QVERIFY(!other.view.showCompose());
}

void TestWindowRootView::navigationShowsSettingsAndBack()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    Window w(r.store);
    w.view.openCompose();
    // The composer is open at this point, so the click tests the row of the detail table where the
    // settings cover it.
    click(w.view.sidebar()->settingsRow());
    QCOMPARE(w.view.nav(), WindowNav::settings);
    QCOMPARE(w.view.currentDetail(), WindowDetail::settings);
    QWidget *settings = w.view.detailContent()->findChild<QWidget *>(QStringLiteral("settingsPage"));
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    QVERIFY(w.view.sidebar()->settingsRow()->isSelected());
    QVERIFY(!w.view.sidebar()->signalsRow()->isSelected());
    // The open composer is kept for when the signals come back.
    click(w.view.sidebar()->signalsRow());
    QCOMPARE(w.view.currentDetail(), WindowDetail::compose);
}

void TestWindowRootView::queueScrollsOnlyWhenItOverflows_data()
{
    // The two loops below sit on either side of the limit: 4 rows is the most that must fit and 5
    // the fewest that must scroll, so a small change in row height or padding shows up here first.
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrolls");
    // At the window's own size: four rows end above the compose button
    // (less than the full padding under them), five run under it.
    for (int rows : {1, 3, 4})
        QTest::addRow("%d rows fit", rows) << rows << false;
    for (int rows : {5, 8})
        QTest::addRow("%d rows scroll", rows) << rows << true;
}

void TestWindowRootView::queueScrollsOnlyWhenItOverflows()
{
    QFETCH(int, rows);
    QFETCH(bool, scrolls);
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    for (int i = 0; i < rows; ++i)
        r.f.broadcast("signal.created", signalJson(QStringLiteral("s-%1").arg(i), "waiting"));
    QTRY_COMPARE(r.store->signalList().size(), qsizetype(rows));
    Window w(r.store);
    w.view.setTab(SignalTab::sent);
    QueueSection *section = w.pane()->queueSection();
    QTRY_COMPARE(section->rowCount(), rows);
    // New rows ask for their layout through posted events. Sending those now settles the geometry
    // before the scroll bar and the positions are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *scroll = w.pane()->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QCOMPARE(bar->isVisible(), scrolls);
    // The height, from the top of the viewport, that the compose button leaves free. A row that
    // ends at or above it is not covered.
    const int clear = scroll->viewport()->height() - ComposeFab::coveredHeight();
    if (!scrolls) {
        // The last row ends above the button: nothing to scroll to.
        QueueRow *last = section->rowAt(rows - 1);
        QVERIFY(last);
        // The lower edge of the last row in the viewport's coordinates, which is what makes it
        // comparable with clear.
        const int rowsEnd = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
        QVERIFY2(rowsEnd <= clear, qPrintable(QStringLiteral("%1 > %2").arg(rowsEnd).arg(clear)));
        return;
    }
    // Scrolled to the end, the last row stands the full padding above the
    // bottom, clear of the button; the bar stops above the button.
    bar->setValue(bar->maximum());
    QueueRow *last = section->rowAt(rows - 1);
    QVERIFY(last);
    const int endScrolled = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
    // Measured from the bottom of the viewport: in one 500 high, the last row would have to end at
    // 424.
    QCOMPARE(scroll->viewport()->height() - endScrolled, 76);
    QWidget *fab = w.pane()->composeButton();
    QVERIFY(fab->isVisible());
    // Both edges are brought into the pane's coordinates, since a widget's own position is
    // relative to its parent.
    const int barBottom = bar->mapTo(w.pane(), QPoint(0, bar->height())).y();
    QVERIFY2(barBottom <= fab->mapTo(w.pane(), QPoint(0, 0)).y(), qPrintable(QStringLiteral("%1").arg(barBottom)));
}

void TestWindowRootView::minimumSize()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    // Made directly and not through Window, which resizes and shows it. The sizes read here are
    // the view's own, and they match those that the presenter's window has in
    // mainWindowIsMadeOnce.
    WindowRootView view(&store);
    QCOMPARE(view.minimumSize(), QSize(640, 520));
    QCOMPARE(view.sizeHint(), QSize(720, 600));
}

QTEST_MAIN(TestWindowRootView)
#include "tst_window_root_view.moc"
