#pragma once

#include "model/connection_state.h"
#include "model/records.h"
#include "model/response_bodies.h"
#include "server/api_error.h"
#include "store/flexible_room_session.h"
#include "store/office_queries.h"
#include "store/signal_list.h"
#include "store/store_services.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qbk {

class AppStorePrivate;
class Clock;
class DeviceTokenStore;
class NotificationService;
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
// state. Main thread only. Its machinery is AppStorePrivate (app_store_p.h).
//
// Published state is a set of Qt properties. A change notifies its property's
// signal and then `changed()`; related fields are set together before any
// signal goes out, so an observer always sees a consistent store.
//
// Every asynchronous result of a session is applied only while the store is
// alive, paired, in the same session generation and using the same client
// object that started the work; anything else is dropped without effect.
//
// Its coroutines follow the coroutine rules of CONTRIBUTING.md (a QPointer
// checked after every co_await, named tasks, function-scope values).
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
    // Starts at once (restore task, crash reporter, desktop defaults).
    explicit AppStore(AppStoreCollaborators collaborators, QObject *parent = nullptr);
    ~AppStore() override;

    // The service address of the build (QBKServerURL of the bundle, else the
    // office service's public host).
    static QUrl defaultServerURL();
    // The address this store pairs with (the collaborators' or the default).
    QUrl pairingServerURL() const;

    // ---- published state ----------------------------------------------------
    bool isPaired() const;
    DeviceRole role() const;
    const std::optional<Office> &office() const;
    const QList<Member> &members() const;
    const QList<Room> &rooms() const;
    const QList<SignalType> &signalTypes() const;
    // The active signals only (waiting or acknowledged), in arrival order.
    const SignalList &signalList() const;
    const std::optional<Device> &device() const;
    ConnectionState connectionState() const;
    const std::optional<QString> &lastError() const;
    void setLastError(const std::optional<QString> &error); // screens may clear it
    bool isSending() const;
    const FlexibleRoomSession &flexibleRoomSession() const;
    const QImage &setupQrImage() const; // null: none
    const std::optional<QString> &setupQrExpiresAt() const;
    const std::optional<QString> &setupQrError() const;
    const std::optional<QString> &setupQrNotice() const;
    // Why the keyring holds the store up: shown while a locked or not yet
    // started keyring delays the restore, and when the device token could not
    // be saved (the session then runs from memory only).
    const std::optional<QString> &keychainNotice() const;

    // ---- settings the settings screen writes (user defaults) ----------------
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool openAsWindow() const;
    void setOpenAsWindow(bool value);

    // ---- what screens share with the store ----------------------------------
    // The stored settings (stored_settings.h) the store reads and writes;
    // screens keep their own remembered choices there too.
    UserDefaults &userDefaults() const;
    // The registry of typed notes the store registers sent notes with; the
    // composer registers the note being typed.
    NoteRegistryService &noteRegistry() const;

    // ---- session and pairing ------------------------------------------------
    quint64 publicationGeneration() const;
    bool hasAuthenticatedSnapshot() const;
    // Deletes the device at the service, then resets (also on HTTP 401).
    void unpair();
    // Forgets the pairing: token, state and session; setup-QR pairing starts.
    void resetPairing();
    // Starts (again) the setup-QR pairing loop of an unpaired store.
    void beginSetupQr();
    // Redeems an 8-character code, sent as given ("ABCD-EFGH").
    QCoro::Task<PairingResult> pair(QString code, QUrl serverURL);
    // A new sign-in QR code of this station, from the session's client (the
    // station sign-in screen's code). Absent while no session runs.
    QCoro::Task<std::optional<ApiResult<QrTokenResponse>>> requestStationSignInQr();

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
    // The sizes of the three queues above, counted without building them.
    QueueCount receivedCountForMember(const QString &memberId) const;
    QueueCount receivedCountForRoom(const std::optional<QString> &roomId = std::nullopt) const;
    QueueCount sentCount(const std::optional<QString> &roomId = std::nullopt) const;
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
    std::optional<Signal> leadingSignalOfRoom(const QString &roomId) const;
    // What list models of the queues follow: the office state's queues
    // change entry by entry (queueEntriesChanged(), each change numbered in
    // order from queueChangeSerial() at the time), except when they are
    // built anew, which changes queueRevision().
    quint64 queueRevision() const;
    quint64 queueChangeSerial() const;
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

    // ---- flexible room session, quitting ------------------------------------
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
    // The entry changes of the office's active queue made in a batch, in
    // order, just before its changed().
    void queueEntriesChanged(const QList<qbk::QueueEntryChange> &changes);
    // After every batch of changes of published state, once.
    void changed();

private:
    Q_DECLARE_PRIVATE(AppStore)
    std::unique_ptr<AppStorePrivate> d_ptr;
};

} // namespace qbk
