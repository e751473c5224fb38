#pragma once

// A store on the loopback office service for the role views: the default
// office with the device, role and sign-in the test asks for, its first
// snapshot applied, office changes relayed on the live socket.

#include "support/station_json.h"
#include "support/store_fixture.h"

#include "store/station_sign_in.h"

#include <QJsonArray>
#include <QTest>

namespace qbk::test {

struct RoleViewFixture {
    StoreFixture f;
    AppStore *store = nullptr;

    // `device` replaces the device of `base` (the default office when
    // empty); `settings` the office settings.
    bool start(DeviceRole role, const QJsonObject &device, const QJsonObject &settings = {}, QJsonObject base = {})
    {
        QJsonObject snapshot = withDevice(base.isEmpty() ? OfficePeer::defaultSnapshot() : base, device);
        if (!settings.isEmpty()) {
            QJsonObject office = snapshot.value("office").toObject();
            office.insert("settings", settings);
            snapshot.insert("office", office);
        }
        f.peer.setSnapshot(snapshot);
        f.storePairing(role);
        // A member already signed in stays signed in: same boot and session.
        StationSignInScope::current().save(f.defaults);
        store = &f.makeStore();
        f.relayOfficeEvents();
        return f.waitForSnapshot() && f.waitForUpgraded();
    }

    // The service reports a sign-in of `memberId` on the device.
    void signIn(const QString &memberId, QJsonObject device)
    {
        device.insert("signedInMemberId", memberId);
        QJsonObject member;
        for (const QJsonValue &m : f.peer.snapshot().value("members").toArray())
            if (m.toObject().value("id").toString() == memberId)
                member = m.toObject();
        QJsonObject snapshot = f.peer.snapshot();
        snapshot.insert("device", device);
        f.peer.setSnapshot(snapshot);
        f.broadcast("session.started", QJsonObject{{"device", device}, {"member", member}});
    }

    // A live rooms.updated with `rooms`.
    void setRooms(const QJsonArray &rooms)
    {
        QJsonObject snapshot = f.peer.snapshot();
        snapshot.insert("rooms", rooms);
        f.peer.setSnapshot(snapshot);
        f.broadcast("rooms.updated", rooms);
    }
};

inline QJsonObject roomDevice(const QString &roomId = QStringLiteral("room-1"), const QString &signedIn = {})
{
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Front desk"}};
    if (!roomId.isEmpty())
        device.insert("roomId", roomId);
    if (!signedIn.isEmpty())
        device.insert("signedInMemberId", signedIn);
    return device;
}

} // namespace qbk::test
