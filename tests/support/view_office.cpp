/*
 * Builds the screen tests' office as snapshot JSON and brings a store to hold it. The snapshot can
 * be varied with withDeviceFields() before startViewStore() puts it on the fixture's peer and
 * pairs a store with it. After that, pushSnapshot() replaces the office on the peer and sends it
 * to the running store. The fixture owns the store, so the returned reference lasts no longer than
 * the fixture's store.
 */
#include "support/view_office.h"

#include <QJsonArray>
#include <QtTest/QtTest>

namespace qbk::test {

namespace {
QJsonObject memberJson(const char *id, const char *name, const char *department, const char *status,
                       const QJsonObject &extra = {})
{
    QJsonObject o{{"id", id}, {"name", name}, {"department", department}};
    // A null status leaves the key out altogether, as for hyg-1, rather than writing an empty one.
    if (status)
        o.insert("status", status);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}
} // namespace

QJsonObject viewOffice()
{
    const QJsonObject office{
        {"id", "office-1"},
        {"name", "Maple Street Dental"},
        {"vertical", "dental"},
        {"departments",
         QJsonArray{QJsonObject{{"key", "provider"}, {"label", "Doctor"}, {"labelPlural", "Doctors"}},
                    QJsonObject{{"key", "assistant"}, {"label", "Assistant"}},
                    QJsonObject{{"key", "hygienist"}, {"label", "Hygienist"}}}},
    };
    // doc-3 is "available" but off shift, so status alone does not tell who is on shift.
    const QJsonArray members{
        memberJson("doc-1", "Dr. Ada Reyes", "provider", "available", {{"color", "#3366CC"}}),
        memberJson("doc-2", "Dr. Sam Ito", "provider", "busy", {{"color", "#CC3366"}}),
        memberJson("asst-1", "Ben Okafor", "assistant", "available"),
        memberJson("asst-2", "Cleo Park", "assistant", "dnd"),
        memberJson("hyg-1", "Hana Ruiz", "hygienist", nullptr),
        memberJson("doc-3", "Dr. Off Shift", "provider", "available", {{"onShift", false}}),
    };
    const QJsonArray rooms{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                           QJsonObject{{"id", "room-2"}, {"name", "Room 2"}},
                           QJsonObject{{"id", "room-old"}, {"name", "Old room"}, {"active", false}}};
    // The array is not in priority order: the active types stand as 20, 10, 15, 5, so a list
    // sorted by priority differs from one in array order.
    const QJsonArray types{
        QJsonObject{{"id", "type-seated"},
                    {"key", "seated"},
                    {"label", "Patient seated"},
                    {"color", "#3366CC"},
                    {"priority", 20}},
        QJsonObject{{"id", "type-ready"}, {"key", "ready"}, {"label", "Ready"}, {"color", "#22AA66"}, {"priority", 10}},
        QJsonObject{{"id", "type-assist"},
                    {"key", "assist"},
                    {"label", "Need assistant"},
                    {"color", "#AA66CC"},
                    {"priority", 15},
                    {"targetDepartment", "assistant"}},
        QJsonObject{{"id", "type-old"},
                    {"key", "old"},
                    {"label", "Retired"},
                    {"color", "#888888"},
                    {"priority", 1},
                    {"active", false}},
        QJsonObject{{"id", "type-hyg"},
                    {"key", "polish"},
                    {"label", "Polish"},
                    {"color", "#FF8C28"},
                    {"priority", 5},
                    {"senderDepartments", QJsonArray{"hygienist"}}},
    };
    const QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Front desk"}, {"roomId", "room-1"}};
    return QJsonObject{{"office", office},     {"members", members},      {"rooms", rooms},
                       {"signalTypes", types}, {"signals", QJsonArray{}}, {"device", device}};
}

QJsonObject withDeviceFields(QJsonObject snapshot, const QJsonObject &device)
{
    // A snapshot without a device gives an empty object here, and the given fields then make up
    // the whole device.
    QJsonObject d = snapshot.value("device").toObject();
    for (auto it = device.begin(); it != device.end(); ++it) {
        // For example, {"roomId": null, "memberId": "doc-1"} turns the computer of room-1 into one
        // of doc-1.
        if (it.value().isNull())
            d.remove(it.key());
        else
            d.insert(it.key(), it.value());
    }
    snapshot.insert("device", d);
    return snapshot;
}

// The peer's snapshot and the pairing must be in place before makeStore(), because the store's
// restore reads them once the event loop runs. Call it once per fixture, as makeStore() asserts
// that there is no store yet.
AppStore &startViewStore(StoreFixture &f, const QJsonObject &snapshot, DeviceRole role)
{
    f.peer.setSnapshot(snapshot);
    f.storePairing(role);
    f.relayOfficeEvents();
    AppStore &store = f.makeStore();
    // The snapshot comes by REST and does not show that the socket is open; a test that broadcasts
    // next needs both. Failure ends the program, since a reference cannot report it.
    if (!f.waitForSnapshot() || !f.waitForUpgraded())
        qFatal("the view store did not receive its first snapshot");
    return store;
}

bool pushSnapshot(StoreFixture &f, const QJsonObject &snapshot)
{
    f.peer.setSnapshot(snapshot);
    // Decoded before the frame goes out, so the wait compares records with records; JSON that does
    // not decode ends the program here.
    const StateSnapshot expected = StoreFixture::snapshot(snapshot);
    f.broadcast(QStringLiteral("snapshot"), snapshot);
    return QTest::qWaitFor(
        [&] {
            // Signals are compared by number alone: going from none to one is waited for, a change
            // within one signal is not.
            return f.store && f.store->members() == expected.members && f.store->device() == expected.device
                && f.store->signalList().size() == expected.signals.size() && f.store->rooms() == expected.rooms
                && f.store->signalTypes() == expected.signalTypes;
        },
        10000);
}

} // namespace qbk::test
