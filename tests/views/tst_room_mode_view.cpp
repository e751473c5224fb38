/*
 * Drives a RoomModeView over a store that talks to a loopback office service and compares what the
 * view shows after each change. A test starts its own RoleViewFixture with a device and, where
 * needed, the office's rule, and then builds the view on the fixture's store. Clicks and calls
 * that stay inside the view are compared at once. Whatever passes through the service, such as a
 * broadcast, a sign-in or a sign-out, arrives through the event loop and is awaited with QTRY
 * before the plain comparisons that depend on it.
 */
#include "role_view_fixture.h"
#include "support/test_main.h"

#include "platform/localization.h"

#include "views/compose_view.h"
#include "views/panel_controls.h"
#include "views/role_view_parts.h"
#include "views/room_mode_view.h"
#include "views/station_sign_in_qr_view.h"
#include "views/text_label.h"

#include <QApplication>

using namespace qbk;
using namespace qbk::test;

// The room computer's panel on a store against the loopback office
// service: which screen shows for the office's rule and the sign-in, the
// header, the tabs, the station sign-out and the composer's identity.
class TestRoomModeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nobodySignedInWithoutTheRule();
    void officeRequiresASignedInSender();
    void requestedSignInScreenHasABackControl();
    void signedInMemberChipQueueAndHint();
    void signOutThroughTheService();
    void failedSignOutKeepsTheChip();
    void composerIdentityFollowsTheSignIn();
    void appearingResetsThePresentation();
    void unknownOrNoRoom_data();
    void unknownOrNoRoom();
    void focusWalksTheScreenAndStaysOnTheQueue();
};

// Runs before the first test, so the hex colours compared after resolve() do not depend on the
// desktop's scheme.
void TestRoomModeView::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

void TestRoomModeView::nobodySignedInWithoutTheRule()
{
    // Declared before the view and so destroyed after it, since the view works on the fixture's
    // store.
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    RoomModeView view(r.store);
    view.show();
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    QCOMPARE(view.tab(), SignalTab::sent);
    QCOMPARE(view.title(), QStringLiteral("Room 1"));
    QCOMPARE(view.officeLine(), QStringLiteral("Maple Street Dental"));
    QVERIFY(!view.signedInChip()->isVisible());
    QString byAdmin = L(QStringLiteral("hint-home-room-by-admin"));
    // Proves the placeholder is there. Without it the replace() below would change nothing and the
    // comparison would still pass for a text that names no room.
    QVERIFY(byAdmin.contains(QStringLiteral("{room}")));
    QCOMPARE(view.hint(), std::optional<QString>(byAdmin.replace(QStringLiteral("{room}"), QStringLiteral("Room 1"))));
    QCOMPARE(view.hintLine()->text(), *view.hint());
    QVERIFY(view.hintLine()->isVisible());
    // A sentence: it wraps, never cut.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    TextLabel *hint = view.hintLine();
    QVERIFY(hint->wraps());
    // Three checks together show that nothing is cut: there is more than one line, the lines
    // joined by single spaces give back the whole hint, and the label is as tall as that many
    // lines need.
    QVERIFY(hint->lines(hint->width()).size() > 1);
    QCOMPARE(hint->lines(hint->width()).join(QLatin1Char(' ')), *view.hint());
    QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));
    // The meta-object gives the exact class with its namespace, so a subclass with its own
    // Q_OBJECT would not pass.
    QCOMPARE(view.queueWidget()->metaObject()->className(), "qbk::SentQueueSection");
    // The Received tab of a room nobody is signed in on: send only. A press
    // on the tab eases it in over 0.12 s (the same tabs throughout).
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}}));
    // The signal must be in the store before the tab changes, or the received count of 0 below
    // would only show that nothing had arrived yet.
    QTRY_COMPARE(r.store->signalList().size(), 1);
    QueueTabToggle *tabs = view.tabToggle();
    tabs->tabs().first()->click();
    QCOMPARE(view.tab(), SignalTab::received);
    // The toggle has to be the same object after the press; a rebuilt one would have no running
    // switch to ease in.
    QCOMPARE(view.tabToggle(), tabs);
    // The fixture's clock has not moved since the press, so the new tab's share is still near 0.
    // Advancing by the full switchDuration brings it to 1.0 without any real waiting.
    QVERIFY(tabs->selectionShown(SignalTab::received) < 0.1);
    r.f.clock.advance(QueueTabToggle::switchDuration);
    QCOMPARE(tabs->selectionShown(SignalTab::received), 1.0);
    QCOMPARE(view.queueWidget()->objectName(), QStringLiteral("sendOnly"));
    QCOMPARE(view.receivedCount(), 0); // even with active signals in the office
    // "Sign in with my phone" opens the sign-in screen.
    auto *button = view.queueWidget()->findChild<PlainButton *>(QStringLiteral("signInWithPhone"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(view.screen(), RoomModeView::Screen::signInRequested);
}

void TestRoomModeView::officeRequiresASignedInSender()
{
    RoleViewFixture r;
    // The third argument switches on the office's rule for this test; the other tests start
    // without it.
    QVERIFY(r.start(DeviceRole::room, roomDevice(), {{"requireSignedInSender", true}}));
    RoomModeView view(r.store);
    view.show();
    QCOMPARE(view.screen(), RoomModeView::Screen::signInRequired);
    StationSignInQrView *signIn = view.signInView();
    QVERIFY(signIn);
    // With the rule on there is no main column to go back to until somebody signs in.
    QVERIFY(!signIn->hasBackControl());
    QCOMPARE(signIn->title(), QStringLiteral("Sign in to Room 1"));
    // Showing the screen is enough to ask for a code; the test makes no call for it. The count has
    // to be exactly 1 when polled, so a doubled request does not pass as success.
    QVERIFY(QTest::qWaitFor([&] { return r.f.requestCount("POST", "devices/me/signin-qr") == 1; }, 10000));
    // A member signs in with the phone: the main column, with that member.
    r.signIn(QStringLiteral("member-2"), roomDevice());
    QTRY_COMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    QVERIFY(view.signedInChip()->isVisible());
    QCOMPARE(view.signedInChip()->text(), QStringLiteral("Signed in · Ben Okafor"));
    // Signing out returns to the sign-in screen, without a back control.
    view.signOut();
    QTRY_COMPARE(view.screen(), RoomModeView::Screen::signInRequired);
    QVERIFY(!view.signInView()->hasBackControl());
}

void TestRoomModeView::requestedSignInScreenHasABackControl()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    RoomModeView view(r.store);
    view.show();
    view.requestSignInQr();
    // The rule is off, so the same sign-in view appears as a request, a different Screen value
    // from signInRequired. The change happens within the call, hence no QTRY.
    QCOMPARE(view.screen(), RoomModeView::Screen::signInRequested);
    QVERIFY(view.signInView()->hasBackControl());
    QWidget *back = view.signInView()->backControl();
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    // The request itself must be dropped along with the screen. This is checked on both ways out,
    // the back control here and a completed sign-in below.
    QVERIFY(!view.showSignInQr());
    // Asked again, then a member signs in: the column at once.
    view.requestSignInQr();
    r.signIn(QStringLiteral("member-1"), roomDevice());
    QTRY_COMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    QVERIFY(!view.showSignInQr());
}

void TestRoomModeView::signedInMemberChipQueueAndHint()
{
    RoleViewFixture r;
    // The second argument of roomDevice() starts the device with member-1 already signed in, so no
    // signIn() call is needed.
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-1"), QStringLiteral("member-1"))));
    RoomModeView view(r.store);
    view.show();
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    QCOMPARE(view.signedInChip()->text(), QStringLiteral("Signed in · Dr. Ada Reyes"));
    QCOMPARE(view.signedInChip()->dot()->color().resolve(), QColor(QStringLiteral("#3366CC")));
    QString signedIn = L(QStringLiteral("hint-home-room-signed-in"));
    QCOMPARE(view.hint(), std::optional<QString>(signedIn.replace(QStringLiteral("{room}"), QStringLiteral("Room 1"))));
    view.setTab(SignalTab::received);
    QCOMPARE(view.queueWidget()->metaObject()->className(), "qbk::PersonalQueueSection");
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}}));
    // The same broadcast leaves the count at 0 in nobodySignedInWithoutTheRule(). Here its
    // providerId is the signed-in member, so it counts.
    QTRY_COMPARE(view.receivedCount(), 1);
    QCOMPARE(view.tabToggle()->tab(), SignalTab::received);
    // The dot's colour without a member colour, and with one that does not parse.
    QCOMPARE(SignedInChip::dotColor(std::nullopt).resolve(), QColor(QStringLiteral("#FFE14D")));
    QCOMPARE(SignedInChip::dotColor(QStringLiteral("nope")).resolve(), Palette::fallbackOrange().resolve());
}

void TestRoomModeView::signOutThroughTheService()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-1"), QStringLiteral("member-2"))));
    RoomModeView view(r.store);
    view.show();
    // The Received tab is opened first, so the sign-out has to replace the queue widget under a
    // tab that is already showing.
    view.setTab(SignalTab::received);
    PlainButton *signOut = view.signedInChip()->signOutButton();
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    QTRY_VERIFY(!r.store->signedInMember());
    // Read only after the member is gone from the store, when the request has been answered; one
    // click must make one request.
    QCOMPARE(r.f.requestCount("POST", "devices/me/signout"), 1);
    QVERIFY(!view.signedInChip()->isVisible());
    // The Received tab falls back to the send-only state.
    QCOMPARE(view.tab(), SignalTab::received);
    QCOMPARE(view.queueWidget()->objectName(), QStringLiteral("sendOnly"));
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
}

void TestRoomModeView::failedSignOutKeepsTheChip()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-1"), QStringLiteral("member-2"))));
    // The answer is queued before signOut(), so that the sign-out request meets the 500.
    r.f.peer.queueAnswer("POST", "devices/me/signout",
                         PeerAnswer::json(500, R"({"error":"internal","message":"The service is down."})"));
    RoomModeView view(r.store);
    view.show();
    view.signOut();
    QTRY_VERIFY(view.errorLine()->isVisible());
    // lastError() is an optional; waiting for the visible line first means it is set by the time
    // it is dereferenced.
    QCOMPARE(view.errorLine()->text(), *r.store->lastError());
    QVERIFY(view.signedInChip()->isVisible());
    QVERIFY(r.store->signedInMember());
}

void TestRoomModeView::composerIdentityFollowsTheSignIn()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    RoomModeView view(r.store);
    view.show();
    view.openCompose();
    QCOMPARE(view.screen(), RoomModeView::Screen::composer);
    // A QPointer turns null when its widget is destroyed, which lets the test see the old composer
    // go without touching freed memory.
    QPointer<ComposeView> first = view.composeView();
    QVERIFY(first);
    // With nobody signed in the identity is this fixed word and the room is fixed too. With a
    // member it is the member's id, and the room becomes a choice.
    QCOMPARE(view.composerIdentity(), QStringLiteral("autonomous-room"));
    QCOMPARE(view.composerFixedRoomId(), std::optional<QString>(QStringLiteral("room-1")));
    QCOMPARE(view.composerHomeRoomId(), std::optional<QString>(QStringLiteral("room-1")));
    // A member signs in while it is open: a fresh composer for that member,
    // with a room choice preselected on the device's room.
    r.signIn(QStringLiteral("member-2"), roomDevice());
    QTRY_COMPARE(view.composerIdentity(), QStringLiteral("member-2"));
    QCOMPARE(view.screen(), RoomModeView::Screen::composer);
    QVERIFY(view.composeView());
    // Holds even if the old composer is already deleted: first.data() is then null, and the line
    // above has shown that the new one is not.
    QVERIFY(view.composeView() != first.data());
    QVERIFY(!view.composerFixedRoomId());
    QCOMPARE(view.composerHomeRoomId(), std::optional<QString>(QStringLiteral("room-1")));
    QTRY_VERIFY(!first); // the old one is gone
    view.closeCompose();
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
}

void TestRoomModeView::appearingResetsThePresentation()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    RoomModeView view(r.store);
    view.show();
    // Both the tab and the composer are moved off their defaults, so the reset of each can be seen
    // after the hide and show.
    view.setTab(SignalTab::received);
    view.openCompose();
    view.hide();
    view.show();
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
    QCOMPARE(view.tab(), SignalTab::sent);
    view.requestSignInQr();
    view.hide();
    // Checked while the view is still hidden: hiding alone drops the request, before the next
    // show.
    QVERIFY(!view.showSignInQr());
    view.show();
    QCOMPARE(view.screen(), RoomModeView::Screen::mainColumn);
}

void TestRoomModeView::unknownOrNoRoom_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::newRow("room the office does not know") << "room-9";
    QTest::newRow("no room") << "";
}

void TestRoomModeView::unknownOrNoRoom()
{
    QFETCH(QString, roomId);
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(roomId)));
    RoomModeView view(r.store);
    view.show();
    QCOMPARE(view.title(), QStringLiteral("This room"));
    QVERIFY(!view.hint());
    QVERIFY(!view.hintLine()->isVisible());
    view.openCompose();
    // An unknown room's id is still handed to the composer, so "room-9" stays "room-9". An empty
    // id must become no value, not an optional holding an empty string.
    const std::optional<QString> expected = roomId.isEmpty() ? std::nullopt : std::optional<QString>(roomId);
    QCOMPARE(view.composerFixedRoomId(), expected);
    QCOMPARE(view.composerHomeRoomId(), expected);
}

void TestRoomModeView::focusWalksTheScreenAndStaysOnTheQueue()
{
    // The Sent tab of two rows: Tab goes from the tab through the rows in
    // the order shown to the compose button; a row that leaves with the
    // focus and no row after it hands it to the queue's tab.
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice()));
    for (const char *id : {"s-1", "s-2"})
        r.f.broadcast("signal.created", signalJson(QString::fromLatin1(id), "waiting", {{"roomId", "room-1"}}));
    QTRY_COMPARE(r.store->signalList().size(), 2);
    RoomModeView view(r.store);
    view.show();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // key presses below are sent to that widget.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *section = qobject_cast<QueueSection *>(view.queueWidget());
    QVERIFY(section);
    QTRY_COMPARE(section->rowCount(), 2);
    // The toggle lists Received first and Sent second.
    QWidget *sentTab = view.tabToggle()->tabs().at(1);
    sentTab->setFocus(Qt::TabFocusReason);
    QList<QWidget *> walked;
    // Five presses cover two rows of two buttons each and then the compose button. Each press goes
    // to the widget the previous one reached.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget());
    }
    const QList<PlainButton *> first = section->rowAt(0)->buttons();
    const QList<PlainButton *> second = section->rowAt(1)->buttons();
    QCOMPARE(walked, (QList<QWidget *>{first.at(0), first.at(1), second.at(0), second.at(1), view.composeButton()}));

    second.at(1)->setFocus(Qt::TabFocusReason); // the last row's "Cancel"
    // The id is read from the row, not assumed, so the test does not depend on which signal is
    // shown last. It is copied before the row goes away.
    const QString last = section->rowAt(1)->fields().signal.id;
    r.f.broadcast("signal.updated", signalJson(last, "canceled", {{"roomId", "room-1"}}));
    QTRY_COMPARE(section->rowCount(), 1);
    QCOMPARE(QApplication::focusWidget(), sentTab);
    // Now the only row left loses the focus by being done, which empties the queue; the tab must
    // take the focus again.
    section->rowAt(0)->buttons().at(0)->setFocus(Qt::TabFocusReason);
    r.f.broadcast("signal.updated", signalJson(section->rowAt(0)->fields().signal.id, "done", {{"roomId", "room-1"}}));
    QTRY_COMPARE(section->rowCount(), 0);
    QCOMPARE(QApplication::focusWidget(), sentTab);
}

QTEST_MAIN(TestRoomModeView)
#include "tst_room_mode_view.moc"
