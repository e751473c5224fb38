#pragma once

// A headless store against the loopback office service, in virtual time.
//
//   StoreFixture f;                 // peer, socket, clock, fakes
//   f.storePairing(DeviceRole::room); // a token in the fake keychain, address and role stored
//   AppStore &store = f.makeStore();  // restore starts on the next turn
//   QVERIFY(f.waitForSnapshot());
//   f.broadcast("signal.created", json);
//
// The clock, user defaults and notification service are the fixture's; the
// peer's test root is trusted for the time of the fixture.

#include "office_peer.h"
#include "peer_socket.h"
#include "support/app_store_test_access.h"
#include "support/fake_store_services.h"
#include "support/fake_token_store.h"

#include "model/records.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_notification_center.h"
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "store/app_store.h"
#include "store/notification_service.h"
#include "support/office_json.h"

#include <QJsonObject>
#include <memory>

namespace qbk {

namespace test {

class StoreFixture {
public:
    StoreFixture();
    ~StoreFixture();
    StoreFixture(const StoreFixture &) = delete;
    StoreFixture &operator=(const StoreFixture &) = delete;

    OfficePeer peer;
    ManualClock clock;
    PeerSocket socket{&peer, &clock};
    MemoryUserDefaults defaults;
    FakeTokenStore tokens;
    FakeStoreServices fakes;
    MemoryNotificationCenter *center = nullptr; // owned by `notifications`
    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<AppStore> store;

    // The collaborators a store of this fixture gets.
    AppStoreCollaborators collaborators();
    // Builds the store (once per fixture).
    AppStore &makeStore();
    // A pairing as a previous run left it: the peer's default token in the
    // keychain, the peer's address and `role` in the defaults.
    void storePairing(DeviceRole role, const QByteArray &token = OfficePeer::defaultToken());

    // Waits (really, briefly) until the store holds a snapshot of its
    // current session.
    bool waitForSnapshot();
    // Waits until the socket is connected (a frame has arrived on it).
    bool waitForConnected();
    // Waits until the peer holds an open live-state connection.
    bool waitForUpgraded();
    // Sends one live frame {"type": type, "data": ...} on the latest socket;
    // a single record or list goes under its name ({"signal": data}).
    void broadcast(const QString &type, const QJsonValue &data = QJsonValue::Undefined);
    // Every change of the peer's in-memory office goes out on the socket.
    void relayOfficeEvents();
    // Requests the peer received for `method` and `endpoint` ("state").
    int requestCount(const QByteArray &method, const QByteArray &endpoint) const;
    QList<PeerHttpRequest> requestsFor(const QByteArray &method, const QByteArray &endpoint) const;
    // Lets the event loop run until the store's work in flight settles.
    void settle();
    // Destroys the store as the application's end does, after the event
    // loop's last turn: a call posted meanwhile is never delivered.
    void destroyStoreAtQuit();

    // Records from JSON (the model's decoder); asserts on failure.
    static Signal signal(const QJsonObject &json);
    static StateSnapshot snapshot(const QJsonObject &json);
};

} // namespace test
} // namespace qbk
