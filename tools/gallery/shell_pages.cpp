// The tray panel in each of its routes, with the update dot on its gear and
// under the crash-consent sheet, and the settings screen unpaired, paired and
// in each state of the update service. Each store, crash reporter and update
// service belongs to its page.
#include "gallery.h"
#include "gallery_store.h"

#include "support/app_store_test_access.h"
#include "support/update_service_test_access.h"

#include "crash/crash_reporter.h"
#include "crash/crash_store.h"
#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "platform/testing/fake_login_item.h"
#include "shell/consent_sheet.h"
#include "shell/root_view.h"
#include "shell/settings_view.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "update/desktop_update_service.h"
#include "views/crash_consent_view.h"
#include "views/pairing_view.h"

#include <QFile>
#include <QMessageBox>

#include <QTemporaryDir>
#include <cstdio>

namespace qbk::gallery {

namespace {

using UpdateState = DesktopUpdateService::State;
using Kind = UpdateState::Kind;

// The settings cells are laid out at this size and shellPages() takes its width for the page
// widths, so a change here moves both together.
constexpr QSize kSettings = SettingsWindowPresenter::fixedSize;

// The crash files of the gallery's reporters live in a folder of its own,
// never in the user's.
void useScratchCrashFolder()
{
    // Static, so the folder is made on the first call, shared by later ones and removed when the
    // program exits. As a plain local it would be deleted on return, leaving the variable below
    // pointing at nothing.
    static QTemporaryDir folder;
    // The variable holds for the whole process, so it has to be set before a crash is stored;
    // offeringReporter() calls this first for that reason.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
}

// A paired store of the gallery office in `role`.
AppStore *pairedStore(QObject *owner, DeviceRole role, const QString &signedIn = {},
                      ConnectionState connection = ConnectionState::connected)
{
    // The office depends on the role: a member's is built around "doc-1", a room's takes the
    // defaults of galleryOffice(), and the remaining case passes two empty arguments.
    const StateSnapshot office = role == DeviceRole::member ? galleryOffice({}, QStringLiteral("doc-1"))
        : role == DeviceRole::room                          ? galleryOffice()
                                                            : galleryOffice({}, {});
    AppStore *store = roleStore(owner, role, office, signedIn);
    // Pairing and connection are written straight into the store, so no cell has to go through a
    // real pairing to look paired.
    AppStoreTestAccess::setIsPaired(*store, true);
    AppStoreTestAccess::setConnectionState(*store, connection);
    return store;
}

// Builds a service and then puts it in `state` directly, without running a check or a download to
// get there. `unseen` is separate from the state: the "Available" settings cell leaves it false,
// while the panel cell with the dot passes true.
DesktopUpdateService *updateService(QObject *owner, const UpdateState &state, bool unseen = false,
                                    bool managedBySystem = false)
{
    DesktopUpdateService::Environment env;
    env.clock = Clock::shared();
    env.defaults = &galleryDefaults();
    // The flag is captured by value because the service may ask again after this function has
    // returned.
    env.managedBySystem = [managedBySystem] { return managedBySystem; };
    env.openUrl = [](const QUrl &) {};
    auto *service = new DesktopUpdateService(env, owner);
    DesktopUpdateServiceTestAccess::setState(*service, state);
    // Set after the state, so the value the caller asked for is the one that stands.
    DesktopUpdateServiceTestAccess::setHasUnseenUpdate(*service, unseen);
    return service;
}

// The reporter is returned without being started; offeringReporter() is the one that stores a
// crash and calls start(). The callback does nothing, so a choice made in the gallery leads
// nowhere.
CrashReporter *crashReporter(QObject *owner)
{
    return new CrashReporter({&galleryDefaults(), Clock::shared(), [](bool) {}}, owner);
}

ScreenCell panel(const QString &caption, AppStore *store, CrashReporter *crash, DesktopUpdateService *updates,
                 bool showDetail = false)
{
    auto *view = new RootView(store, crash, updates);
    // There may be no sheet, as in the ordinary panel cells; `showDetail` then has no effect.
    if (ConsentSheet *sheet = view->consentSheet())
        sheet->consentView()->setShowDetail(showDetail);
    // The size the tray panel takes for its content.
    view->resize(TrayPanel::panelSize);
    // Measured last, once the sheet's detail is set and the view has its panel size, so the cell
    // gets the size of the finished content.
    return {caption, view, TrayPanel::contentSize(view)};
}

QWidget *panelPage()
{
    QWidget *page = column();
    const UpdateState idle = UpdateState::of(Kind::idle);
    AppStore *unpaired = galleryStore(page, galleryOffice());
    return screenCells({
        panel(QStringLiteral("Unpaired: pairing, quit footer"), unpaired, crashReporter(page),
              updateService(page, idle)),
        panel(QStringLiteral("Room computer: Sent tab"), pairedStore(page, DeviceRole::room), crashReporter(page),
              updateService(page, idle)),
        panel(QStringLiteral("Member computer: quit footer"), pairedStore(page, DeviceRole::member),
              crashReporter(page), updateService(page, idle)),
        panel(QStringLiteral("Shared workstation: Received tab, offline"),
              pairedStore(page, DeviceRole::shared, {}, ConnectionState::disconnected), crashReporter(page),
              updateService(page, idle)),
        panel(QStringLiteral("Update not seen: dot on the gear"), pairedStore(page, DeviceRole::room),
              crashReporter(page),
              updateService(page, UpdateState::available(QStringLiteral("1.5"), QUrl(), QString()), true)),
    });
}

// The reporters are started while the arguments of panel() are evaluated, and the view is built
// inside it, so the stored crash is already on offer when RootView is constructed. The second cell
// also opens the document in the sheet.
QWidget *consentPanelPage()
{
    QWidget *page = column();
    const UpdateState idle = UpdateState::of(Kind::idle);
    return screenCells({
        panel(QStringLiteral("Crash of the last run: the sheet over the room panel"),
              pairedStore(page, DeviceRole::room), offeringReporter(page), updateService(page, idle)),
        panel(QStringLiteral("The sheet over pairing, document shown"), galleryStore(page, galleryOffice()),
              offeringReporter(page), updateService(page, idle), true),
    });
}

// The store's keychain notice: on the pairing screen while the keyring is
// locked at login and after two minutes of it (the setup code offered), and
// in the panel of a paired computer whose key was not saved.
QWidget *keychainNoticePage()
{
    QWidget *page = column();
    const UpdateState idle = UpdateState::of(Kind::idle);
    // Each notice needs a store of its own, since it is part of the store's state and two cells
    // sharing one would show the same text.
    AppStore *waiting = galleryStore(page, galleryOffice());
    AppStoreTestAccess::setKeychainNotice(*waiting, L(QStringLiteral("Waiting for the keyring to unlock…")));
    AppStore *locked = galleryStore(page, galleryOffice());
    AppStoreTestAccess::setKeychainNotice(
        *locked,
        L(QStringLiteral("The keyring is still locked. Unlock it to reconnect this computer, or scan the "
                         "code to set it up again.")));
    AppStore *unsaved = pairedStore(page, DeviceRole::member);
    AppStoreTestAccess::setKeychainNotice(
        *unsaved,
        L(QStringLiteral("This computer is linked, but its key could not be saved in the keyring. It will "
                         "have to be set up again after the app restarts.")));
    // The setup code the store offers meanwhile, shown before the panel is
    // laid out.
    auto *lockedView = new RootView(locked, crashReporter(page), updateService(page, idle));
    // This cell is put together by hand because the preview has to go in between building the view
    // and measuring it, and panel() does both in one step.
    PairingView::Preview setup;
    setup.setupImage = sampleCode();
    // The code runs out 262 seconds from now, so the screen has 4 minutes 22 seconds left when it
    // is built.
    setup.setupExpiresAt = formatServerDatePlain(Clock::shared()->now().addSecs(262));
    // Relies on modeContent() being the pairing view, which holds because `locked` is an unpaired
    // store.
    qobject_cast<PairingView *>(lockedView->modeContent())->showPreview(setup);
    lockedView->resize(TrayPanel::panelSize);
    const ScreenCell lockedPanel{QStringLiteral("Still locked after two minutes: the setup code offered"), lockedView,
                                 TrayPanel::contentSize(lockedView)};
    return screenCells({
        panel(QStringLiteral("Keyring locked at login: the pairing screen waits"), waiting, crashReporter(page),
              updateService(page, idle)),
        lockedPanel,
        panel(QStringLiteral("Paired, its key not saved: the notice under the header"), unsaved, crashReporter(page),
              updateService(page, idle)),
    });
}

// A settings screen on `store` with `updates`; the window presenter and the
// login item do nothing.
SettingsView *settings(AppStore *store, DesktopUpdateService *updates, bool tray = true, bool failingLoginItem = false)
{
    // Services holds plain pointers to these three objects, so they are static: they outlive this
    // call and are shared by the settings screens of both pages.
    static MainWindowPresenter mainWindow([](AppStore *, QWidget *parent) { return new QWidget(parent); });
    static FakeLoginItem loginItem;
    static FakeLoginItem failing;
    failing.setFailing(true);
    SettingsView::Services services;
    services.updates = updates;
    // Owned by the store, so the caller does not have to pass a page as well.
    services.crashReporter = crashReporter(store);
    services.loginItem = failingLoginItem ? &failing : &loginItem;
    services.mainWindow = &mainWindow;
    services.trayAvailable = [tray] { return tray; };
    services.openUrl = [](const QUrl &) {};
    services.showFile = [](const QString &) {};
    auto *view = new SettingsView(store, services);
    // Plays the part of a user turning the switch on. The failing login item refuses, which brings
    // the view into the refused state the cell is there to show.
    if (failingLoginItem)
        view->launchAtLoginChanged(true);
    return view;
}

// The question before unpairing, as a widget of the page, at the size it
// takes as a dialog.
constexpr int kConfirmationWidth = 620;
ScreenCell unpairConfirmation()
{
    QMessageBox *box = SettingsView::makeUnpairConfirmation(nullptr);
    // Makes the box an ordinary child widget that can sit in a cell, where a dialog would open as
    // a window of its own.
    box->setWindowFlags(Qt::Widget);
    // The hint is only ever cut down, never stretched: 700 by 180 becomes 620 by 180. The cap on
    // the width keeps the cell within what shellPages() reserves for it.
    return {QStringLiteral("Unpair this device: the question first"), box,
            box->sizeHint().boundedTo(QSize(kConfirmationWidth, 400))};
}

QWidget *settingsPage()
{
    QWidget *page = column();
    const UpdateState idle = UpdateState::of(Kind::idle);
    return screenCells({
        {QStringLiteral("Unpaired"), settings(galleryStore(page, galleryOffice()), updateService(page, idle)),
         kSettings},
        {QStringLiteral("Room computer, member signed in"),
         settings(pairedStore(page, DeviceRole::room, QStringLiteral("asst-1")), updateService(page, idle)), kSettings},
        {QStringLiteral("Member computer"), settings(pairedStore(page, DeviceRole::member), updateService(page, idle)),
         kSettings},
        {QStringLiteral("Shared workstation; no tray; login item refused"),
         settings(pairedStore(page, DeviceRole::shared), updateService(page, idle), false, true), kSettings},
        unpairConfirmation(),
    });
}

QWidget *settingsUpdatesPage()
{
    QWidget *page = column();
    const QUrl image(QStringLiteral("https://updates.quillbrook.app/Quillbrook-1.5.dmg"));
    // The cells appear in this order. The two "Verified" entries differ in path and in the last
    // argument, false for the file that did not go to a Downloads folder.
    const QList<std::pair<QString, UpdateState>> states{
        {QStringLiteral("Idle"), UpdateState::of(Kind::idle)},
        {QStringLiteral("Checking"), UpdateState::of(Kind::checking)},
        {QStringLiteral("Available"), UpdateState::available(QStringLiteral("1.5"), image, QString(64, u'a'))},
        {QStringLiteral("Downloading"), UpdateState::downloading(QStringLiteral("1.5"))},
        {QStringLiteral("Verified"),
         UpdateState::verified(QStringLiteral("1.5"), QStringLiteral("/home/ada/Downloads/Quillbrook-1.5.dmg"))},
        {QStringLiteral("Verified, no Downloads folder"),
         UpdateState::verified(QStringLiteral("1.5"),
                               QStringLiteral("/tmp/Quillbrook-1000/Downloads/Quillbrook-1.5.dmg"), false)},
        {QStringLiteral("Refused"),
         UpdateState::refused(QStringLiteral("The downloaded file does not match the published checksum."))},
        {QStringLiteral("Up to date"), UpdateState::of(Kind::upToDate)},
        {QStringLiteral("Failed"), UpdateState::of(Kind::failed)},
    };
    QList<ScreenCell> cells;
    // A fresh store and service for each state, so that no cell can change what another shows.
    for (const auto &[caption, state] : states)
        cells.append({caption, settings(galleryStore(page, galleryOffice()), updateService(page, state)), kSettings});
    // Added outside the loop because it differs by managedBySystem and not by state; its state is
    // idle, like the first cell's.
    cells.append(
        {QStringLiteral("Updates from the software centre"),
         settings(galleryStore(page, galleryOffice()), updateService(page, UpdateState::of(Kind::idle), false, true)),
         kSettings});
    return screenCells(cells);
}

// Adds up the cell widths, 16 for each gap between neighbours and a fixed 32. Two cells of 100
// give 32 + 16 + 200 = 248. The list must not be empty, as the gap count would then be -1.
int width(const QList<int> &cells)
{
    int sum = 32 + 16 * (int(cells.size()) - 1);
    for (int w : cells)
        sum += w;
    return sum;
}

} // namespace

// The order matters: the scratch folder is set before anything is stored, and the crash is stored
// before start(), so the reporter has something to offer.
CrashReporter *offeringReporter(QObject *owner)
{
    useScratchCrashFolder();
    CrashReporter *reporter = crashReporter(owner);
    // A failed save is printed and nothing more: the reporter is still started and returned, and
    // panel() copes with a view that has no sheet.
    if (!CrashStore::saveAwaitingConsent(sampleCrash()))
        std::fprintf(stderr, "gallery: the sample crash was not stored\n");
    reporter->start();
    return reporter;
}

QList<Page> shellPages()
{
    const int panelWidth = TrayPanel::panelSize.width();
    // The consent view, its card's border and the sheet's margin.
    const int sheetWidth = 460 + 2 + 2 * ConsentSheet::kMargin;
    // The builders are passed uncalled, so listing the pages creates no widgets. QList<int>(5,
    // panelWidth) needs its round brackets: it means five equal cells, while braces would make a
    // list of the two numbers. The "settings" row adds the confirmation by hand, one more gap of
    // 16 and its 620, because that cell has a different width from the four before it.
    return {
        {QStringLiteral("panel"), width(QList<int>(5, panelWidth)), panelPage},
        {QStringLiteral("panel-consent"), width({sheetWidth, sheetWidth}), consentPanelPage},
        {QStringLiteral("keychain-notice"), width(QList<int>(3, panelWidth)), keychainNoticePage},
        {QStringLiteral("settings"), width(QList<int>(4, kSettings.width())) + 16 + kConfirmationWidth, settingsPage},
        {QStringLiteral("settings-updates"), width(QList<int>(9, kSettings.width())), settingsUpdatesPage},
    };
}

} // namespace qbk::gallery
