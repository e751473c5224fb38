// The role views in their states, each on a gallery store whose role,
// device and room session are set through the store's test door.
#include "gallery.h"
#include "gallery_store.h"

#include "support/app_store_test_access.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "views/provider_mode_view.h"
#include "views/room_mode_view.h"
#include "views/shared_mode_view.h"

namespace qbk {
namespace gallery {

namespace {

QWidget *roomPage()
{
    QWidget *page = column();
    auto *sent = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // Built from the same data as the first view; only the selected tab differs.
    auto *sendOnly = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-1", {})));
    sendOnly->setTab(SignalTab::received);
    // Kept in a variable because the error line is set on the store itself, after the view exists.
    AppStore *withMember = roleStore(page, DeviceRole::room, busyOffice("room-1", {}), QStringLiteral("doc-1"));
    auto *signedIn = new RoomModeView(withMember);
    signedIn->setTab(SignalTab::received);
    withMember->setLastError(QStringLiteral("Could not sign out: the office service did not answer."));
    // The third argument makes the office demand a signed-in sender, and no member is signed in
    // here.
    auto *required = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-1", {}, true)));
    auto *requested = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // Puts the view into its sign-in state by the view's own call, where the office does not
    // demand it.
    requested->requestSignInQr();
    // This id is meant to match no room of the office, so the view has to cope with a room it
    // cannot find.
    auto *unknownRoom = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-9", {})));
    return screenRow({{QStringLiteral("Sent tab, nobody signed in"), sent},
                      {QStringLiteral("Received tab: sends only"), sendOnly},
                      {QStringLiteral("Signed in, received, error line"), signedIn},
                      {QStringLiteral("Sign-in required by the office"), required},
                      {QStringLiteral("Sign-in requested (back)"), requested},
                      {QStringLiteral("Unknown room"), unknownRoom}});
}

// The two composers differ only in the signed-in member, which decides between a fixed room and a
// choice of rooms.
QWidget *roomComposerPage()
{
    QWidget *page = column();
    auto *alone = new RoomModeView(roleStore(page, DeviceRole::room, busyOffice("room-1", {})));
    alone->openCompose();
    auto *member = new RoomModeView(
        roleStore(page, DeviceRole::room, busyOffice("room-1", {}), QStringLiteral("asst-1")));
    member->openCompose();
    return screenRow({{QStringLiteral("Composer, nobody signed in (fixed room)"), alone},
                      {QStringLiteral("Composer, signed in (room choice)"), member}});
}

// On a member computer the person comes from the office's memberId and not from a sign-in, so
// roleStore() gets no fourth argument here.
QWidget *providerPage()
{
    QWidget *page = column();
    auto *queue = new ProviderModeView(roleStore(page, DeviceRole::member, busyOffice({}, "doc-1")));
    StateSnapshot offShift = busyOffice({}, "doc-1");
    // Changes a local copy, so the other views keep their member on shift. The index reaches the
    // person shown only while doc-1 comes first in the office's member list.
    offShift.members[0].onShift = false;
    AppStore *offStore = roleStore(page, DeviceRole::member, offShift);
    auto *off = new ProviderModeView(offStore);
    offStore->setLastError(QStringLiteral("You're on a short cooldown after being moved off shift."));
    // The hygienist has none of the sample signals, which are for Dr. Reyes and Ben Okafor, so the
    // queue is empty.
    auto *empty = new ProviderModeView(roleStore(page, DeviceRole::member, busyOffice({}, "hyg-1")));
    // An id that belongs to no member, for the state in which the view cannot find its person.
    auto *unknown = new ProviderModeView(roleStore(page, DeviceRole::member, busyOffice({}, "nobody")));
    auto *compose = new ProviderModeView(roleStore(page, DeviceRole::member, busyOffice({}, "doc-1")));
    compose->openCompose();
    return screenRow({{QStringLiteral("Queue with rows"), queue},
                      {QStringLiteral("Off shift, error line"), off},
                      {QStringLiteral("Empty queue"), empty},
                      {QStringLiteral("Unknown member"), unknown},
                      {QStringLiteral("Composer"), compose}});
}

// The order matters: the signed-out view is built before the last used room is set, and the views
// with a chosen room after it has been removed. Only the second view is built while the key
// exists.
QWidget *sharedPage()
{
    QWidget *page = column();
    auto *signedOut = new SharedModeView(roleStore(page, DeviceRole::shared, busyOffice({}, {})));
    // The last used room is read while the view is built; the key goes
    // again at once, so the other pages never see it.
    UserDefaults &defaults = galleryDefaults();
    defaults.setValue(QStringLiteral("lastUsedRoomId"), QStringLiteral("room-2"));
    auto *noRoom = new SharedModeView(
        roleStore(page, DeviceRole::shared, busyOffice({}, {}), QStringLiteral("doc-1")));
    defaults.remove(QStringLiteral("lastUsedRoomId"));
    AppStore *chosenStore = roleStore(page, DeviceRole::shared, busyOffice({}, {}), QStringLiteral("doc-1"));
    // The session names the member and then the room, with the same member as the sign-in above.
    // It is set before the view is built, so the view starts with its room already chosen.
    AppStoreTestAccess::setFlexibleRoomSession(*chosenStore, {QStringLiteral("doc-1"), QStringLiteral("room-1")});
    auto *chosen = new SharedModeView(chosenStore);
    AppStore *sentStore = roleStore(page, DeviceRole::shared, busyOffice({}, {}), QStringLiteral("asst-2"));
    AppStoreTestAccess::setFlexibleRoomSession(*sentStore, {QStringLiteral("asst-2"), QStringLiteral("room-2")});
    auto *sent = new SharedModeView(sentStore);
    // Another member and room than in the received view, with the tab switched to what was sent.
    sent->setTab(SignalTab::sent);
    AppStore *composeStore = roleStore(page, DeviceRole::shared, busyOffice({}, {}), QStringLiteral("doc-1"));
    AppStoreTestAccess::setFlexibleRoomSession(*composeStore, {QStringLiteral("doc-1"), QStringLiteral("room-1")});
    auto *compose = new SharedModeView(composeStore);
    // The composer opens on a store that already has a room session, so it writes for that room.
    compose->openCompose();
    return screenRow({{QStringLiteral("Nobody signed in"), signedOut},
                      {QStringLiteral("Signed in, no room (last used)"), noRoom},
                      {QStringLiteral("Room chosen, received"), chosen},
                      {QStringLiteral("Room chosen, sent"), sent},
                      {QStringLiteral("Composing for the room"), compose}});
}

} // namespace

QList<Page> rolePages()
{
    // The number given to rowWidth() is the count of screens the page function puts in its row: 6,
    // 2, 5 and 5. Adding or removing a screen means changing it here too, or the page is laid out
    // at a width meant for another count.
    return {
        {QStringLiteral("room-computer"), rowWidth(6), roomPage},
        {QStringLiteral("room-computer-composer"), rowWidth(2), roomComposerPage},
        {QStringLiteral("member-computer"), rowWidth(5), providerPage},
        {QStringLiteral("shared-workstation"), rowWidth(5), sharedPage},
    };
}

} // namespace gallery
} // namespace qbk
