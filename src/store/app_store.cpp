// Construction of the store, its published-state setters and the stored
// settings it keeps in the user defaults.
#include "store/app_store.h"

#include "store/stored_settings.h"

#include "platform/bundle_info.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/power_off_monitor.h"
#include "platform/user_defaults.h"
#include "server/api_client.h"
#include "server/device_token_keychain.h"
#include "store/beacon_advertiser.h"
#include "store/device_session.h"
#include "store/notification_service.h"
#include "store/setup_qr_loop.h"
#include "store/station_sign_in_tracker.h"

#include <QMetaObject>

namespace qbk {

namespace {

DeviceTokenStore *keychain()
{
    static DeviceTokenKeychain store;
    return &store;
}

AppStoreCollaborators desktopCollaborators()
{
    AppStoreCollaborators collaborators;
    collaborators.services = StoreServices::desktop();
    return collaborators;
}
} // namespace

QCoro::Task<void> AppStore::forwardNotificationAction(QPointer<AppStore> store, DesktopSignalNotificationAction action)
{
    if (!store)
        co_return;
    QCoro::Task<> handled = store->enqueueNotificationAction(std::move(action));
    co_await std::move(handled);
}

AppStore::AppStore(QObject *parent) : AppStore(desktopCollaborators(), parent) { }

AppStore::AppStore(AppStoreCollaborators collaborators, QObject *parent)
    : QObject(parent), m_clock(collaborators.clock ? collaborators.clock : Clock::shared()),
      m_defaults(collaborators.defaults ? collaborators.defaults : UserDefaults::shared()),
      m_tokenStore(collaborators.tokenStore ? collaborators.tokenStore : keychain()),
      m_notifications(collaborators.notifications ? collaborators.notifications : &NotificationService::shared()),
      m_services(collaborators.services.completed()), m_sslConfiguration(std::move(collaborators.sslConfiguration)),
      m_defaultServerURL(collaborators.defaultServerURL.isEmpty() ? defaultServerURL()
                                                                  : collaborators.defaultServerURL),
      m_computerName(std::move(collaborators.computerName))
{
    construct();
}

void AppStore::construct()
{
    // Stored settings are read through the defaults on every access and the
    // published state starts empty (see the member initialisers).
    m_beacon = std::make_unique<BeaconAdvertiser>();

    // The session's socket reports to the store only for the current socket
    // of the current generation; the session checks that.
    DeviceSession::Events events;
    events.revoked = [this] { handleDeviceRevoked(); };
    events.upgradeUnauthorized = [this] { revalidateAfterUnauthorizedUpgrade(); };
    events.stateChanged = [this](ConnectionState state) { handleConnectionState(state); };
    events.message = [this](const ServerMessage &message) { handle(message); };
    m_session = std::make_unique<DeviceSession>(m_clock, m_sslConfiguration, this, std::move(events));

    StationSignInTracker::Hooks station;
    station.device = [this]() -> const std::optional<Device> & { return m_state.device(); };
    station.client = [this] { return m_session->client(); };
    station.clearFlexibleRoomSession = [this] { clearFlexibleRoomSession(); };
    station.endStationSession = [this] { endStationSession(); };
    station.signedOut = [this] {
        Batch batch(this);
        dropSignedInMember();
        refreshDerivedState();
    };
    m_stationSignIn = std::make_unique<StationSignInTracker>(m_defaults, m_clock, std::move(station));

    SetupQrLoop::Hooks setupQr;
    setupQr.isPaired = [this] { return m_isPaired; };
    setupQr.makeClient = [this](const QUrl &serverURL) { return m_session->makeClient(serverURL, std::nullopt); };
    setupQr.deviceInfo = [this] { return pairDeviceInfo(); };
    setupQr.showCode = [this](const QImage &image, const QString &expiresAt) {
        Batch batch(this);
        setSetupQrImage(image);
        setSetupQrError(std::nullopt);
        setSetupQrExpiresAt(expiresAt);
    };
    setupQr.showError = [this](const QString &error) { setSetupQrError(error); };
    setupQr.approved
        = [this](const PairRedeemResponse &response, const QUrl &serverURL) { completePairing(response, serverURL); };
    m_setupQr = std::make_unique<SetupQrLoop>(m_clock, m_defaultServerURL, std::move(setupQr));

    // Button presses of desktop notifications come back through the store.
    // (The lambda only forwards: a coroutine lambda's captures would not
    // outlive the lambda object.)
    QPointer<AppStore> self(this);
    m_notifications->setActionHandler(
        [self](DesktopSignalNotificationAction action) { return forwardNotificationAction(self, std::move(action)); });
    m_notifications->registerCategories();

    m_services.crashReporter->start();

    // The restore runs once the constructor has returned.
    QMetaObject::invokeMethod(
        this, [this] { restoreSession(); }, Qt::QueuedConnection);

    if (m_services.powerOff) {
        connect(m_services.powerOff, &PowerOffMonitor::willPowerOff, this, &AppStore::handleWillPowerOff);
        // After a sleep the live connection may be dead while it looks fine.
        connect(m_services.powerOff, &PowerOffMonitor::didWake, this, [this] { m_session->checkConnection(); });
    }

    applyDesktopDefaultsIfNeeded();

    if (openAsWindow()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (openAsWindow())
                    m_services.mainWindow->show(this);
            },
            Qt::QueuedConnection);
    }
}

AppStore::~AppStore()
{
    // Loops asleep on the store's behalf end here, not in a sleep that would
    // never wake; the session stops its socket.
    m_setupQr.reset();
    m_keychainRetry.cancel();
    m_stationSignIn.reset();
    m_session.reset();
}

std::shared_ptr<APIClient> AppStore::apiClient() const { return m_session->client(); }

quint64 AppStore::publicationGeneration() const { return m_session->generation(); }

QUrl AppStore::defaultServerURL()
{
    static const QUrl url = [] {
        const QUrl fromBundle(BundleInfo::main().value(QStringLiteral("QBKServerURL")).trimmed());
        if (fromBundle.isValid() && !fromBundle.host().isEmpty()
            && (fromBundle.scheme() == QLatin1String("https") || fromBundle.scheme() == QLatin1String("http")))
            return fromBundle;
        return QUrl(QStringLiteral("https://office.quillbrook.app"));
    }();
    return url;
}

// ---- change notification ----------------------------------------------------

AppStore::Batch::Batch(AppStore *store) : m_store(store) { ++store->m_batchDepth; }

AppStore::Batch::~Batch()
{
    if (!m_store)
        return;
    if (--m_store->m_batchDepth == 0)
        m_store->flushChanges();
}

void AppStore::markChanged(quint32 fields)
{
    m_pendingChanges |= fields;
    if (m_batchDepth == 0)
        flushChanges();
}

void AppStore::flushChanges()
{
    const quint32 fields = std::exchange(m_pendingChanges, 0);
    if (!fields)
        return;
    QPointer<AppStore> self(this);
    // In declaration order; an observer may destroy the store.
    auto announce = [&](quint32 bit, void (AppStore::*notify)()) {
        if ((fields & bit) && self)
            (this->*notify)();
    };
    announce(FIsPaired, &AppStore::isPairedChanged);
    announce(FRole, &AppStore::roleChanged);
    announce(FOffice, &AppStore::officeChanged);
    announce(FMembers, &AppStore::membersChanged);
    announce(FRooms, &AppStore::roomsChanged);
    announce(FSignalTypes, &AppStore::signalTypesChanged);
    announce(FSignals, &AppStore::signalsChanged);
    announce(FDevice, &AppStore::deviceChanged);
    announce(FConnectionState, &AppStore::connectionStateChanged);
    announce(FLastError, &AppStore::lastErrorChanged);
    announce(FIsSending, &AppStore::isSendingChanged);
    announce(FFlexibleRoomSession, &AppStore::flexibleRoomSessionChanged);
    announce(FSetupQrImage, &AppStore::setupQrImageChanged);
    announce(FSetupQrExpiresAt, &AppStore::setupQrExpiresAtChanged);
    announce(FSetupQrError, &AppStore::setupQrErrorChanged);
    announce(FSetupQrNotice, &AppStore::setupQrNoticeChanged);
    announce(FKeychainNotice, &AppStore::keychainNoticeChanged);
    announce(FOpenAsWindow, &AppStore::openAsWindowChanged);
    announce(FLaunchAtLogin, &AppStore::launchAtLoginChanged);
    if (!self)
        return;
    Q_EMIT changed();
}

// ---- published-state setters ------------------------------------------------

template <class T>
void AppStore::assign(T &field, const T &value, quint32 bit)
{
    if (field == value)
        return;
    field = value;
    markChanged(bit);
}

void AppStore::setIsPaired(bool value) { assign(m_isPaired, value, FIsPaired); }

void AppStore::setRole(DeviceRole value)
{
    if (m_state.setRole(value))
        markChanged(FRole);
}

void AppStore::setOffice(const std::optional<Office> &value)
{
    if (m_state.setOffice(value))
        markChanged(FOffice);
}

void AppStore::setMembers(const QList<Member> &value)
{
    if (m_state.setMembers(value))
        markChanged(FMembers);
}

void AppStore::setRooms(const QList<Room> &value)
{
    if (m_state.setRooms(value))
        markChanged(FRooms);
}

void AppStore::setSignalTypes(const QList<SignalType> &value)
{
    if (m_state.setSignalTypes(value))
        markChanged(FSignalTypes);
}

void AppStore::setSignals(const QList<Signal> &value)
{
    m_services.crashReporter->noteActiveQueueNotes(m_state.signals(), value);
    const bool changed = m_state.setSignals(value);
    m_notesRegistration = NotesRegistration::unknown; // the crash reporter wrote the notes
    m_services.crashReporter->replaceActiveQueueNotes(m_state.signals());
    if (changed)
        markChanged(FSignals);
}

void AppStore::setDevice(const std::optional<Device> &value)
{
    if (m_state.setDevice(value))
        markChanged(FDevice);
}

void AppStore::setConnectionState(ConnectionState value) { assign(m_connectionState, value, FConnectionState); }

void AppStore::setLastError(const std::optional<QString> &value) { assign(m_lastError, value, FLastError); }

void AppStore::setIsSending(bool value) { assign(m_isSending, value, FIsSending); }

void AppStore::setFlexibleRoomSession(const FlexibleRoomSession &value)
{
    assign(m_flexibleRoomSession, value, FFlexibleRoomSession);
}

void AppStore::setSetupQrImage(const QImage &value)
{
    if (m_setupQrImage.isNull() && value.isNull())
        return;
    m_setupQrImage = value;
    markChanged(FSetupQrImage);
}

void AppStore::setSetupQrExpiresAt(const std::optional<QString> &value)
{
    assign(m_setupQrExpiresAt, value, FSetupQrExpiresAt);
}

void AppStore::setSetupQrError(const std::optional<QString> &value) { assign(m_setupQrError, value, FSetupQrError); }

void AppStore::setSetupQrNotice(const std::optional<QString> &value) { assign(m_setupQrNotice, value, FSetupQrNotice); }

void AppStore::setKeychainNotice(const std::optional<QString> &value)
{
    assign(m_keychainNotice, value, FKeychainNotice);
}

// ---- stored settings --------------------------------------------------------

QString AppStore::serverURLString() const { return StoredSettings::serverURL.read(*m_defaults); }

void AppStore::setServerURLString(const QString &value) { StoredSettings::serverURL.write(*m_defaults, value); }

QString AppStore::storedRole() const { return StoredSettings::deviceRole.read(*m_defaults); }

void AppStore::setStoredRole(const QString &value) { StoredSettings::deviceRole.write(*m_defaults, value); }

bool AppStore::beaconEnabled() const { return StoredSettings::beaconEnabled.read(*m_defaults); }

void AppStore::setBeaconEnabled(bool value) { StoredSettings::beaconEnabled.write(*m_defaults, value); }

bool AppStore::launchAtLogin() const { return StoredSettings::launchAtLogin.read(*m_defaults); }

void AppStore::setLaunchAtLogin(bool value)
{
    const bool before = launchAtLogin();
    StoredSettings::launchAtLogin.write(*m_defaults, value);
    if (before != value)
        markChanged(FLaunchAtLogin);
}

bool AppStore::openAsWindow() const { return StoredSettings::openAsWindow.read(*m_defaults); }

void AppStore::setOpenAsWindow(bool value)
{
    const bool before = openAsWindow();
    StoredSettings::openAsWindow.write(*m_defaults, value);
    if (before != value)
        markChanged(FOpenAsWindow);
}

std::optional<QUrl> AppStore::serverURL() const
{
    const QString text = serverURLString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString AppStore::computerName() const
{
    if (m_computerName)
        return m_computerName();
    return qbk::computerName();
}

} // namespace qbk
