#pragma once

#include "model/connection_state.h"
#include "model/records.h"
#include "store/cancellable_loop.h"
#include "store/desktop_signal_notification.h"
#include "store/flexible_room_session.h"
#include "store/office_state.h"
#include "store/store_services.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qbk {

class APIClient;
class BeaconAdvertiser;
class Clock;
class DeviceSession;
class DeviceTokenStore;
class NotificationService;
class ServerMessage;
class SetupQrLoop;
class StationSignInTracker;
class UserDefaults;

// What one store works with. Every pointer is borrowed and must outlive the
// store; a null member takes the production default (the process-wide clock,
// user defaults, keychain and notification service, the no-op store
// services, the build's service address, the host's computer name).
struct AppStoreCollaborators {
    Clock *clock = nullptr;
    UserDefaults *defaults = nullptr;
    DeviceTokenStore *tokenStore = nullptr;
    NotificationService *notifications = nullptr;
    StoreServices services;
    // TLS settings of the live-state socket. Absent: those of the REST
    // clients (the service trust anchors of ServerTrust, which tests point at
    // the loopback service's root).
    std::optional<QSslConfiguration> sslConfiguration;
    // The address every pairing uses; empty: AppStore::defaultServerURL().
    QUrl defaultServerURL;
    // The computer's name as sent when pairing; empty: the host name.
    std::function<QString()> computerName;
};

// The outcome of redeeming a pairing code.
struct PairingResult {
    enum class Status {
        Paired, // the session has started
        Failed, // the service or the network refused; `message` says why
        Cancelled, // the computer was paired or reset while the request ran
    };
    Status status = Status::Failed;
    QString message; // the text to show; empty when paired
    bool ok() const { return status == Status::Paired; }
};

// The one observable store of the client: the pairing, the device session
// (REST client and live-state socket), the office state every screen reads,
// the queries that define each queue, and the operations that change the
// state. Main thread only.
//
// Published state is a set of Qt properties. A change notifies its property's
// signal and then `changed()`; related fields are set together before any
// signal goes out, so an observer always sees a consistent store.
//
// Every asynchronous result of a session is applied only while the store is
// alive, paired, in the same session generation and using the same client
// object that started the work; anything else is dropped without effect.
//
// Coroutines of the store follow the project's coroutine rules
// (CONTRIBUTING.md): a QPointer to the store checked after every co_await,
// every awaited call made into a named task first, values that live across
// a suspension declared at function scope.
class AppStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY isPairedChanged)
    Q_PROPERTY(qbk::DeviceRole role READ role NOTIFY roleChanged)
    Q_PROPERTY(std::optional<qbk::Office> office READ office NOTIFY officeChanged)
    Q_PROPERTY(QList<qbk::Member> members READ members NOTIFY membersChanged)
    Q_PROPERTY(QList<qbk::Room> rooms READ rooms NOTIFY roomsChanged)
    Q_PROPERTY(QList<qbk::SignalType> signalTypes READ signalTypes NOTIFY signalTypesChanged)
    Q_PROPERTY(QList<qbk::Signal> signals READ signalList NOTIFY signalsChanged)
    Q_PROPERTY(std::optional<qbk::Device> device READ device NOTIFY deviceChanged)
    Q_PROPERTY(qbk::ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(qbk::FlexibleRoomSession flexibleRoomSession READ flexibleRoomSession NOTIFY flexibleRoomSessionChanged)
    Q_PROPERTY(QImage setupQrImage READ setupQrImage NOTIFY setupQrImageChanged)
    Q_PROPERTY(std::optional<QString> setupQrExpiresAt READ setupQrExpiresAt NOTIFY setupQrExpiresAtChanged)
    Q_PROPERTY(std::optional<QString> setupQrError READ setupQrError NOTIFY setupQrErrorChanged)
    Q_PROPERTY(std::optional<QString> setupQrNotice READ setupQrNotice NOTIFY setupQrNoticeChanged)
    Q_PROPERTY(std::optional<QString> keychainNotice READ keychainNotice NOTIFY keychainNoticeChanged)
    Q_PROPERTY(bool openAsWindow READ openAsWindow WRITE setOpenAsWindow NOTIFY openAsWindowChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    // The production store: process-wide collaborators. Starts at once
    // (restore task, crash reporter, desktop defaults).
    explicit AppStore(QObject *parent = nullptr);
    explicit AppStore(AppStoreCollaborators collaborators, QObject *parent = nullptr);
    ~AppStore() override;

    // The service address of the build (QBKServerURL of the bundle, else the
    // office service's public host).
    static QUrl defaultServerURL();
    // The address this store pairs with (the collaborators' or the default).
    QUrl pairingServerURL() const { return m_defaultServerURL; }

    // ---- published state ----------------------------------------------------
    bool isPaired() const { return m_isPaired; }
    DeviceRole role() const { return m_state.role(); }
    const std::optional<Office> &office() const { return m_state.office(); }
    const QList<Member> &members() const { return m_state.members(); }
    const QList<Room> &rooms() const { return m_state.rooms(); }
    const QList<SignalType> &signalTypes() const { return m_state.signalTypes(); }
    // The active signals only (waiting or acknowledged), in arrival order.
    const QList<Signal> &signalList() const { return m_state.signals(); }
    const std::optional<Device> &device() const { return m_state.device(); }
    // All of the above together; the queries of office_queries.h take it.
    const OfficeState &officeState() const { return m_state; }
    ConnectionState connectionState() const { return m_connectionState; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString> &error); // screens may clear it
    bool isSending() const { return m_isSending; }
    const FlexibleRoomSession &flexibleRoomSession() const { return m_flexibleRoomSession; }
    const QImage &setupQrImage() const { return m_setupQrImage; } // null: none
    const std::optional<QString> &setupQrExpiresAt() const { return m_setupQrExpiresAt; }
    const std::optional<QString> &setupQrError() const { return m_setupQrError; }
    const std::optional<QString> &setupQrNotice() const { return m_setupQrNotice; }
    // Why the keyring holds the store up: shown while a locked or not yet
    // started keyring delays the restore, and when the device token could not
    // be saved (the session then runs from memory only).
    const std::optional<QString> &keychainNotice() const { return m_keychainNotice; }

    // ---- settings the settings screen writes (user defaults) ----------------
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool openAsWindow() const;
    void setOpenAsWindow(bool value);

    // ---- what screens share with the store ----------------------------------
    // The stored settings the store reads and writes; screens keep their own
    // remembered choices there too (the composer's send defaults).
    UserDefaults &userDefaults() const { return *m_defaults; }
    // The registry of typed notes the store registers sent notes with; the
    // composer registers the note being typed.
    NoteRegistryService &noteRegistry() const { return *m_services.noteRegistry; }

    // ---- session ------------------------------------------------------------
    // The session's REST client (absent while unpaired). The station sign-in
    // view fetches its QR code through it.
    std::shared_ptr<APIClient> apiClient() const;
    quint64 publicationGeneration() const;
    bool hasAuthenticatedSnapshot() const { return m_hasAuthenticatedSnapshot; }

    // Deletes the device at the service, then resets (also on HTTP 401).
    void unpair();
    // Forgets the pairing: token, state and session; setup-QR pairing starts.
    void resetPairing();
    // Starts (again) the setup-QR pairing loop of an unpaired store.
    void beginSetupQr();

    // ---- pairing ------------------------------------------------------------
    // Redeems an 8-character code, sent as given ("ABCD-EFGH").
    QCoro::Task<PairingResult> pair(QString code, QUrl serverURL);

    // ---- queries (defined in office_queries.h) -------------------------------
    std::optional<Room> deviceRoom() const;
    std::optional<Member> deviceMember() const;
    std::optional<Member> signedInMember() const;
    std::optional<Member> actingMember() const;
    bool supportsStationSignIn() const;
    bool needsStationSignIn() const;
    QList<Signal> receivedQueueForMember(const QString &memberId) const;
    QList<Signal> receivedQueueForRoom(const std::optional<QString> &roomId = std::nullopt) const;
    QList<Signal> sentQueue(const std::optional<QString> &roomId = std::nullopt) const;
    QList<Member> activeMembers() const;
    QList<Member> recipientCandidates() const;
    QList<OfficeDepartment> departments() const;
    QString departmentLabel(const QString &key, bool plural) const;
    QList<Room> activeRooms() const;
    std::optional<QString> confirmedFlexibleRoomId() const;
    std::optional<Room> lastUsedFlexibleRoom() const;
    std::optional<int> queuePosition(const QString &signalId) const;
    QList<SignalType> activeSignalTypes() const;
    int badgeCount() const;
    QHash<QString, Signal> leadingSignalsByRoom() const;
    std::optional<Room> roomFor(const Signal &signal) const;
    std::optional<SignalType> signalTypeFor(const Signal &signal) const;
    std::optional<Member> providerFor(const Signal &signal) const;
    std::optional<Member> acknowledgerFor(const Signal &signal) const;
    std::optional<Member> requesterFor(const Signal &signal) const;

    // ---- signal and member-status operations --------------------------------
    // Coroutines take their arguments by value: they outlive the caller's.
    // Each is one REST call; the answer is applied only while its session is
    // current. A failure sets lastError, a success clears it. None throws.
    QCoro::Task<> updateSignal(Signal signal, QString action);
    QCoro::Task<> sendSignal(QString typeId, QList<QString> providerIds, std::optional<QString> toDepartment,
                             std::optional<QString> roomId, QString note);
    QCoro::Task<> signOutStation();
    QCoro::Task<> setMemberStatus(MemberStatus status);

    // ---- flexible room session (app_store_station.cpp) -----------------------
    // The signed-in member of a shared workstation chooses the room.
    void confirmFlexibleRoom(const QString &roomId);
    // The client is asked to end. When the login session is closing (the
    // user logs out of the desktop), a station member signed in here is
    // signed out as at power-off (one request, waited for at most 2 s);
    // `mayQuit` then runs once, on this thread. Otherwise nobody is signed
    // out and `mayQuit` runs at once (a plain quit signs nobody out).
    void prepareToQuit(bool loginSessionClosing, std::function<void()> mayQuit);

Q_SIGNALS:
    void isPairedChanged();
    void roleChanged();
    void officeChanged();
    void membersChanged();
    void roomsChanged();
    void signalTypesChanged();
    void signalsChanged();
    void deviceChanged();
    void connectionStateChanged();
    void lastErrorChanged();
    void isSendingChanged();
    void flexibleRoomSessionChanged();
    void setupQrImageChanged();
    void setupQrExpiresAtChanged();
    void setupQrErrorChanged();
    void setupQrNoticeChanged();
    void keychainNoticeChanged();
    void openAsWindowChanged();
    void launchAtLoginChanged();
    // After every batch of changes of published state, once.
    void changed();

private:
    // Tests reach private state through this one door (tests/support).
    friend struct AppStoreTestAccess;

    // ---- stored settings (user defaults, read and written on every access) --
    QString serverURLString() const;
    void setServerURLString(const QString &value);
    QString storedRole() const;
    void setStoredRole(const QString &value);
    bool beaconEnabled() const;
    void setBeaconEnabled(bool value);
    // "serverURL" trimmed and parsed; absent when empty or not a URL.
    std::optional<QUrl> serverURL() const;

    // ---- session (app_store_session.cpp) ------------------------------------
    // The clients and the generation are the DeviceSession's (m_session).
    QCoro::Task<> restoreSession();
    void startSession(const QUrl &baseURL, const QString &token);
    void reconnectSession(bool refresh);
    QCoro::Task<> refreshState(std::shared_ptr<APIClient> client, quint64 generation);
    void revalidateAfterUnauthorizedUpgrade();
    void handleConnectionState(ConnectionState state);
    void completePairing(const PairRedeemResponse &response, const QUrl &serverURL);
    void handleDeviceRevoked();

    // ---- office state: snapshots and live messages (app_store_snapshot.cpp) -
    void applySnapshot(const StateSnapshot &snapshot);
    void handle(const ServerMessage &message);
    void upsertSignal(const Signal &signal);
    void refreshDerivedState();
    void updateActiveQueueNotes();

    // ---- pairing (app_store_pairing.cpp) ------------------------------------
    // The setup-QR loop is a SetupQrLoop (m_setupQr).
    // The device description sent with both pairing requests.
    PairDeviceInfo pairDeviceInfo() const;

    // ---- flexible room session, power-off (app_store_station.cpp) ----------
    // The station sign-in's scope and sign-outs are a StationSignInTracker
    // (m_stationSignIn).
    void beginFlexibleRoomSession(const std::optional<QString> &memberId);
    void clearFlexibleRoomSession();
    void reconcileFlexibleRoomSession();
    void handleWillPowerOff();

    // ---- desktop defaults and login item (app_store_desktop.cpp) ------------
    void applyDesktopDefaultsIfNeeded();

    // ---- desktop notifications (app_store_notifications.cpp) ----------------
    void postSignalNotification(const Signal &signal);
    void notifySignalTransition(const Signal &signal, const std::optional<Signal> &previous);
    QCoro::Task<> enqueueNotificationAction(DesktopSignalNotificationAction action);
    QCoro::Task<> processPendingNotificationActions();
    // The notification service's action handler: hands the action to the
    // store while it lives.
    static QCoro::Task<> forwardNotificationAction(QPointer<AppStore> store, DesktopSignalNotificationAction action);

    // Published fields, one bit each, in declaration order.
    enum Field : quint32 {
        FIsPaired = 1u << 0,
        FRole = 1u << 1,
        FOffice = 1u << 2,
        FMembers = 1u << 3,
        FRooms = 1u << 4,
        FSignalTypes = 1u << 5,
        FSignals = 1u << 6,
        FDevice = 1u << 7,
        FConnectionState = 1u << 8,
        FLastError = 1u << 9,
        FIsSending = 1u << 10,
        FFlexibleRoomSession = 1u << 11,
        FSetupQrImage = 1u << 12,
        FSetupQrExpiresAt = 1u << 13,
        FSetupQrError = 1u << 14,
        FSetupQrNotice = 1u << 15,
        FKeychainNotice = 1u << 16,
        FOpenAsWindow = 1u << 17,
        FLaunchAtLogin = 1u << 18,
    };

    // Holds change notifications back until the outermost batch ends, so a
    // multi-field update reaches observers as one consistent change.
    class Batch {
    public:
        explicit Batch(AppStore *store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        QPointer<AppStore> m_store;
    };
    friend class Batch;
    void markChanged(quint32 fields);
    template <class T>
    void assign(T &field, const T &value, quint32 bit);
    void flushChanges();

    // Setters of published state: each marks its field; outside a batch the
    // change goes out at once.
    void setIsPaired(bool value);
    void setRole(DeviceRole value);
    void setOffice(const std::optional<Office> &value);
    void setMembers(const QList<Member> &value);
    void setRooms(const QList<Room> &value);
    void setSignalTypes(const QList<SignalType> &value);
    // Every assignment of the signal list: tells the crash reporter before
    // and after, so notes of active signals are always redacted.
    void setSignals(const QList<Signal> &value);
    void setDevice(const std::optional<Device> &value);
    void setConnectionState(ConnectionState value);
    void setIsSending(bool value);
    void setFlexibleRoomSession(const FlexibleRoomSession &value);
    void setSetupQrImage(const QImage &value);
    void setSetupQrExpiresAt(const std::optional<QString> &value);
    void setSetupQrError(const std::optional<QString> &value);
    void setSetupQrNotice(const std::optional<QString> &value);
    void setKeychainNotice(const std::optional<QString> &value);

    void construct();
    // The generation rule for REST results: paired, and the session's
    // current client and generation.
    bool isCurrentSession(const std::shared_ptr<APIClient> &client, quint64 generation) const;
    CrashReportSender makeCrashReportSender(std::weak_ptr<APIClient> client, quint64 generation);
    QCoro::Task<> unpairTask(std::shared_ptr<APIClient> client, quint64 generation);
    QCoro::Task<> flushCrashQueue();
    QCoro::Task<> requestNotificationPermission();
    // Keychain writes run in the background; a save that lands after a reset
    // is deleted again.
    QCoro::Task<> saveToken(QString token);
    void deleteToken();
    QCoro::Task<> retryKeychain(quint64 loop);
    void applyRestoredToken(const QString &token);
    QString computerName() const;
    // The held device without its signed-in member (nothing without one).
    void dropSignedInMember();
    // The station member is gone: device, flexible room session, sign-in
    // record and derived state follow.
    void endStationSession();
    bool officeChanges(const Office &incoming) const;

    // Collaborators.
    Clock *m_clock = nullptr;
    UserDefaults *m_defaults = nullptr;
    DeviceTokenStore *m_tokenStore = nullptr;
    NotificationService *m_notifications = nullptr;
    StoreServices m_services;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QUrl m_defaultServerURL;
    std::function<QString()> m_computerName;

    // Published state.
    bool m_isPaired = false;
    OfficeState m_state; // role, office, members, rooms, types, signals, device
    ConnectionState m_connectionState = ConnectionState::stopped;
    std::optional<QString> m_lastError;
    bool m_isSending = false;
    FlexibleRoomSession m_flexibleRoomSession;
    QImage m_setupQrImage;
    std::optional<QString> m_setupQrExpiresAt;
    std::optional<QString> m_setupQrError;
    std::optional<QString> m_setupQrNotice;
    std::optional<QString> m_keychainNotice;

    // Private state.
    std::unique_ptr<BeaconAdvertiser> m_beacon;
    QList<DesktopSignalNotificationAction> m_pendingNotificationActions;
    bool m_notificationActionInFlight = false;
    bool m_hasAuthenticatedSnapshot = false;
    std::optional<std::chrono::milliseconds> m_lastRevalidateAt; // monotonic; none: the distant past
    // The keyring retry at restore.
    CancellableLoop m_keychainRetry;

    // What the note registry last heard of the active-queue notes, so that
    // the same registration is not made again on every change.
    enum class NotesRegistration { unknown, registered, retired };
    NotesRegistration m_notesRegistration = NotesRegistration::unknown;
    // The notes' revision last registered: the store holds no copy of the
    // notes, so the kept list is changed in place, not copied.
    quint64 m_registeredNotesRevision = 0;

    // Change notifications held back by open batches.
    int m_batchDepth = 0;
    quint32 m_pendingChanges = 0;

    // The parts of the store with state of their own, made by construct().
    // Declared last, so they go first: none of them outlives what its hooks
    // reach of the store.
    std::unique_ptr<DeviceSession> m_session;
    std::unique_ptr<StationSignInTracker> m_stationSignIn;
    std::unique_ptr<SetupQrLoop> m_setupQr;
};

} // namespace qbk
