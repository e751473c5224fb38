#pragma once

// The office the screen tests share, and a store paired with it on the
// loopback office service:
//
//   StoreFixture f;
//   AppStore &store = startViewStore(f, viewOffice());   // room computer of room-1
//
// Departments: provider (Doctor), assistant, hygienist. On shift: two
// providers (doc-1 available, doc-2 busy), two assistants (asst-1, asst-2 on
// do not disturb), one hygienist (hyg-1); doc-3 is off shift. Rooms: room-1,
// room-2 and the deactivated room-old. Types: seated, ready (the default),
// assist (targetDepartment assistant), a deactivated one and one only the
// hygienists may send.

#include "support/store_fixture.h"

#include <QJsonObject>

namespace qbk::test {

QJsonObject viewOffice();
// The office with the device changed: `device` members replace its own
// ("memberId", "signedInMemberId", "roomId"; a null value removes one).
QJsonObject withDeviceFields(QJsonObject snapshot, const QJsonObject &device);
// Pairs a room computer with `snapshot` on the fixture's peer, relays the
// peer's office events on the socket and waits for the first snapshot.
AppStore &startViewStore(StoreFixture &f, const QJsonObject &snapshot, DeviceRole role = DeviceRole::room);
// Sends the new office as a snapshot frame and waits until it is applied.
bool pushSnapshot(StoreFixture &f, const QJsonObject &snapshot);

} // namespace qbk::test
