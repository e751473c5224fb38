/*
 * Lays out the settings groups and keeps them in step with the store, the login item, the tray and
 * the update service. A control writes to its source, and the screen then reads the result back:
 * refresh() sets the radio buttons and remakes the device rows, readLoginStatus() sets the
 * checkbox, and rebuildUpdates() remakes the update rows. Signals and notifications from outside
 * lead to the same functions. Effects beyond the view go through m_services, whose unset entries
 * are filled in before the first widget is made. m_settingToggle marks changes to the checkbox
 * that come from code.
 */
#include "shell/settings_view.h"

#include "crash/crash_reporter.h"
#include "platform/in_process_notifications.h"
#include "platform/localization.h"
#include "platform/login_item.h"
#include "platform/machine_info.h"
#include "shell/file_reveal.h"
#include "shell/settings_parts.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "store/stored_settings.h"
#include "update/desktop_update_service.h"
#include "views/application_style.h"
#include "views/legal_links.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <memory>

namespace qbk {

namespace {

TextLabel *caption(const QString &text, const Color &color, QWidget *parent)
{
    auto *label = new TextLabel(text, Typography::font(TextStyle::caption), color, parent);
    label->setWraps(true);
    return label;
}

// A small turning spinner before a caption (the download).
QWidget *busyRow(QWidget *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *spinner = new ProgressSpinner(12, row);
    spinner->setObjectName(QStringLiteral("progress"));
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    // The label may arrive with another parent; under the row it is deleted together with it.
    label->setParent(row);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

// A button on a line of its own, at the leading edge.
QWidget *buttonRow(QWidget *button, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Moves the button under the row. rebuildUpdates() and clearRows() delete just the widgets
    // directly in their layouts, so the button has to go with its row.
    button->setParent(row);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// A column of rows with no margins of its own.
QVBoxLayout *rowsOf(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Passes an empty set of services, so each one gets its default.
SettingsView::SettingsView(AppStore *store, QWidget *parent) : SettingsView(store, Services(), parent) { }

SettingsView::SettingsView(AppStore *store, Services services, QWidget *parent)
    : QWidget(parent), m_store(store), m_services(std::move(services))
{
    // Each entry is filled on its own, so a caller can replace one, say confirmUnpair, and keep
    // the defaults for the rest. Later code calls the update service, the login item and the
    // functions without a null test, so this block has to come first.
    if (!m_services.updates)
        m_services.updates = &DesktopUpdateService::shared();
    if (!m_services.crashReporter)
        m_services.crashReporter = &CrashReporter::shared();
    if (!m_services.loginItem)
        m_services.loginItem = XdgLoginItem::forApplication();
    if (!m_services.mainWindow)
        m_services.mainWindow = &MainWindowPresenter::shared();
    if (!m_services.trayAvailable)
        m_services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_services.confirmUnpair)
        m_services.confirmUnpair = [](QWidget *parent) {
            std::unique_ptr<QMessageBox> box(makeUnpairConfirmation(parent));
            box->exec();
            // With custom buttons the return value of exec() does not tell which was pressed, so
            // the role of the clicked button decides. Escape or closing the box counts as Cancel,
            // whose reject role gives false.
            return box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
        };
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl &url) {
            // Other URLs are dropped without a message, so a link added to this screen does
            // nothing unless isLegalLink() accepts it.
            if (LegalLinks::isLegalLink(url))
                QDesktopServices::openUrl(url);
        };
    if (!m_services.showFile)
        m_services.showFile = revealFile;

    setMinimumSize(440, 560);
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(16);
    m_column->addWidget(makeSettingsHeading(this));

    // General
    auto *general = new SettingsGroup(QStringLiteral("General"), this);
    // Made without a parent, as is the row below; addRow() hands it to the group's card.
    auto *launch = new QWidget;
    QVBoxLayout *launchRows = rowsOf(launch, 4);
    m_launch = new QCheckBox(L(QStringLiteral("Launch at login")), launch);
    launchRows->addWidget(m_launch);
    m_launchErrorLabel = caption(QString(), Palette::alertRed(), launch);
    m_launchErrorLabel->setObjectName(QStringLiteral("launchError"));
    // Hidden widgets take no room in the layout, so the row is one line high until
    // launchAtLoginChanged() has a failure to show.
    m_launchErrorLabel->hide();
    launchRows->addWidget(m_launchErrorLabel);
    general->addRow(launch);
    auto *showIn = new QWidget;
    QVBoxLayout *showRows = rowsOf(showIn, 4);
    auto *choice = new QHBoxLayout;
    choice->setSpacing(12);
    choice->addWidget(new TextLabel(L(QStringLiteral("Show Quillbrook in")), Typography::font(TextStyle::body),
                                    Palette::ink(), showIn));
    choice->addStretch(1);
    m_trayOnly = new QRadioButton(L(QStringLiteral("Tray only")), showIn);
    m_appWindow = new QRadioButton(L(QStringLiteral("App window")), showIn);
    // Makes the two choices exclusive: checking one unchecks the other, which refresh() depends
    // on.
    auto *group = new QButtonGroup(showIn);
    group->addButton(m_trayOnly);
    group->addButton(m_appWindow);
    choice->addWidget(m_trayOnly);
    choice->addWidget(m_appWindow);
    showRows->addLayout(choice);
    showRows->addWidget(caption(L(QStringLiteral("Closing the app window keeps Quillbrook running in the tray.")),
                                Palette::mutedInk(), showIn));
    m_trayCaption = caption(trayMissingCaption(), Palette::mutedInk(), showIn);
    showRows->addWidget(m_trayCaption);
    general->addRow(showIn, true);
    m_column->addWidget(general);

    // toggled is also emitted when code calls setChecked(), so the flag keeps a status that was
    // just read from being applied as a user's choice.
    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_settingToggle)
            launchAtLoginChanged(on);
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can set these buttons
    // without a guard flag.
    connect(m_trayOnly, &QRadioButton::clicked, this, [this] { setShowInWindow(false); });
    connect(m_appWindow, &QRadioButton::clicked, this, [this] { setShowInWindow(true); });

    // Updates
    auto *updatesGroup = new SettingsGroup(QStringLiteral("Updates"), this);
    // A single row of the group with a layout of its own, which rebuildUpdates() can empty and
    // refill while the group stays as it is.
    m_updates = new QWidget;
    m_updates->setObjectName(QStringLiteral("updates"));
    rowsOf(m_updates, 8);
    updatesGroup->addRow(m_updates);
    m_column->addWidget(updatesGroup);

    // About
    auto *about = new SettingsGroup(QStringLiteral("About"), this);
    about->addRow(makeLabelledValue(QStringLiteral("Version"), appVersion(), nullptr));
    const std::pair<const char *, const QUrl *> links[] = {
        {"Terms of Service", &LegalLinks::terms()},
        {"Privacy Policy", &LegalLinks::privacy()},
        {"License (EULA)", &LegalLinks::eula()},
    };
    bool first = true;
    for (const auto &[key, url] : links) {
        auto *link = new LinkButton(QString::fromUtf8(key));
        // Copied for the action, which runs long after the table and the loop variables are gone.
        const QUrl target = *url;
        link->setAction([this, target] { m_services.openUrl(target); });
        // True for the first link alone, so one hairline parts the version from the links and none
        // runs between them.
        about->addRow(buttonRow(link, nullptr), first);
        first = false;
    }
    m_column->addWidget(about);

    // Device (while paired)
    m_device = new SettingsGroup(QStringLiteral("Device"), this);
    m_device->setObjectName(QStringLiteral("device"));
    m_column->addWidget(m_device);
    // Takes the spare height, so the groups stay together at the top, also when the device group
    // is hidden.
    m_column->addStretch(1);

    connect(store, &AppStore::changed, this, &SettingsView::refresh);
    connect(m_services.updates, &DesktopUpdateService::stateChanged, this, &SettingsView::rebuildUpdates);
    // The signal carries the name of whatever was posted, so the handler picks the two it needs
    // and ignores the rest.
    connect(InProcessNotificationCenter::defaultCenter(), &InProcessNotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == NotificationName::launchAtLoginStatusDidChange)
                    readLoginStatus();
                else if (name == NotificationName::trayAvailabilityDidChange)
                    refresh();
            });
    // The signals report just later changes, so the first state is fetched here. The login status
    // is left to showEvent(), and until then the checkbox is unchecked.
    refresh();
    rebuildUpdates();
}

QString SettingsView::launchFailureText(const QString &reason)
{
    const QString text = L(QStringLiteral("The login item could not be changed."));
    // Without a reason the text stays on one line instead of ending in an empty second one.
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

QMessageBox *SettingsView::makeUnpairConfirmation(QWidget *parent)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, L(QStringLiteral("Unpair device")),
        L(QStringLiteral("Unpair this device from Quillbrook? It will sign out and need to pair again.")),
        QMessageBox::NoButton, parent);
    // By default the box would guess the format and could read a translation that looks like
    // markup as rich text.
    box->setTextFormat(Qt::PlainText);
    QPushButton *unpair = box->addButton(L(QStringLiteral("Unpair this device")), QMessageBox::DestructiveRole);
    // Drawn red by the application style; Return and Escape cancel.
    unpair->setProperty(ApplicationStyle::destructiveProperty, true);
    QPushButton *cancel = box->addButton(L(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

QString SettingsView::trayMissingCaption()
{
    return L(QStringLiteral("This desktop shows no tray, so Quillbrook keeps its window open."));
}

// A member's computer can be unpaired at any time, a room or shared one just while someone is
// signed in on it. Without a device record the answer for those two is false.
bool SettingsView::canUnpair(const AppStore &store)
{
    if (store.role() == DeviceRole::member)
        return true;
    return store.device() && store.device()->signedInMemberId.has_value();
}

bool SettingsView::launchAtLoginShown() const { return m_launch->isChecked(); }

void SettingsView::readLoginStatus()
{
    // Without the flag, a status that differs from the checkbox would emit toggled and so register
    // or unregister the login item, when it was only meant to be read.
    m_settingToggle = true;
    m_launch->setChecked(m_services.loginItem->status() == LoginItem::Status::Enabled);
    m_settingToggle = false;
}

void SettingsView::launchAtLoginChanged(bool on)
{
    LoginItem *item = m_services.loginItem;
    m_launchError.reset();
    const LoginItem::Status status = item->status();
    // Skips the call when the item is already as wanted. The two directions are not mirror images:
    // switching off asks for NotRegistered, so an item that is merely not Enabled is still
    // unregistered.
    const bool done = on ? status == LoginItem::Status::Enabled : status == LoginItem::Status::NotRegistered;
    if (!done) {
        QString error;
        const bool ok = on ? item->registerItem(&error) : item->unregisterItem(&error);
        if (!ok) {
            // The failure text stays under the toggle, which shows the real
            // status; the stored choice is left as it was.
            m_launchError = launchFailureText(error);
            readLoginStatus();
            m_launchErrorLabel->setText(*m_launchError);
            m_launchErrorLabel->show();
            return;
        }
    }
    // Asked again after the change, so the store and the checkbox get the status the login item
    // reports and not the one requested. If registering succeeds but the item is not Enabled,
    // false is stored and the box is cleared.
    const bool enabled = item->status() == LoginItem::Status::Enabled;
    if (m_store)
        m_store->setLaunchAtLogin(enabled);
    m_settingToggle = true;
    m_launch->setChecked(enabled);
    m_settingToggle = false;
    // The label is hidden nowhere else after construction, so an earlier failure stays in view
    // until a change goes through.
    m_launchErrorLabel->hide();
}

void SettingsView::setShowInWindow(bool window)
{
    if (!m_store)
        return;
    m_store->setOpenAsWindow(window);
    if (window)
        m_services.mainWindow->show(m_store);
    else
        m_services.mainWindow->hide();
    // Reads the stored choice back, so the radio buttons show what the store holds and not merely
    // what was clicked.
    refresh();
}

void SettingsView::requestUnpair()
{
    // The rule that decides whether the button is made is checked again on the press, since the
    // sign-in may have changed in between.
    if (!m_store || !canUnpair(*m_store))
        return;
    // The default confirmation runs an event loop of its own, so other events are handled before
    // it returns; the store is therefore tested again after the answer.
    if (m_services.confirmUnpair(this) && m_store)
        m_store->unpair();
}

void SettingsView::refresh()
{
    if (!m_store)
        return;
    const bool tray = m_services.trayAvailable();
    // Without a tray the window is the only way in: "Tray only" cannot be
    // chosen, and the stored choice is left as it was.
    m_trayOnly->setEnabled(tray);
    m_trayCaption->setVisible(!tray);
    const bool window = m_store->openAsWindow();
    // The checked button of an exclusive group ignores setChecked(false), so each change is made
    // by the call that passes true. Going from tray to window, this line does nothing and the next
    // one moves the mark; going back, this line moves it.
    m_trayOnly->setChecked(!window);
    m_appWindow->setChecked(window);
    rebuildDevice();
}

void SettingsView::rebuildUpdates()
{
    QLayout *layout = m_updates->layout();
    // Each state is drawn from scratch, so rows of the previous one, such as its download button,
    // cannot linger.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using Kind = SettingsButton::Kind;
    DesktopUpdateService *updates = m_services.updates;
    // The system handles the updates of such a build, so it gets a button that leads there and a
    // notice. Returning here keeps the check and download rows out.
    if (updates->isAppStoreBuild()) {
        auto *open = new SettingsButton(DesktopUpdateService::openSystemUpdatesLabel(), Kind::primary);
        open->setAction([updates] { updates->openAppStoreUpdates(); });
        layout->addWidget(buttonRow(open, m_updates));
        layout->addWidget(caption(DesktopUpdateService::managedBySystemNotice(), Palette::mutedInk(), m_updates));
        return;
    }
    using State = DesktopUpdateService::State;
    // A copy, so all the rows below describe the same moment.
    const State state = updates->state();
    const QString checkKey = QStringLiteral("Check for Updates…");
    // While checking, the button holds the spinner and "Checking for
    // updates…", and cannot be pressed until the check is over.
    SettingsButton *check = state.kind == State::Kind::checking
        ? SettingsButton::busy(checkKey, L(QStringLiteral("Checking for updates…")))
        : new SettingsButton(checkKey, Kind::primary);
    check->setEnabled(state.kind != State::Kind::checking);
    check->setAction([updates] { updates->checkForUpdates(); });
    layout->addWidget(buttonRow(check, m_updates));
    // The check button stands above the result of every state, so a new check can be started from
    // any of them but checking; the cases just add what goes below it.
    switch (state.kind) {
    case State::Kind::available: {
        layout->addWidget(caption(L(QStringLiteral("Quillbrook %@ is available."), {state.version}),
                                  Palette::secondaryInk(), m_updates));
        auto *download = new SettingsButton(QStringLiteral("Download update"), Kind::primary);
        download->setAction([updates] { updates->downloadUpdate(); });
        layout->addWidget(buttonRow(download, m_updates));
        layout->addWidget(caption(
            L(QStringLiteral("Quillbrook downloads it and checks its checksum and signature before saving it.")),
            Palette::mutedInk(), m_updates));
        break;
    }
    case State::Kind::downloading:
        layout->addWidget(busyRow(caption(L(QStringLiteral("Downloading Quillbrook %@…"), {state.version}),
                                          Palette::secondaryInk(), m_updates),
                                  m_updates));
        break;
    case State::Kind::verified: {
        // Outside the desktop's download folder (none could be had), the
        // text names the folder the image is in.
        const QString saved = state.inDownloadsFolder
            ? L(QStringLiteral("Quillbrook %@ is verified and saved to your Downloads folder. Open it to install."),
                {state.version})
            : L(QStringLiteral("Quillbrook %@ is verified and saved to the folder %@. Open it to install."),
                {state.version, QDir::toNativeSeparators(QFileInfo(state.filePath).absolutePath())});
        // For the other folder, absolutePath() leaves the file name out: an image at
        // /data/new/image is described as being in /data/new.
        layout->addWidget(caption(saved, Palette::secondaryInk(), m_updates));
        auto *show = new SettingsButton(QStringLiteral("Show in Folder"), Kind::primary);
        // Copied because the action runs after the local state is gone.
        const QString path = state.filePath;
        show->setAction([this, path] { m_services.showFile(path); });
        layout->addWidget(buttonRow(show, m_updates));
        break;
    }
    case State::Kind::refused:
        layout->addWidget(
            caption(L(QStringLiteral("That download was refused and deleted.")), Palette::alertRed(), m_updates));
        // The reason is shown as the service gives it, without a lookup here, below the localised
        // headline.
        layout->addWidget(caption(state.reason, Palette::mutedInk(), m_updates));
        break;
    case State::Kind::upToDate:
        layout->addWidget(caption(L(QStringLiteral("Quillbrook is up to date.")), Palette::mutedInk(), m_updates));
        break;
    case State::Kind::failed:
        layout->addWidget(
            caption(L(QStringLiteral("Couldn’t check for updates. Try again.")), Palette::alertRed(), m_updates));
        break;
    // Nothing to add: when idle the button says it all, and while checking it carries the progress
    // text itself.
    case State::Kind::idle:
    case State::Kind::checking: break;
    }
}

void SettingsView::rebuildDevice()
{
    // Cleared before the pairing is tested, so after unpairing no names from the former office
    // remain in the hidden group.
    m_device->clearRows();
    m_device->setVisible(m_store->isPaired());
    if (!m_store->isPaired())
        return;
    // Shown in place of an office, room or member name while the store has no such record.
    const QString dots = QStringLiteral("...");
    m_device->addRow(
        makeLabelledValue(QStringLiteral("Office"), m_store->office() ? m_store->office()->name : dots, nullptr));
    switch (m_store->role()) {
    case DeviceRole::room: {
        const auto room = m_store->deviceRoom();
        m_device->addRow(makeLabelledValue(QStringLiteral("Room computer"), room ? room->name : dots, nullptr));
        break;
    }
    case DeviceRole::member: {
        const auto member = m_store->deviceMember();
        m_device->addRow(makeLabelledValue(QStringLiteral("Member"), member ? member->name : dots, nullptr));
        break;
    }
    case DeviceRole::shared: {
        const auto &device = m_store->device();
        // Needs both a device record and a name in it. If either is missing, the row shows the
        // general term instead of the dots, so label and value then read the same.
        const QString name = device && device->name ? *device->name : L(QStringLiteral("Flexible workstation"));
        m_device->addRow(makeLabelledValue(QStringLiteral("Flexible workstation"), name, nullptr));
        break;
    }
    }
    m_device->addRow(
        makeLabelledValue(QStringLiteral("Server"), StoredSettings::serverURL.read(m_store->userDefaults()), nullptr));
    // The same test guards requestUnpair(), so a button that is shown and what it does follow one
    // rule. It changes with the sign-in on a room or shared computer, and refresh() makes the rows
    // again on each store change.
    if (canUnpair(*m_store)) {
        auto *unpair = new SettingsButton(QStringLiteral("Unpair this device"), SettingsButton::Kind::destructive);
        unpair->setAction([this] { requestUnpair(); });
        m_device->addRow(buttonRow(unpair, nullptr), true);
    }
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A tray may have come or gone since the view was last shown.
    refresh();
    // The login item can be changed outside this view, so its status is read on each showing
    // instead of being taken from the store.
    readLoginStatus();
    if (m_services.crashReporter)
        m_services.crashReporter->noteScreen(QStringLiteral("settings"));
    // Showing this screen counts as seeing the update. RootView asks the same service whether one
    // is unseen when it sets the gear's dot.
    m_services.updates->markUpdateSeen();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Gives the crash reporter back the tag of the screen behind. A panel that stayed open gets no
    // show event when the settings close, so it would not note its own. The tags must match those
    // of RootView::screenTag().
    if (m_services.crashReporter && m_store)
        m_services.crashReporter->noteScreen(m_store->isPaired() ? QStringLiteral("queue") : QStringLiteral("pairing"));
}

} // namespace qbk
