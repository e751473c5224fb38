#include "shell/settings_view.h"

#include "crash/crash_reporter.h"
#include "platform/in_process_notifications.h"
#include "platform/localization.h"
#include "platform/login_item.h"
#include "platform/machine_info.h"
#include "shell/file_reveal.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "store/stored_settings.h"
#include "update/desktop_update_service.h"
#include "views/appearance.h"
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

namespace qbk {

namespace {

TextLabel *caption(const QString &text, const Color &color, QWidget *parent)
{
    auto *label = new TextLabel(text, Typography::font(TextStyle::caption), color, parent);
    label->setWraps(true);
    return label;
}

TextLabel *sectionTitle(const QString &key, QWidget *parent)
{
    return new TextLabel(L(key), Typography::font(TextStyle::headline), Palette::ink(), parent);
}

// "Label    value", the value verbatim.
QWidget *labelledValue(const QString &labelKey, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TextLabel(L(labelKey), Typography::font(TextStyle::body), Palette::ink(), row));
    layout->addStretch(1);
    auto *v = new TextLabel(value, Typography::font(TextStyle::body), Palette::secondaryInk(), row);
    v->setObjectName(labelKey);
    v->setAlignment(Qt::AlignRight);
    layout->addWidget(v);
    return row;
}

QPushButton *button(const QString &key, QWidget *parent)
{
    auto *b = new QPushButton(L(key), parent);
    b->setObjectName(key);
    return b;
}

// A small turning spinner before a caption (the check and the download).
QWidget *busyRow(QWidget *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *spinner = new ProgressSpinner(12, row);
    spinner->setObjectName(QStringLiteral("progress"));
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    label->setParent(row);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

SettingsView::SettingsView(AppStore *store, QWidget *parent) : SettingsView(store, Services(), parent) { }

SettingsView::SettingsView(AppStore *store, Services services, QWidget *parent)
    : QWidget(parent), m_store(store), m_services(std::move(services))
{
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
            QMessageBox box(
                QMessageBox::Warning, L(QStringLiteral("Unpair device")),
                L(QStringLiteral("Unpair this device from Quillbrook? It will sign out and need to pair again.")),
                QMessageBox::NoButton, parent);
            box.setTextFormat(Qt::PlainText);
            QPushButton *unpair = box.addButton(L(QStringLiteral("Unpair this device")), QMessageBox::DestructiveRole);
            box.addButton(L(QStringLiteral("Cancel")), QMessageBox::RejectRole);
            box.exec();
            return box.clickedButton() == unpair;
        };
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl &url) {
            if (LegalLinks::isLegalLink(url))
                QDesktopServices::openUrl(url);
        };
    if (!m_services.showFile)
        m_services.showFile = revealFile;

    setMinimumSize(440, 560);
    setAutoFillBackground(true);
    applyColors();
    connect(&Appearance::shared(), &Appearance::schemeChanged, this, &SettingsView::applyColors);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(8);

    // General
    m_column->addWidget(sectionTitle(QStringLiteral("General"), this));
    m_launch = new QCheckBox(L(QStringLiteral("Launch at login")), this);
    m_column->addWidget(m_launch);
    m_launchErrorLabel = caption(QString(), Palette::alertRed(), this);
    m_launchErrorLabel->setObjectName(QStringLiteral("launchError"));
    m_launchErrorLabel->hide();
    m_column->addWidget(m_launchErrorLabel);
    auto *showIn = new QWidget(this);
    auto *showRow = new QHBoxLayout(showIn);
    showRow->setContentsMargins(0, 0, 0, 0);
    showRow->addWidget(new TextLabel(L(QStringLiteral("Show Quillbrook in")), Typography::font(TextStyle::body),
                                     Palette::ink(), showIn));
    showRow->addStretch(1);
    m_trayOnly = new QRadioButton(L(QStringLiteral("Tray only")), showIn);
    m_appWindow = new QRadioButton(L(QStringLiteral("App window")), showIn);
    auto *group = new QButtonGroup(showIn);
    group->addButton(m_trayOnly);
    group->addButton(m_appWindow);
    showRow->addWidget(m_trayOnly);
    showRow->addWidget(m_appWindow);
    m_column->addWidget(showIn);
    m_column->addWidget(caption(L(QStringLiteral("Closing the app window keeps Quillbrook running in the tray.")),
                                Palette::mutedInk(), this));
    m_trayCaption = caption(trayMissingCaption(), Palette::mutedInk(), this);
    m_column->addWidget(m_trayCaption);

    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_settingToggle)
            launchAtLoginChanged(on);
    });
    connect(m_trayOnly, &QRadioButton::clicked, this, [this] { setShowInWindow(false); });
    connect(m_appWindow, &QRadioButton::clicked, this, [this] { setShowInWindow(true); });

    // Updates
    m_column->addSpacing(8);
    m_column->addWidget(sectionTitle(QStringLiteral("Updates"), this));
    m_updates = new QWidget(this);
    m_updates->setObjectName(QStringLiteral("updates"));
    new QVBoxLayout(m_updates);
    m_updates->layout()->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_updates);

    // About
    m_column->addSpacing(8);
    m_column->addWidget(sectionTitle(QStringLiteral("About"), this));
    m_column->addWidget(labelledValue(QStringLiteral("Version"), appVersion(), this));
    const std::pair<const char *, const QUrl *> links[] = {
        {"Terms of Service", &LegalLinks::terms()},
        {"Privacy Policy", &LegalLinks::privacy()},
        {"License (EULA)", &LegalLinks::eula()},
    };
    for (const auto &[key, url] : links) {
        QPushButton *link = button(QString::fromUtf8(key), this);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
        const QUrl target = *url;
        connect(link, &QPushButton::clicked, this, [this, target] { m_services.openUrl(target); });
        auto *row = new QHBoxLayout;
        row->addWidget(link);
        row->addStretch(1);
        m_column->addLayout(row);
    }

    // Device (while paired)
    m_device = new QWidget(this);
    m_device->setObjectName(QStringLiteral("device"));
    new QVBoxLayout(m_device);
    m_device->layout()->setContentsMargins(0, 8, 0, 0);
    m_column->addWidget(m_device);
    m_column->addStretch(1);

    connect(store, &AppStore::changed, this, &SettingsView::refresh);
    connect(m_services.updates, &DesktopUpdateService::stateChanged, this, &SettingsView::rebuildUpdates);
    connect(InProcessNotificationCenter::defaultCenter(), &InProcessNotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == NotificationName::launchAtLoginStatusDidChange)
                    readLoginStatus();
                else if (name == NotificationName::trayAvailabilityDidChange)
                    refresh();
            });
    refresh();
    rebuildUpdates();
}

QString SettingsView::launchFailureText(const QString &reason)
{
    const QString text = L(QStringLiteral("The login item could not be changed."));
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

QString SettingsView::trayMissingCaption()
{
    return L(QStringLiteral("This desktop shows no tray, so Quillbrook keeps its window open."));
}

bool SettingsView::canUnpair(const AppStore &store)
{
    if (store.role() == DeviceRole::member)
        return true;
    return store.device() && store.device()->signedInMemberId.has_value();
}

void SettingsView::applyColors()
{
    // The platform's own controls (toggle, choice, buttons) in the
    // interface's colours, in either appearance.
    QPalette p = palette();
    const QColor ink = Palette::ink().resolve();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, ink);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Palette::mutedInk().resolve());
    p.setColor(QPalette::Window, Palette::background().resolve());
    p.setColor(QPalette::Base, Palette::cardBackground().resolve());
    p.setColor(QPalette::Button, Palette::cardBackground().resolve());
    p.setColor(QPalette::Mid, Palette::hairline().resolve());
    p.setColor(QPalette::Highlight, Palette::acknowledgedBlue().resolve());
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
}

bool SettingsView::launchAtLoginShown() const { return m_launch->isChecked(); }

void SettingsView::readLoginStatus()
{
    m_settingToggle = true;
    m_launch->setChecked(m_services.loginItem->status() == LoginItem::Status::Enabled);
    m_settingToggle = false;
}

void SettingsView::launchAtLoginChanged(bool on)
{
    LoginItem *item = m_services.loginItem;
    m_launchError.reset();
    const LoginItem::Status status = item->status();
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
    const bool enabled = item->status() == LoginItem::Status::Enabled;
    if (m_store)
        m_store->setLaunchAtLogin(enabled);
    m_settingToggle = true;
    m_launch->setChecked(enabled);
    m_settingToggle = false;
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
    refresh();
}

void SettingsView::requestUnpair()
{
    if (!m_store || !canUnpair(*m_store))
        return;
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
    m_trayOnly->setChecked(!window);
    m_appWindow->setChecked(window);
    rebuildDevice();
}

void SettingsView::rebuildUpdates()
{
    QLayout *layout = m_updates->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    DesktopUpdateService *updates = m_services.updates;
    if (updates->isAppStoreBuild()) {
        QPushButton *open = button(DesktopUpdateService::openSystemUpdatesLabel(), m_updates);
        connect(open, &QPushButton::clicked, updates, &DesktopUpdateService::openAppStoreUpdates);
        layout->addWidget(open);
        layout->addWidget(caption(DesktopUpdateService::managedBySystemNotice(), Palette::mutedInk(), m_updates));
        return;
    }
    using Kind = DesktopUpdateService::State::Kind;
    const DesktopUpdateService::State state = updates->state();
    QPushButton *check = button(QStringLiteral("Check for Updates…"), m_updates);
    connect(check, &QPushButton::clicked, updates, &DesktopUpdateService::checkForUpdates);
    if (state.kind == Kind::checking) {
        // The button holds the spinner and "Checking for updates…", and
        // cannot be pressed until the check is over.
        check->setText(QString());
        check->setAccessibleName(L(QStringLiteral("Checking for updates…")));
        check->setEnabled(false);
        auto *inside = new QHBoxLayout(check);
        inside->setContentsMargins(10, 0, 10, 0);
        inside->addStretch(1);
        TextLabel *label = caption(L(QStringLiteral("Checking for updates…")), Palette::secondaryInk(), check);
        label->setWraps(false);
        inside->addWidget(busyRow(label, check));
        inside->addStretch(1);
        check->setMinimumWidth(inside->minimumSize().width());
    }
    layout->addWidget(check);
    switch (state.kind) {
    case Kind::available: {
        layout->addWidget(caption(L(QStringLiteral("Quillbrook %@ is available."), {state.version}),
                                  Palette::secondaryInk(), m_updates));
        QPushButton *download = button(QStringLiteral("Download update"), m_updates);
        connect(download, &QPushButton::clicked, updates, &DesktopUpdateService::downloadUpdate);
        layout->addWidget(download);
        layout->addWidget(caption(
            L(QStringLiteral("Quillbrook downloads it and checks its checksum and signature before saving it.")),
            Palette::mutedInk(), m_updates));
        break;
    }
    case Kind::downloading:
        layout->addWidget(busyRow(caption(L(QStringLiteral("Downloading Quillbrook %@…"), {state.version}),
                                          Palette::secondaryInk(), m_updates),
                                  m_updates));
        break;
    case Kind::verified: {
        // Outside the desktop's download folder (none could be had), the
        // text names the folder the image is in.
        const QString saved = state.inDownloadsFolder
            ? L(QStringLiteral("Quillbrook %@ is verified and saved to your Downloads folder. Open it to install."),
                {state.version})
            : L(QStringLiteral("Quillbrook %@ is verified and saved to the folder %@. Open it to install."),
                {state.version, QDir::toNativeSeparators(QFileInfo(state.filePath).absolutePath())});
        layout->addWidget(caption(saved, Palette::secondaryInk(), m_updates));
        QPushButton *show = button(QStringLiteral("Show in Folder"), m_updates);
        const QString path = state.filePath;
        connect(show, &QPushButton::clicked, this, [this, path] { m_services.showFile(path); });
        layout->addWidget(show);
        break;
    }
    case Kind::refused:
        layout->addWidget(
            caption(L(QStringLiteral("That download was refused and deleted.")), Palette::alertRed(), m_updates));
        layout->addWidget(caption(state.reason, Palette::mutedInk(), m_updates));
        break;
    case Kind::upToDate:
        layout->addWidget(caption(L(QStringLiteral("Quillbrook is up to date.")), Palette::mutedInk(), m_updates));
        break;
    case Kind::failed:
        layout->addWidget(
            caption(L(QStringLiteral("Couldn’t check for updates. Try again.")), Palette::alertRed(), m_updates));
        break;
    case Kind::idle:
    case Kind::checking: break;
    }
}

void SettingsView::rebuildDevice()
{
    QLayout *layout = m_device->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_device->setVisible(m_store->isPaired());
    if (!m_store->isPaired())
        return;
    const QString dots = QStringLiteral("...");
    layout->addWidget(sectionTitle(QStringLiteral("Device"), m_device));
    layout->addWidget(
        labelledValue(QStringLiteral("Office"), m_store->office() ? m_store->office()->name : dots, m_device));
    switch (m_store->role()) {
    case DeviceRole::room: {
        const auto room = m_store->deviceRoom();
        layout->addWidget(labelledValue(QStringLiteral("Room computer"), room ? room->name : dots, m_device));
        break;
    }
    case DeviceRole::member: {
        const auto member = m_store->deviceMember();
        layout->addWidget(labelledValue(QStringLiteral("Member"), member ? member->name : dots, m_device));
        break;
    }
    case DeviceRole::shared: {
        const auto &device = m_store->device();
        const QString name = device && device->name ? *device->name : L(QStringLiteral("Flexible workstation"));
        layout->addWidget(labelledValue(QStringLiteral("Flexible workstation"), name, m_device));
        break;
    }
    }
    layout->addWidget(
        labelledValue(QStringLiteral("Server"), StoredSettings::serverURL.read(m_store->userDefaults()), m_device));
    if (canUnpair(*m_store)) {
        QPushButton *unpair = button(QStringLiteral("Unpair this device"), m_device);
        connect(unpair, &QPushButton::clicked, this, &SettingsView::requestUnpair);
        layout->addWidget(unpair);
    }
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A tray may have come or gone since the view was last shown.
    refresh();
    readLoginStatus();
    if (m_services.crashReporter)
        m_services.crashReporter->noteScreen(QStringLiteral("settings"));
    m_services.updates->markUpdateSeen();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_services.crashReporter && m_store)
        m_services.crashReporter->noteScreen(m_store->isPaired() ? QStringLiteral("queue") : QStringLiteral("pairing"));
}

} // namespace qbk
