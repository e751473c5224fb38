/*
 * Drives a SharedModeView through sign-in, room choice, composing and sign-out, and checks the
 * store and the widgets after each step. A test starts a RoleViewFixture in the shared role and
 * builds the view on the fixture's store; the fixture is declared first, so the view is destroyed
 * before it. What comes from the service arrives on a later turn of the event loop and has to be
 * waited for, while a room pick or a tab press shows its result at once. The helpers below keep
 * that difference in one place: pick() acts and returns, waitForScreen() spins the loop.
 */
#include "role_view_fixture.h"
#include "support/test_main.h"

#include "views/compose_view.h"
#include "views/panel_controls.h"
#include "views/role_view_parts.h"
#include "views/shared_mode_view.h"
#include "views/station_sign_in_qr_view.h"
#include "views/text_label.h"

#include <QComboBox>

using namespace qbk;
using namespace qbk::test;

namespace {
// With an empty `signedIn` the key is left out altogether rather than sent as an empty string,
// which is how these tests describe a station with nobody signed in.
QJsonObject sharedDevice(const QString &signedIn = {})
{
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Hall station"}};
    if (!signedIn.isEmpty())
        device.insert("signedInMemberId", signedIn);
    return device;
}

// Picks the picker's entry for `roomId` as the user would.
void pick(SharedModeView &view, const QString &roomId)
{
    // setCurrentIndex() alone does not emit activated(), which QComboBox keeps for choices made by
    // the user, so the helper emits it itself once the index is in place.
    QComboBox *picker = view.roomPicker();
    const int index = picker->findData(roomId);
    // A failure here returns from this helper only. The test is marked as failed, but the caller
    // goes on with its next line.
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

// Waits until the shown view is on `screen`, and until the parts it added
// for it show: a widget added to a shown layout shows itself on a later
// turn, which under load can come after the wait has seen the screen.
[[nodiscard]] bool waitForScreen(SharedModeView &view, SharedModeView::Screen screen)
{
    if (!QTest::qWaitFor([&] { return view.screen() == screen; }, 5000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// Signs `memberId` in on the shown view and waits for the room choice.
[[nodiscard]] bool signInToTheRoomChoice(RoleViewFixture &r, SharedModeView &view, const QString &memberId)
{
    // The device passed in carries no signed-in member; the member to sign in goes separately as
    // `memberId`.
    r.signIn(memberId, sharedDevice());
    return waitForScreen(view, SharedModeView::Screen::noRoom);
}
} // namespace

// The shared workstation's panel on a store against the loopback office
// service: its three states, the room picker following the store, and the
// resets when the member or the room changes.
class TestSharedModeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signedOutShowsTheSignInScreen();
    void signInThenChooseARoom();
    void refusedRoomLeavesThePickerOnTheStoresRoom();
    void anotherMemberDropsTheRoom();
    void roomDeactivatedClosesTheComposer();
    void countsAreTheRoomsOnly();
    void signOutShowsTheSignInScreen();
};

// Pins the light scheme for the whole run, so that nothing here depends on the desktop's own
// setting.
void TestSharedModeView::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

void TestSharedModeView::signedOutShowsTheSignInScreen()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QCOMPARE(view.screen(), SharedModeView::Screen::signedOut);
    QVERIFY(view.signInView());
    QVERIFY(!view.signInView()->hasBackControl());
    QCOMPARE(view.signInView()->title(), QStringLiteral("Sign in to Hall station"));
    // Nothing has waited for the service since show(), so the card is still empty. The code comes
    // with the answer to a request, for which the last check allows ten seconds.
    QCOMPARE(view.signInView()->card()->image().isNull(), true);
    QVERIFY(QTest::qWaitFor([&] { return !view.signInView()->qrImage().isNull(); }, 10000));
}

void TestSharedModeView::signInThenChooseARoom()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-2")));
    QCOMPARE(view.signedInChip()->text(), QStringLiteral("Signed in · Ben Okafor"));
    QVERIFY(view.chooseRoomCard()->isVisible());
    QVERIFY(!view.composeButton()->isVisible());
    QVERIFY(!view.lastUsedLabel()->isVisible()); // nothing used yet
    QComboBox *picker = view.roomPicker();
    QVERIFY(picker->isEnabled());
    // The placeholder entry and the two active rooms make three.
    QCOMPARE(picker->count(), 3);
    QCOMPARE(picker->currentText(), QStringLiteral("Choose a room…"));
    // "Choose a room…" does nothing.
    pick(view, QString());
    QCOMPARE(view.screen(), SharedModeView::Screen::noRoom);
    pick(view, QStringLiteral("room-2"));
    QCOMPARE(view.screen(), SharedModeView::Screen::roomChosen);
    // One pick has to reach three places: the store's confirmed room, the saved default and the
    // picker itself. The saved id is separate from the confirmed room, which a new sign-in clears.
    QCOMPARE(r.store->confirmedFlexibleRoomId(), std::optional<QString>(QStringLiteral("room-2")));
    QCOMPARE(r.f.defaults.string(QStringLiteral("lastUsedRoomId")), QStringLiteral("room-2"));
    QCOMPARE(picker->currentData().toString(), QStringLiteral("room-2"));
    QVERIFY(view.composeButton()->isVisible());
    QVERIFY(view.tabToggle());
    // className() includes the namespace, and QCOMPARE on two char pointers compares their text,
    // so the kind of section is checked without a cast.
    QCOMPARE(view.queueSection()->metaObject()->className(), "qbk::PersonalQueueSection");
    // A press on Sent: the same tabs ease over to it while the section of
    // the new tab takes the place of the old one.
    QueueTabToggle *tabs = view.tabToggle();
    tabs->tabs().last()->click();
    QCOMPARE(view.tabToggle(), tabs);
    QCOMPARE(view.queueSection()->metaObject()->className(), "qbk::SentQueueSection");
    // The easing runs on the fixture's clock, which has not moved since the click, so the new tab
    // is still almost unselected. Advancing by exactly switchDuration brings it to 1.0 with no
    // real waiting.
    QVERIFY(tabs->selectionShown(SignalTab::sent) < 0.1);
    r.f.clock.advance(QueueTabToggle::switchDuration);
    QCOMPARE(tabs->selectionShown(SignalTab::sent), 1.0);
    tabs->tabs().first()->click();
    QCOMPARE(view.queueSection()->metaObject()->className(), "qbk::PersonalQueueSection");
    // The composer for that room.
    view.openCompose();
    QCOMPARE(view.screen(), SharedModeView::Screen::composing);
    QVERIFY(view.composeView());
    // The identity joins member and room, so a change of either one gives a different composer
    // identity.
    QCOMPARE(view.composerIdentity(), QStringLiteral("member-2:room-2"));
    view.closeCompose();
    QCOMPARE(view.screen(), SharedModeView::Screen::roomChosen);
}

void TestSharedModeView::refusedRoomLeavesThePickerOnTheStoresRoom()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-2")));
    pick(view, QStringLiteral("room-1"));
    QCOMPARE(view.roomPicker()->currentData().toString(), QStringLiteral("room-1"));
    // Room 2 is deactivated after the list was shown, then picked: the store
    // refuses it and the picker shows Room 1 again.
    QComboBox *picker = view.roomPicker();
    // The index is taken while the list still offers Room 2, and is used after the store has
    // dropped that room.
    const int stale = picker->findData(QStringLiteral("room-2"));
    QJsonArray rooms{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                     QJsonObject{{"id", "room-2"}, {"name", "Room 2"}, {"active", false}}};
    // The snapshot is changed along with the broadcast, so that the service tells the same story
    // whichever way the store reads its rooms.
    QJsonObject snapshot = r.f.peer.snapshot();
    snapshot.insert("rooms", rooms);
    r.f.peer.setSnapshot(snapshot);
    {
        // Signals emitted while blocked are lost, not queued, so the view still shows the old list
        // after this scope ends. The wait for the store has to stay inside the scope, because the
        // broadcast is handled while that wait spins the event loop.
        QSignalBlocker block(r.store); // the view has not heard of it yet
        r.f.broadcast("rooms.updated", rooms);
        QTRY_VERIFY(r.store->activeRooms().size() == 1);
    }
    picker->setCurrentIndex(stale);
    Q_EMIT picker->activated(stale);
    QCOMPARE(r.store->confirmedFlexibleRoomId(), std::optional<QString>(QStringLiteral("room-1")));
    QCOMPARE(view.roomPicker()->currentData().toString(), QStringLiteral("room-1"));
    // Down from three entries to the placeholder and Room 1. The list is current again after the
    // refused pick, although the signal about the rooms never reached the view.
    QCOMPARE(view.roomPicker()->count(), 2);
    QCOMPARE(view.screen(), SharedModeView::Screen::roomChosen);
}

void TestSharedModeView::anotherMemberDropsTheRoom()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-2")));
    pick(view, QStringLiteral("room-2"));
    // Leaves the received tab first, so that the reset checked below is a visible change.
    view.setTab(SignalTab::sent);
    // The screen is roomChosen at this point, so the wait for noRoom can succeed only once the new
    // member has made the view drop the room.
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-1")));
    QCOMPARE(view.signedInChip()->text(), QStringLiteral("Signed in · Dr. Ada Reyes"));
    QCOMPARE(view.tab(), SignalTab::received);
    // The confirmed room is gone but the last used one is still named, as an offer: the picker
    // itself stands on the placeholder and the member has to choose.
    QVERIFY(view.lastUsedLabel()->isVisible());
    QCOMPARE(view.lastUsedLabel()->text(),
             QStringLiteral("Last used: Room 2. Choose it or another room for this sign-in."));
    QCOMPARE(view.roomPicker()->currentText(), QStringLiteral("Choose a room…"));
}

void TestSharedModeView::roomDeactivatedClosesTheComposer()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-2")));
    pick(view, QStringLiteral("room-2"));
    view.openCompose();
    QCOMPARE(view.screen(), SharedModeView::Screen::composing);
    r.setRooms(QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                          QJsonObject{{"id", "room-2"}, {"name", "Room 2"}, {"active", false}}});
    // From composing straight to noRoom: losing the room takes away the composer and the room
    // screen beneath it in one go.
    QVERIFY(waitForScreen(view, SharedModeView::Screen::noRoom));
    // The compose flag is cleared too, and not merely covered by the noRoom screen.
    QVERIFY(!view.showCompose());
    QVERIFY(view.chooseRoomCard()->isVisible());
    QCOMPARE(view.roomPicker()->count(), 2);
}

void TestSharedModeView::countsAreTheRoomsOnly()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    SharedModeView view(r.store);
    view.show();
    QVERIFY(signInToTheRoomChoice(r, view, QStringLiteral("member-1")));
    pick(view, QStringLiteral("room-1"));
    // Both signals name the signed-in member as provider and differ in their room, so only the
    // room can decide which of them is shown.
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}, {"roomId", "room-1"}}));
    r.f.broadcast("signal.created", signalJson("s-2", "waiting", {{"providerId", "member-1"}, {"roomId", "room-2"}}));
    // Both must have arrived before anything is counted. With only s-1 in the store, the counts of
    // 1 below would pass without any filtering.
    QTRY_COMPARE(r.store->signalList().size(), 2);
    QCOMPARE(r.store->receivedQueueForRoom(QStringLiteral("room-1")).size(), 1);
    QCOMPARE(view.queueSection()->rows().size(), 1);
}

void TestSharedModeView::signOutShowsTheSignInScreen()
{
    RoleViewFixture r;
    // The member is already in the device the store starts with, so the view opens on the room
    // choice and needs no wait.
    QVERIFY(r.start(DeviceRole::shared, sharedDevice(QStringLiteral("member-2"))));
    SharedModeView view(r.store);
    view.show();
    QCOMPARE(view.screen(), SharedModeView::Screen::noRoom);
    PlainButton *signOut = view.signedInChip()->signOutButton();
    // A real mouse event at the button's centre, so the button has to be laid out where it can be
    // pressed.
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    QTRY_COMPARE(view.screen(), SharedModeView::Screen::signedOut);
    // One click makes exactly one sign-out request.
    QCOMPARE(r.f.requestCount("POST", "devices/me/signout"), 1);
    QVERIFY(view.signInView());
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestSharedModeView)
#include "tst_shared_mode_view.moc"
