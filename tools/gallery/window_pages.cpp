// The main window split per role, under the crash-consent sheet, and its
// sidebar in each form, on gallery stores marked paired through the store's
// test door.
#include "gallery.h"
#include "gallery_store.h"

#include "support/app_store_test_access.h"

#include "crash/crash_reporter.h"
#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/user_defaults.h"
#include "shell/consent_sheet.h"
#include "shell/window_root_view.h"
#include "shell/window_sidebar.h"
#include "views/crash_consent_view.h"
#include "views/station_sign_in_qr_view.h"

namespace qbk::gallery {

namespace {

// The frames and the page widths in windowPages both take this size, so changing it here changes
// both.
constexpr QSize kWindow = WindowRootView::kIdealSize;
// The width is the sidebar's own; the height of 600 is set here and limits how many rooms fit
// without scrolling.
constexpr QSize kSidebar(WindowSidebar::kWidth, 600);

// A paired store of `office` in `role`, signed in by `signedIn`, with
// `room` confirmed for that member on a shared workstation.
AppStore *windowStore(QObject *owner, DeviceRole role, const StateSnapshot &office, const QString &signedIn = {},
                      const QString &room = {})
{
    // The setters below write straight into the store, so refreshDerivedState comes last: what it
    // derives then rests on the paired flag and the room session together.
    AppStore *store = roleStore(owner, role, office, signedIn);
    AppStoreTestAccess::setIsPaired(*store, true);
    // The session joins member and room, so a caller that passes `room` must pass `signedIn` too.
    // With an empty room the member is signed in but has no room yet, as on the shared page's
    // second screen.
    if (!room.isEmpty())
        AppStoreTestAccess::setFlexibleRoomSession(*store, {signedIn, room});
    AppStoreTestAccess::refreshDerivedState(*store);
    return store;
}

// Builds a window on the store and picks its tab. Without `crash` the window gets a null reporter,
// which is how the pages without a consent sheet are made.
WindowRootView *window(AppStore *store, SignalTab tab = SignalTab::received, CrashReporter *crash = nullptr)
{
    auto *view = new WindowRootView(store, crash);
    view->setTab(tab);
    // The sign-in view exists only while the window shows that screen, hence the null check. Where
    // it does exist, it gets the sample code with an expiry 38 seconds ahead.
    if (StationSignInQrView *signIn = view->signInView())
        signIn->showPreview(sampleCode(), formatServerDatePlain(Clock::shared()->now().addSecs(38)), std::nullopt);
    return view;
}

QWidget *roomPage()
{
    QWidget *page = column();
    // Each window has a store of its own, even where two are built from the same office, so a
    // change to one screen's store does not reach its neighbours.
    auto *sent = window(windowStore(page, DeviceRole::room, busyOffice("room-1", {})), SignalTab::sent);
    auto *sendOnly = window(windowStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // The store is kept in a variable because its error is set further down, once the window is
    // there.
    AppStore *member = windowStore(page, DeviceRole::room, busyOffice("room-1", {}), QStringLiteral("doc-1"));
    auto *signedIn = window(member);
    // The window already exists at this point, so the error line reaches it as a change in the
    // store, not through its constructor.
    member->setLastError(QStringLiteral("Could not sign out: the office service did not answer."));
    return screenRow({{QStringLiteral("Room computer: Sent tab, nobody signed in"), sent},
                      {QStringLiteral("Received tab: sends only"), sendOnly},
                      {QStringLiteral("Signed in, received, error line"), signedIn}},
                     kWindow);
}

QWidget *screensPage()
{
    QWidget *page = column();
    AppStore *unpaired = galleryStore(page, busyOffice("room-1", {}));
    // The window is built directly here, without window(), so neither a tab nor a sign-in preview
    // is set.
    auto *pairing = new WindowRootView(unpaired);
    // The last argument of busyOffice is what sets this office apart from the others on the page;
    // it gives the room that wants a signed-in sender.
    auto *required = window(windowStore(page, DeviceRole::room, busyOffice("room-1", {}, true)));
    auto *requested = window(windowStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // window() looked for a sign-in view before this request was made, so the preview has to be
    // given again afterwards. The request must come first, as it is what brings the view up.
    requested->requestSignInQr();
    requested->signInView()->showPreview(sampleCode(), formatServerDatePlain(Clock::shared()->now().addSecs(38)),
                                         std::nullopt);
    auto *compose = window(windowStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // The composer is opened on the finished window; the store is the same kind as for the plain
    // room screens.
    compose->openCompose();
    return screenRow({{QStringLiteral("Unpaired: pairing"), pairing},
                      {QStringLiteral("Room requiring a signed-in sender"), required},
                      {QStringLiteral("Sign-in asked for (back)"), requested},
                      {QStringLiteral("Composer, the room's own"), compose}},
                     kWindow);
}

QWidget *memberPage()
{
    QWidget *page = column();
    auto *queue = window(windowStore(page, DeviceRole::member, busyOffice({}, "doc-1")));
    // A separate snapshot is changed here before its store is built, so the window beside it, made
    // from another busyOffice call, keeps its member on shift.
    StateSnapshot offShift = busyOffice({}, "doc-1");
    // The member is picked by position, not by id, so a new order of the members in busyOffice
    // would put someone else off shift.
    offShift.members[0].onShift = false;
    auto *off = window(windowStore(page, DeviceRole::member, offShift));
    // This screen belongs to another member, "asst-2", and opens on the sent tab in place of the
    // default.
    auto *sent = window(windowStore(page, DeviceRole::member, busyOffice({}, "asst-2")), SignalTab::sent);
    return screenRow({{QStringLiteral("Member computer: received"), queue},
                      {QStringLiteral("Off shift"), off},
                      {QStringLiteral("Sent tab"), sent}},
                     kWindow);
}

QWidget *sharedPage()
{
    QWidget *page = column();
    // Both ids are empty, as the workstation belongs to neither a room nor a member. The device
    // name is set in the snapshot before the stores are built, so all four screens carry it; the
    // sidebar page shows the case without a name.
    StateSnapshot named = busyOffice({}, {});
    named.device.name = QStringLiteral("Hall station");
    auto *signedOut = window(windowStore(page, DeviceRole::shared, named));
    // The last used room is read while the view is built; the key goes
    // again at once, so the other pages never see it.
    UserDefaults &defaults = galleryDefaults();
    defaults.setValue(QStringLiteral("lastUsedRoomId"), QStringLiteral("room-2"));
    // No room is passed, so no room session is set and the stored "room-2" can only serve as the
    // last used one. The two windows after it have "room-1" confirmed.
    auto *noRoom = window(windowStore(page, DeviceRole::shared, named, QStringLiteral("doc-1")));
    defaults.remove(QStringLiteral("lastUsedRoomId"));
    auto *chosen
        = window(windowStore(page, DeviceRole::shared, named, QStringLiteral("doc-1"), QStringLiteral("room-1")));
    // The same member and room as the window before, in a store of its own, so that this one can
    // go on to the composer.
    auto *compose
        = window(windowStore(page, DeviceRole::shared, named, QStringLiteral("doc-1"), QStringLiteral("room-1")));
    compose->openCompose();
    return screenRow({{QStringLiteral("Shared workstation: nobody signed in"), signedOut},
                      {QStringLiteral("Signed in, no room (last used)"), noRoom},
                      {QStringLiteral("Room chosen in the sidebar"), chosen},
                      {QStringLiteral("Composing for the room"), compose}},
                     kWindow);
}

// A crash of the last run offered over the window without a tray.
QWidget *consentPage()
{
    QWidget *page = column();
    // The reporter is an argument, so it has stored the sample crash and been started before the
    // window is built around it.
    auto *member = window(windowStore(page, DeviceRole::member, busyOffice({}, "doc-1")), SignalTab::received,
                          offeringReporter(page));
    AppStore *unpaired = galleryStore(page, busyOffice("room-1", {}));
    // A second offeringReporter call saves the crash again and gives this window its own offer,
    // independent of the member window's.
    auto *pairing = window(unpaired, SignalTab::received, offeringReporter(page));
    // window() has no parameter for the detail, unlike panel() on the shell pages, so it is opened
    // on the sheet afterwards.
    pairing->consentSheet()->consentView()->setShowDetail(true);
    return screenRow({{QStringLiteral("Crash of the last run: the sheet over the member window"), member},
                      {QStringLiteral("The sheet over pairing, document shown"), pairing}},
                     kWindow);
}

// Makes a sidebar without a window around it. `nav` says which entry is the current one, and the
// third argument is left empty.
WindowSidebar *sidebar(AppStore *store, WindowNav nav = WindowNav::signals)
{
    return new WindowSidebar(store, nav, {});
}

QWidget *sidebarPage()
{
    QWidget *page = column();
    auto *room = sidebar(windowStore(page, DeviceRole::room, busyOffice("room-1", {})));
    // The office is asked for with "room-9", an id its room list does not know, which gives the
    // sidebar for an unknown room.
    auto *unknown = sidebar(windowStore(page, DeviceRole::room, busyOffice("room-9", {})));
    auto *flexible = sidebar(windowStore(page, DeviceRole::shared, busyOffice({}, {})));
    // With both a member and a room given, windowStore also sets the room session, so the sidebar
    // has a confirmed room to show.
    auto *signedIn = sidebar(
        windowStore(page, DeviceRole::shared, busyOffice({}, {}), QStringLiteral("doc-1"), QStringLiteral("room-2")));
    auto *member = sidebar(windowStore(page, DeviceRole::member, busyOffice({}, "doc-1")), WindowNav::settings);
    StateSnapshot many = busyOffice("room-1", {});
    // Numbers 4 to 16 add 13 rooms, and the long name below makes 14 on top of the office's own,
    // enough to overfill the sidebar. The "extra-" prefix keeps these ids apart from ids such as
    // "room-1".
    for (int i = 4; i <= 16; ++i)
        many.rooms.append(Room{QStringLiteral("extra-%1").arg(i), QStringLiteral("Treatment room %1").arg(i),
                               std::nullopt, std::nullopt});
    // The name is too long for a narrow sidebar and holds an ampersand, which Qt takes as a
    // shortcut mark in button texts unless it is doubled.
    many.rooms.append(Room{QStringLiteral("long"), QStringLiteral("Paediatric surgery & recovery, east wing"),
                           std::nullopt, std::nullopt});
    auto *scrolling = sidebar(windowStore(page, DeviceRole::room, many, QStringLiteral("doc-2")));
    return screenRow({{QStringLiteral("Room computer"), room},
                      {QStringLiteral("Unknown room"), unknown},
                      {QStringLiteral("Flexible, no name"), flexible},
                      {QStringLiteral("Signed in, room chosen"), signedIn},
                      {QStringLiteral("Member computer, Settings"), member},
                      {QStringLiteral("Many rooms, signed in"), scrolling}},
                     kSidebar);
}

} // namespace

QList<Page> windowPages()
{
    // The first argument of rowWidth must follow the number of screens in the page's row. Three
    // windows need three times their width plus 64, and six sidebars six times theirs plus 112.
    return {
        {QStringLiteral("main-window-room"), rowWidth(3, kWindow), roomPage},
        {QStringLiteral("main-window-screens"), rowWidth(4, kWindow), screensPage},
        {QStringLiteral("main-window-member"), rowWidth(3, kWindow), memberPage},
        {QStringLiteral("main-window-shared"), rowWidth(4, kWindow), sharedPage},
        {QStringLiteral("main-window-consent"), rowWidth(2, kWindow), consentPage},
        {QStringLiteral("window-sidebar"), rowWidth(6, kSidebar), sidebarPage},
    };
}

} // namespace qbk::gallery
