// Construction of the store, its published-state setters and the stored
// settings it keeps in the user defaults.
#include "store/app_store_p.h"

#include "store/stored_settings.h"

#include "platform/bundle_info.h"
#include "platform/clock.h"
#include "platform/power_off_monitor.h"
#include "platform/user_defaults.h"
#include "server/api_client.h"
#include "server/device_token_keychain.h"
#include "server/server_message.h"
#include "store/beacon_advertiser.h"
#include "store/device_session.h"
#include "store/notification_service.h"
#include "store/setup_qr_loop.h"
#include "store/station_sign_in_tracker.h"

#include <QMetaObject>

namespace qbk {

namespace {

// Built on the first call and kept for the rest of the process, so stores created without a token
// store of their own share this one. The caller gets a borrowed pointer and must not delete it.
DeviceTokenStore *keychain()
{
    static DeviceTokenKeychain store;
    return &store;
}

} // namespace

// Static, and its arguments are taken by value: they live in the coroutine's frame, so a press
// that is still being handled depends on neither the action handler nor the private object.
QCoro::Task<void> AppStorePrivate::forwardNotificationAction(QPointer<AppStore> store,
                                                             DesktopSignalNotificationAction action)
{
    // A desktop notification can outlast the store that posted it; a press that comes after the
    // store has gone ends here without effect.
    if (!store)
        co_return;
    // The task is kept in a named local, so it lives in this frame until the wait is over. Nothing
    // touches the store after the co_await, so no second check is needed.
    QCoro::Task<> handled = store->d_func()->enqueueNotificationAction(std::move(action));
    co_await std::move(handled);
}

AppStore::AppStore(AppStoreCollaborators collaborators, QObject *parent)
    : QObject(parent), d_ptr(std::make_unique<AppStorePrivate>(this, std::move(collaborators)))
{
    // A separate step, because d_ptr is only set once the private object's constructor has
    // returned. Callbacks and observers that go through the store's d_func() would find a null
    // pointer before that.
    d_func()->construct();
}

// Only picks each collaborator or its default; nothing is connected or started here. The
// moved-from members of `collaborators` are not read again, so the order of the initialisers does
// not matter to them.
AppStorePrivate::AppStorePrivate(AppStore *store, AppStoreCollaborators collaborators)
    : q_ptr(store), m_clock(collaborators.clock ? collaborators.clock : Clock::shared()),
      m_defaults(collaborators.defaults ? collaborators.defaults : UserDefaults::shared()),
      m_tokenStore(collaborators.tokenStore ? collaborators.tokenStore : keychain()),
      m_notifications(collaborators.notifications ? collaborators.notifications : &NotificationService::shared()),
      m_services(collaborators.services.completed()), m_sslConfiguration(std::move(collaborators.sslConfiguration)),
      m_defaultServerURL(collaborators.defaultServerURL.isEmpty() ? AppStore::defaultServerURL()
                                                                  : collaborators.defaultServerURL),
      m_pairingDevice(std::move(collaborators.computerName))
{ }

void AppStorePrivate::construct()
{
    Q_Q(AppStore);
    // Stored settings are read through the defaults on every access and the
    // published state starts empty (see the member initialisers).
    m_beacon = std::make_unique<BeaconAdvertiser>();

    // The parts announce; the store connects each signal once. The session
    // reports only for the current socket of the current generation.
    m_session = std::make_unique<DeviceSession>(m_clock, m_sslConfiguration, q);
    // The store is the context object of this and the following connections, so Qt removes them
    // along with it. The lambdas capture the private object, which the store owns.
    QObject::connect(m_session.get(), &DeviceSession::revoked, q, [this] { handleDeviceRevoked(); });
    QObject::connect(m_session.get(), &DeviceSession::upgradeUnauthorized, q,
                     [this] { revalidateAfterUnauthorizedUpgrade(); });
    QObject::connect(m_session.get(), &DeviceSession::connectionStateChanged, q,
                     [this](ConnectionState state) { handleConnectionState(state); });
    QObject::connect(m_session.get(), &DeviceSession::messageReceived, q,
                     [this](const ServerMessage &message) { handle(message); });

    // The tracker works on the store's own m_state and on the session by reference. The session
    // therefore has to exist before it and be destroyed after it.
    m_stationSignIn = std::make_unique<StationSignInTracker>(m_defaults, m_clock, m_state, *m_session);
    QObject::connect(m_stationSignIn.get(), &StationSignInTracker::recordDropped, q,
                     [this] { clearFlexibleRoomSession(); });
    QObject::connect(m_stationSignIn.get(), &StationSignInTracker::sessionLeftScope, q,
                     [this] { dropStationMember(); });
    // Both steps change published state. The batch holds their signals back, so no observer sees
    // the member gone while the state derived from it is still the old one.
    QObject::connect(m_stationSignIn.get(), &StationSignInTracker::signedOut, q, [this] {
        Batch batch(this);
        dropSignedInMember();
        refreshDerivedState();
    });

    // Also borrows the session, with the same consequence for the order of creation and
    // destruction.
    m_setupQr = std::make_unique<SetupQrLoop>(m_clock, m_defaultServerURL, *m_session, m_pairingDevice);
    QObject::connect(m_setupQr.get(), &SetupQrLoop::codeShown, q,
                     [this](const QImage &image, const QString &expiresAt) { showSetupCode(image, expiresAt); });
    QObject::connect(m_setupQr.get(), &SetupQrLoop::codeFailed, q,
                     [this](const QString &error) { setSetupQrError(error); });
    QObject::connect(
        m_setupQr.get(), &SetupQrLoop::approved, q,
        [this](const PairRedeemResponse &response, const QUrl &serverURL) { completePairing(response, serverURL); });

    // Button presses of desktop notifications come back through the store.
    // (The lambda only forwards: a coroutine lambda's captures would not
    // outlive the lambda object.)
    QPointer<AppStore> self(q);
    // The handler holds a QPointer and not `this`: the notification service may be the
    // process-wide one, which outlives the store and keeps the handler.
    m_notifications->setActionHandler(
        [self](DesktopSignalNotificationAction action) { return forwardNotificationAction(self, std::move(action)); });
    m_notifications->registerCategories();

    m_services.crashReporter->start();

    // The restore runs once the constructor has returned.
    QMetaObject::invokeMethod(
        q, [this] { restoreSession(); }, Qt::QueuedConnection);

    // The power-off monitor is optional and may be null, unlike the crash reporter, which is used
    // without a test.
    if (m_services.powerOff) {
        QObject::connect(m_services.powerOff, &PowerOffMonitor::willPowerOff, q, [this] { handleWillPowerOff(); });
        // After a sleep the live connection may be dead while it looks fine.
        QObject::connect(m_services.powerOff, &PowerOffMonitor::didWake, q, [this] { m_session->checkConnection(); });
    }

    // Settings are read from the defaults on each access, so whatever this writes already counts
    // for the openAsWindow() test below.
    applyDesktopDefaultsIfNeeded();

    // Showing the window is queued like the restore and posted after it, so it runs once the
    // constructor has returned and the queued call of restoreSession() has been made.
    if (openAsWindow()) {
        QMetaObject::invokeMethod(
            q,
            [this] {
                // Asked again because the setting may have been changed between the posting and
                // the running of this call.
                if (openAsWindow())
                    m_services.mainWindow->show(q_func());
            },
            Qt::QueuedConnection);
    }
}

// Defined here, where app_store_p.h makes AppStorePrivate complete; the unique_ptr in the header
// could not delete an incomplete type.
AppStore::~AppStore() = default;

AppStorePrivate::~AppStorePrivate()
{
    // Loops asleep on the store's behalf end here, not in a sleep that would
    // never wake; the session stops its socket.
    m_setupQr.reset();
    m_keychainRetry.cancel();
    // Like the setup-QR loop above, the tracker refers to the session, so both go before it.
    // Resetting the session first would leave them with a dangling reference.
    m_stationSignIn.reset();
    m_session.reset();
}

// Worked out once, on the first call, and then the same for the whole process.
QUrl AppStore::defaultServerURL()
{
    static const QUrl url = [] {
        const QUrl fromBundle(BundleInfo::main().value(QStringLiteral("QBKServerURL")).trimmed());
        // A missing or blank entry gives an empty URL and falls through to the built-in address.
        // So does an entry without a scheme: "localhost" alone parses as a path and has no host.
        if (fromBundle.isValid() && !fromBundle.host().isEmpty()
            && (fromBundle.scheme() == QLatin1String("https") || fromBundle.scheme() == QLatin1String("http")))
            return fromBundle;
        return QUrl(QStringLiteral("https://office.quillbrook.app"));
    }();
    return url;
}

// ---- change notification ----------------------------------------------------

AppStorePrivate::Batch::Batch(AppStorePrivate *d) : m_d(d), m_store(d->q_func()) { ++d->m_batchDepth; }

AppStorePrivate::Batch::~Batch()
{
    // An observer may have destroyed the store meanwhile.
    if (!m_store)
        return;
    // Only the outermost batch announces. With one batch inside another the depth goes 1, 2, 1, 0:
    // the inner end leaves the changes pending and the outer end flushes them together.
    if (--m_d->m_batchDepth == 0)
        m_d->flushChanges();
}

// Takes one or more field bits. Setting the same field twice within a batch still gives one
// signal, as the bits are combined. Outside a batch the observers run before this returns, so a
// caller must have finished its own changes by then.
void AppStorePrivate::markChanged(quint32 fields)
{
    m_pendingChanges |= fields;
    if (m_batchDepth == 0)
        flushChanges();
}

void AppStorePrivate::flushChanges()
{
    // Emptied before anything is announced. An observer that changes the store starts with a clean
    // set, and since the batch depth is 0 here, its change is flushed at once, nested in this one,
    // with a changed() of its own.
    const quint32 fields = std::exchange(m_pendingChanges, 0);
    // Queue entry changes alone do not get past this point; they wait for a flush with at least
    // one field bit.
    if (!fields)
        return;
    AppStore *q = q_func();
    QPointer<AppStore> self(q);
    // In declaration order; an observer may destroy the store.
    auto announce = [&](quint32 bit, void (AppStore::*notify)()) {
        // Uses only locals of flushChanges(), which stay valid when an observer destroys the store
        // and this object with it. From then on the remaining signals are skipped.
        if ((fields & bit) && self)
            (q->*notify)();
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
    // The members below went with the store, so they must not be read any more.
    if (!self)
        return;
    if (!m_queueChanges.isEmpty()) {
        // Moved into a local first: a nested flush cannot send the same entries again, and the
        // list passed to observers does not change under them.
        const QList<QueueEntryChange> changes = std::exchange(m_queueChanges, {});
        Q_EMIT q->queueEntriesChanged(changes);
        if (!self)
            return;
    }
    // Last, so an observer of changed() alone is called after the individual signals of this
    // flush.
    Q_EMIT q->changed();
}

// ---- published-state setters ------------------------------------------------

template <class T>
void AppStorePrivate::assign(T &field, const T &value, quint32 bit)
{
    // An equal value neither writes nor signals. Setting the same error text twice in a row
    // announces it once; clearing it in between makes the second one announce again.
    if (field == value)
        return;
    field = value;
    markChanged(bit);
}

void AppStorePrivate::setIsPaired(bool value) { assign(m_isPaired, value, FIsPaired); }

void AppStorePrivate::setRole(DeviceRole value)
{
    // The office state compares for itself and reports whether anything changed, so its setters do
    // without assign().
    if (m_state.setRole(value))
        markChanged(FRole);
}

void AppStorePrivate::setOffice(const std::optional<Office> &value)
{
    if (m_state.setOffice(value))
        markChanged(FOffice);
}

void AppStorePrivate::setMembers(const QList<Member> &value)
{
    if (m_state.setMembers(value))
        markChanged(FMembers);
}

void AppStorePrivate::setRooms(const QList<Room> &value)
{
    if (m_state.setRooms(value))
        markChanged(FRooms);
}

void AppStorePrivate::setSignalTypes(const QList<SignalType> &value)
{
    if (m_state.setSignalTypes(value))
        markChanged(FSignalTypes);
}

void AppStorePrivate::setSignals(const QList<Signal> &value)
{
    // The same list again (the socket's snapshot after the REST answer)
    // would tell the crash reporter the notes it has.
    if (m_state.signals().holds(value))
        return;
    // Must come before the state is replaced, while the previous list can still be passed next to
    // the new one.
    m_services.crashReporter->noteActiveQueueNotes(m_state.signals().toList(), value);
    const bool changed = m_state.setSignals(value);
    m_notesRegistration = NotesRegistration::unknown; // the crash reporter wrote the notes
    // Reads the list back from the state, so the reporter gets what the state now holds and not
    // the argument.
    m_services.crashReporter->replaceActiveQueueNotes(m_state.signals().toList());
    // Announced last: outside a batch the observers run right here and may change the signals
    // again or destroy the store, so the reporter has to be up to date already.
    if (changed)
        markChanged(FSignals);
}

void AppStorePrivate::setDevice(const std::optional<Device> &value)
{
    if (m_state.setDevice(value))
        markChanged(FDevice);
}

void AppStorePrivate::setConnectionState(ConnectionState value) { assign(m_connectionState, value, FConnectionState); }

void AppStorePrivate::setLastError(const std::optional<QString> &value) { assign(m_lastError, value, FLastError); }

void AppStorePrivate::setIsSending(bool value) { assign(m_isSending, value, FIsSending); }

void AppStorePrivate::setFlexibleRoomSession(const FlexibleRoomSession &value)
{
    assign(m_flexibleRoomSession, value, FFlexibleRoomSession);
}

void AppStorePrivate::setSetupQrImage(const QImage &value)
{
    // Only null after null counts as unchanged. Images are not compared, so setting the same
    // picture twice gives two signals.
    if (m_setupQrImage.isNull() && value.isNull())
        return;
    m_setupQrImage = value;
    markChanged(FSetupQrImage);
}

void AppStorePrivate::setSetupQrExpiresAt(const std::optional<QString> &value)
{
    assign(m_setupQrExpiresAt, value, FSetupQrExpiresAt);
}

void AppStorePrivate::setSetupQrError(const std::optional<QString> &value)
{
    assign(m_setupQrError, value, FSetupQrError);
}

void AppStorePrivate::setSetupQrNotice(const std::optional<QString> &value)
{
    assign(m_setupQrNotice, value, FSetupQrNotice);
}

void AppStorePrivate::setKeychainNotice(const std::optional<QString> &value)
{
    assign(m_keychainNotice, value, FKeychainNotice);
}

// ---- stored settings --------------------------------------------------------

QString AppStorePrivate::serverURLString() const { return StoredSettings::serverURL.read(*m_defaults); }

// Writes the setting and announces nothing, as do setStoredRole() and setBeaconEnabled(); there is
// no property signal for these three.
void AppStorePrivate::setServerURLString(const QString &value) { StoredSettings::serverURL.write(*m_defaults, value); }

QString AppStorePrivate::storedRole() const { return StoredSettings::deviceRole.read(*m_defaults); }

// Changes only the stored text. The published role is held by the office state and is set through
// setRole().
void AppStorePrivate::setStoredRole(const QString &value) { StoredSettings::deviceRole.write(*m_defaults, value); }

bool AppStorePrivate::beaconEnabled() const { return StoredSettings::beaconEnabled.read(*m_defaults); }

void AppStorePrivate::setBeaconEnabled(bool value) { StoredSettings::beaconEnabled.write(*m_defaults, value); }

bool AppStorePrivate::launchAtLogin() const { return StoredSettings::launchAtLogin.read(*m_defaults); }

void AppStorePrivate::setLaunchAtLogin(bool value)
{
    // Read before the write, as no copy is cached: afterwards the old and the new value would
    // always match. The write itself also happens for an equal value; only the signal is left out.
    const bool before = launchAtLogin();
    StoredSettings::launchAtLogin.write(*m_defaults, value);
    if (before != value)
        markChanged(FLaunchAtLogin);
}

bool AppStorePrivate::openAsWindow() const { return StoredSettings::openAsWindow.read(*m_defaults); }

void AppStorePrivate::setOpenAsWindow(bool value)
{
    const bool before = openAsWindow();
    StoredSettings::openAsWindow.write(*m_defaults, value);
    if (before != value)
        markChanged(FOpenAsWindow);
}

// Parses the stored text anew on each call and gives nothing for a text that is blank, malformed
// or without a host.
std::optional<QUrl> AppStorePrivate::serverURL() const
{
    const QString text = serverURLString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed text, such as one with a space in its path, where the
    // default mode would repair it.
    const QUrl url(text, QUrl::StrictMode);
    // The host test is needed besides the other two: "localhost:8080" parses as a valid, absolute
    // URL whose scheme is "localhost", and only its empty host gives it away.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// ---- the contract: published state and settings -----------------------------

QUrl AppStore::pairingServerURL() const { return d_func()->m_defaultServerURL; }
bool AppStore::isPaired() const { return d_func()->m_isPaired; }
DeviceRole AppStore::role() const { return d_func()->m_state.role(); }
// Like the other getters that return references, this hands out no copy. A caller that needs the
// value across a change of the store or a co_await must copy it.
const std::optional<Office> &AppStore::office() const { return d_func()->m_state.office(); }
const QList<Member> &AppStore::members() const { return d_func()->m_state.members(); }
const QList<Room> &AppStore::rooms() const { return d_func()->m_state.rooms(); }
const QList<SignalType> &AppStore::signalTypes() const { return d_func()->m_state.signalTypes(); }
const SignalList &AppStore::signalList() const { return d_func()->m_state.signals(); }
const std::optional<Device> &AppStore::device() const { return d_func()->m_state.device(); }
ConnectionState AppStore::connectionState() const { return d_func()->m_connectionState; }
const std::optional<QString> &AppStore::lastError() const { return d_func()->m_lastError; }
void AppStore::setLastError(const std::optional<QString> &error) { d_func()->setLastError(error); }
bool AppStore::isSending() const { return d_func()->m_isSending; }
const FlexibleRoomSession &AppStore::flexibleRoomSession() const { return d_func()->m_flexibleRoomSession; }
const QImage &AppStore::setupQrImage() const { return d_func()->m_setupQrImage; }
const std::optional<QString> &AppStore::setupQrExpiresAt() const { return d_func()->m_setupQrExpiresAt; }
const std::optional<QString> &AppStore::setupQrError() const { return d_func()->m_setupQrError; }
const std::optional<QString> &AppStore::setupQrNotice() const { return d_func()->m_setupQrNotice; }
const std::optional<QString> &AppStore::keychainNotice() const { return d_func()->m_keychainNotice; }
// Reads the defaults, not a member, so each call sees the value stored at that moment.
bool AppStore::launchAtLogin() const { return d_func()->launchAtLogin(); }
void AppStore::setLaunchAtLogin(bool value) { d_func()->setLaunchAtLogin(value); }
bool AppStore::openAsWindow() const { return d_func()->openAsWindow(); }
void AppStore::setOpenAsWindow(bool value) { d_func()->setOpenAsWindow(value); }
// A setting written directly through this reference sends no signal; launchAtLogin and
// openAsWindow announce a change only through their setters here.
UserDefaults &AppStore::userDefaults() const { return *d_func()->m_defaults; }
NoteRegistryService &AppStore::noteRegistry() const { return *d_func()->m_services.noteRegistry; }
// The number belongs to the session object, which exists from construct() until the private
// destructor resets it.
quint64 AppStore::publicationGeneration() const { return d_func()->m_session->generation(); }
bool AppStore::hasAuthenticatedSnapshot() const { return d_func()->m_hasAuthenticatedSnapshot; }

} // namespace qbk
