#pragma once

// The loopback office's device as a station: a room computer of "room-1"
// (or, given a member, a member computer), signed in by `signedIn` unless
// that is empty.

#include <QJsonObject>
#include <QString>

namespace qbk::test {

inline QJsonObject stationDeviceJson(const QString &signedIn, const QString &memberId = QString())
{
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Front desk"}};
    if (memberId.isEmpty())
        device.insert("roomId", "room-1");
    else
        device.insert("memberId", memberId);
    if (!signedIn.isEmpty())
        device.insert("signedInMemberId", signedIn);
    return device;
}

inline QJsonObject withDevice(QJsonObject snapshot, const QJsonObject &device)
{
    snapshot.insert("device", device);
    return snapshot;
}

} // namespace qbk::test
