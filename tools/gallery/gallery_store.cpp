/*
 * Builds stores filled with a made-up dental office, so that screens can be drawn without a
 * server. A StateSnapshot is put together first, plain by galleryOffice() or with three signals by
 * busyOffice(), and galleryStore() then applies it straight to a new AppStore. roleStore() goes
 * one step further and sets the role and the signed-in member. The stores belong to the owner
 * passed in but share one set of defaults, one keyring and one notification service for the whole
 * process.
 */
#include "gallery_store.h"

#include "support/app_store_test_access.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/testing/memory_notification_center.h"
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "server/device_token_store.h"
#include "store/notification_service.h"

namespace qbk::gallery {

namespace {
// Never yields a token: the store waits for the keyring and never pairs or
// connects.
class NoKeyring final : public DeviceTokenStore {
public:
    // Each of the three answers with co_return and awaits nothing, so no real keyring is ever
    // touched. Loading and saving report that they failed; deleting reports success.
    QCoro::Task<TokenRead> load() override { co_return TokenRead::unavailable(QStringLiteral("gallery")); }
    QCoro::Task<TokenWrite> save(QString) override { co_return TokenWrite::failure(QStringLiteral("gallery")); }
    QCoro::Task<TokenWrite> deleteToken() override { co_return TokenWrite::success(); }
};

// A status or colour of std::nullopt stays unset in the member, as for hyg-1, who has neither.
Member member(const char *id, const char *name, const char *department, std::optional<QString> status,
              std::optional<QString> color = std::nullopt)
{
    Member m;
    m.id = QString::fromUtf8(id);
    m.name = QString::fromUtf8(name);
    m.department = QString::fromUtf8(department);
    m.status = std::move(status);
    m.color = std::move(color);
    return m;
}

// The id is derived from the key: "xray" becomes "type-xray". Signals must refer to the type by
// that id.
SignalType type(const char *key, const char *label, const char *color, qint64 priority)
{
    SignalType t;
    t.id = QStringLiteral("type-") + QString::fromUtf8(key);
    t.key = QString::fromUtf8(key);
    t.label = QString::fromUtf8(label);
    t.color = QString::fromUtf8(color);
    t.priority = priority;
    return t;
}

// A server-format date the given number of seconds before the shared clock's current time.
QString ago(int seconds) { return formatServerDatePlain(Clock::shared()->now().addSecs(-seconds)); }

// `type` is the bare key here, and the "type-" prefix is added below; passing a full id would
// double it.
Signal signal(const char *id, const char *room, const char *type, const char *status, int waited,
              std::optional<QString> provider, std::optional<QString> requester)
{
    Signal s;
    s.id = QString::fromUtf8(id);
    s.roomId = QString::fromUtf8(room);
    s.typeId = QStringLiteral("type-") + QString::fromUtf8(type);
    s.status = QString::fromUtf8(status);
    s.createdAt = ago(waited);
    s.providerId = std::move(provider);
    s.requesterId = std::move(requester);
    return s;
}
} // namespace

// An empty roomId or memberId means the device has none. The rest of the office is the same on
// every call, so pages can rely on its ids.
StateSnapshot galleryOffice(const QString &roomId, const QString &memberId)
{
    StateSnapshot s;
    s.office.id = QStringLiteral("office-1");
    s.office.name = QStringLiteral("Bright Smiles Dental");
    s.office.vertical = QStringLiteral("dental");
    s.office.departments = QList<OfficeDepartment>{
        {QStringLiteral("provider"), QStringLiteral("Doctor"), QStringLiteral("Doctors"), std::nullopt},
        {QStringLiteral("assistant"), QStringLiteral("Assistant"), std::nullopt, std::nullopt},
        {QStringLiteral("hygienist"), QStringLiteral("Hygienist"), std::nullopt, std::nullopt},
    };
    s.members = {
        member("doc-1", "Dr. Ada Reyes", "provider", QStringLiteral("available"), QStringLiteral("#3366CC")),
        member("doc-2", "Dr. Sam Ito", "provider", QStringLiteral("busy"), QStringLiteral("#CC3366")),
        member("asst-1", "Ben Okafor", "assistant", QStringLiteral("available")),
        member("asst-2", "Cleo Park & Partners", "assistant", QStringLiteral("dnd")),
        member("hyg-1", "Hana Ruiz", "hygienist", std::nullopt),
    };
    s.rooms = {Room{QStringLiteral("room-1"), QStringLiteral("Op 3"), std::nullopt, std::nullopt},
               Room{QStringLiteral("room-2"), QStringLiteral("Surgery North"), std::nullopt, std::nullopt},
               Room{QStringLiteral("room-old"), QStringLiteral("Old room"), std::nullopt, false}};
    // Built apart from the others because type() has no parameter for the target department.
    SignalType assist = type("assist", "Need assistant", "#AA66CC", 15);
    assist.targetDepartment = QStringLiteral("assistant");
    s.signalTypes = {type("ready", "Ready", "#FFE14D", 10),
                     type("patient_seated", "Seated", "#5789F2", 20),
                     assist,
                     type("xray", "X-ray please", "#22AA66", 12),
                     type("sterilize", "Sterilize instruments", "#E21833", 5),
                     type("checkout", "Checkout", "#FF8C28", 1)};
    s.device.id = QStringLiteral("device-1");
    s.device.kind = QStringLiteral("desktop_mac");
    // Skipped when empty, so the device has no room at all instead of one with an empty id.
    if (!roomId.isEmpty())
        s.device.roomId = roomId;
    if (!memberId.isEmpty())
        s.device.memberId = memberId;
    return s;
}

StateSnapshot galleryOffice() { return galleryOffice(QStringLiteral("room-1"), QString()); }

// Created on the first call and kept until the process ends. What is written through one store is
// seen by the stores made later.
UserDefaults &galleryDefaults()
{
    static MemoryUserDefaults defaults;
    return defaults;
}

AppStore *galleryStore(QObject *owner, const StateSnapshot &office)
{
    // Process-wide: each store borrows them.
    UserDefaults &defaults = galleryDefaults();
    // Static because the collaborators take plain pointers: both objects must outlive every store
    // that borrows them.
    static NoKeyring keyring;
    static NotificationService notifications(std::make_unique<MemoryNotificationCenter>());
    AppStoreCollaborators c;
    c.clock = Clock::shared();
    c.defaults = &defaults;
    c.tokenStore = &keyring;
    c.notifications = &notifications;
    // A loopback address, so a request could not leave this machine.
    c.defaultServerURL = QUrl(QStringLiteral("https://127.0.0.1:9"));
    c.computerName = [] { return QStringLiteral("Gallery"); };
    auto *store = new AppStore(c, owner);
    AppStoreTestAccess::applySnapshot(*store, office);
    return store;
}

// galleryOffice() plus three signals of different ages, two waiting and one acknowledged.
StateSnapshot busyOffice(const QString &roomId, const QString &memberId, bool requireSignIn)
{
    StateSnapshot s = galleryOffice(roomId, memberId);
    s.signals = {
        signal("s-1", "room-1", "patient_seated", "waiting", 95, QStringLiteral("doc-1"), QStringLiteral("asst-1")),
        signal("s-2", "room-2", "xray", "acknowledged", 410, QStringLiteral("doc-1"), QStringLiteral("asst-2")),
        signal("s-3", "room-1", "assist", "waiting", 40, QStringLiteral("asst-1"), QStringLiteral("doc-2")),
    };
    // Index 2 is s-3, the "assist" signal; reordering the list above would mark the wrong one.
    s.signals[2].toDepartment = QStringLiteral("assistant");
    // Otherwise the office keeps its settings as galleryOffice() left them.
    if (requireSignIn) {
        OfficeSettings settings;
        settings.requireSignedInSender = true;
        s.office.settings = settings;
    }
    return s;
}

// The order matters: the snapshot goes in first, then the role and the device, and the derived
// state is refreshed last so that it reflects them all.
AppStore *roleStore(QObject *owner, DeviceRole role, const StateSnapshot &office, const QString &signedIn)
{
    AppStore *store = galleryStore(owner, office);
    AppStoreTestAccess::setRole(*store, role);
    if (!signedIn.isEmpty()) {
        // Starts from the office's own device, so its id, room and member are kept and only the
        // signed-in member is added.
        Device device = office.device;
        device.signedInMemberId = signedIn;
        AppStoreTestAccess::setDevice(*store, device);
    }
    AppStoreTestAccess::refreshDerivedState(*store);
    return store;
}

} // namespace qbk::gallery
