#pragma once

// The private half of AppStore: its steps, its parts and its state. Only the
// store's own sources and the tests' door (tests/support) include it.
#include "store/app_store.h"

#include "store/cancellable_loop.h"
#include "store/desktop_signal_notification.h"
#include "store/office_state.h"
#include "store/pairing_device.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace qbk {

class APIClient;
class BeaconAdvertiser;
class DeviceSession;
class ServerMessage;
class SetupQrLoop;
class StationSignInTracker;

class AppStorePrivate {
public:
    Q_DECLARE_PUBLIC(AppStore)
    AppStorePrivate(AppStore *store, AppStoreCollaborators collaborators);
    ~AppStorePrivate();
    static AppStorePrivate *get(AppStore *store) { return store->d_func(); }
    static const AppStorePrivate *get(const AppStore *store) { return store->d_func(); }
    // Makes the parts, connects their signals and starts the store.
    void construct();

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
    void applyRestoredToken(const QString &token);
    QCoro::Task<> retryKeychain(quint64 loop);
    void startSession(const QUrl &baseURL, const QString &token);
    void reconnectSession(bool refresh);
    QCoro::Task<> refreshState(std::shared_ptr<APIClient> client, quint64 generation);
    // refreshState() on the main thread's next turn, while the store lives.
    void refreshLater(std::shared_ptr<APIClient> client, quint64 generation);
    void revalidateAfterUnauthorizedUpgrade();
    void handleConnectionState(ConnectionState state);
    void completePairing(const PairRedeemResponse &response, const QUrl &serverURL);
    void handleDeviceRevoked();
    void resetPairing();
    void unpair();
    QCoro::Task<> unpairTask(std::shared_ptr<APIClient> client, quint64 generation);
    // The generation rule for REST results: paired, and the session's
    // current client and generation.
    bool isCurrentSession(const std::shared_ptr<APIClient> &client, quint64 generation) const;
    CrashReportSender makeCrashReportSender(std::weak_ptr<APIClient> client, quint64 generation);
    QCoro::Task<> flushCrashQueue();
    QCoro::Task<> releaseMemorySoon();
    QCoro::Task<> requestNotificationPermission();
    // Keychain writes run in the background; a save that lands after a reset
    // is deleted again.
    QCoro::Task<> saveToken(QString token);
    void deleteToken();

    // ---- office state: snapshots and live messages (app_store_snapshot.cpp) -
    void applySnapshot(const StateSnapshot &snapshot);
    void handle(const ServerMessage &message);
    void upsertSignal(const Signal &signal);
    void refreshDerivedState();
    void updateActiveQueueNotes();
    void followNoteChange(const ShownNoteChange &notes, quint64 notesBefore);
    bool officeChanges(const Office &incoming) const;

    // ---- pairing (app_store_pairing.cpp) ------------------------------------
    void beginSetupQr();
    // A new setup code is up, or none could be had.
    void showSetupCode(const QImage &image, const QString &expiresAt);

    // ---- station sign-in, flexible room session, power-off (app_store_station.cpp)
    void beginFlexibleRoomSession(const std::optional<QString> &memberId);
    void clearFlexibleRoomSession();
    void reconcileFlexibleRoomSession();
    void handleWillPowerOff();
    // The held device without its signed-in member (nothing without one).
    void dropSignedInMember();
    // The station member is gone: the sign-in record, then what
    // dropStationMember() drops.
    void endStationSession();
    // The station member is dropped here: device, flexible room session and
    // derived state follow.
    void dropStationMember();

    // ---- desktop defaults and login item (app_store_desktop.cpp) ------------
    void applyDesktopDefaultsIfNeeded();

    // ---- desktop notifications (app_store_notifications.cpp) ----------------
    void postSignalNotification(const Signal &signal);
    // The signals of the snapshot just applied that `before` did not hold,
    // offered to postSignalNotification() in arrival order unless alerted
    // already.
    void offerMissedSignals(const QSet<QString> &before);
    void rememberAlerted(const QString &signalId);
    void notifySignalTransition(const Signal &signal, const std::optional<Signal> &previous);
    QCoro::Task<> enqueueNotificationAction(DesktopSignalNotificationAction action);
    QCoro::Task<> processPendingNotificationActions();
    // The notification service's action handler: hands the action to the
    // store while it lives.
    static QCoro::Task<> forwardNotificationAction(QPointer<AppStore> store, DesktopSignalNotificationAction action);

    // ---- change notification (app_store.cpp) --------------------------------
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
        explicit Batch(AppStorePrivate *d);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        AppStorePrivate *m_d;
        QPointer<AppStore> m_store;
    };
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
    void setLastError(const std::optional<QString> &value);
    void setIsSending(bool value);
    void setFlexibleRoomSession(const FlexibleRoomSession &value);
    void setSetupQrImage(const QImage &value);
    void setSetupQrExpiresAt(const std::optional<QString> &value);
    void setSetupQrError(const std::optional<QString> &value);
    void setSetupQrNotice(const std::optional<QString> &value);
    void setKeychainNotice(const std::optional<QString> &value);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool openAsWindow() const;
    void setOpenAsWindow(bool value);

    AppStore *q_ptr;

    // Collaborators.
    Clock *m_clock = nullptr;
    UserDefaults *m_defaults = nullptr;
    DeviceTokenStore *m_tokenStore = nullptr;
    NotificationService *m_notifications = nullptr;
    StoreServices m_services;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QUrl m_defaultServerURL;
    PairingDevice m_pairingDevice;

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
    // The queue entry changes of the open batches, numbered in order.
    QList<QueueEntryChange> m_queueChanges;
    quint64 m_queueChangeSerial = 0;
    // Signals ended since free memory was last handed back, and the wait
    // before it is: until ends have stopped for a moment, or many have
    // ended, so that a stream of ends and the last of them both hand it back.
    int m_removedSinceRelease = 0;
    OwnedSleep m_releaseWait;

    // Signals that arrive while the socket is down come with the snapshot
    // of the reconnection: each one the state before did not hold is
    // offered for an alert then, as if it had been created live.
    bool m_droppedSinceSnapshot = false;
    // The signals alerted in this run (the newest kAlertedMemory of them),
    // so that none is alerted twice by those offers.
    QSet<QString> m_alertedSignalIds;
    QList<QString> m_alertedOrder;

    // The parts of the store with state of their own, made by construct().
    // Each announces with signals that the store connects once; none calls
    // into the store. Declared last, so they go first.
    std::unique_ptr<DeviceSession> m_session;
    std::unique_ptr<StationSignInTracker> m_stationSignIn;
    std::unique_ptr<SetupQrLoop> m_setupQr;
};

// Starts `work` on the main thread's next turn, while the store still exists.
template <class F>
void later(AppStorePrivate *d, F work)
{
    QPointer<AppStore> self(d->q_func());
    QMetaObject::invokeMethod(
        self.data(),
        [self, work = std::move(work)]() mutable {
            if (self)
                work(AppStorePrivate::get(self.data()));
        },
        Qt::QueuedConnection);
}

} // namespace qbk
