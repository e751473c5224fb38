// The store's read-only questions about the office state. Each list query
// rebuilds its answer from the published lists; nothing is cached, so the
// answer always matches the state of the moment.
#include "store/app_store.h"

#include "model/labels.h"
#include "model/queue.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"

#include <QSet>
#include <algorithm>

namespace qbk {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");

template <class T>
std::optional<T> firstWithId(const QList<T> &list, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const T &item : list)
        if (item.id == *id)
            return item;
    return std::nullopt;
}

} // namespace

std::optional<Room> AppStore::deviceRoom() const
{
    return m_device ? firstWithId(m_rooms, m_device->roomId) : std::nullopt;
}

std::optional<Member> AppStore::deviceMember() const
{
    return m_device ? firstWithId(m_members, m_device->memberId) : std::nullopt;
}

std::optional<Member> AppStore::signedInMember() const
{
    return m_device ? firstWithId(m_members, m_device->signedInMemberId) : std::nullopt;
}

std::optional<Member> AppStore::actingMember() const
{
    if (!m_device)
        return std::nullopt;
    // The device's own member comes first, even when it names nobody known.
    const std::optional<QString> id = m_device->memberId ? m_device->memberId : m_device->signedInMemberId;
    return firstWithId(m_members, id);
}

bool AppStore::supportsStationSignIn() const
{
    if (m_device && m_device->memberId)
        return false;
    switch (m_role) {
    case DeviceRole::shared: return true;
    case DeviceRole::member: return false;
    case DeviceRole::room:
        return m_office && m_office->settings && m_office->settings->requireSignedInSender.value_or(false);
    }
    return false;
}

bool AppStore::needsStationSignIn() const
{
    return supportsStationSignIn() && !(m_device && m_device->signedInMemberId);
}

QList<Signal> AppStore::receivedQueueForMember(const QString &memberId) const
{
    const std::optional<Member> member = firstWithId(m_members, std::optional<QString>(memberId));
    // A member that is not known never counts as an on-shift provider.
    const bool onShift = member && member->isOnShift();
    const bool isProvider = member && member->department == kProviderDepartment;
    QList<Signal> result;
    for (const Signal &s : activeQueue(m_signals, m_signalTypes))
        if (s.isRelevant(memberId, onShift, isProvider))
            result.append(s);
    return result;
}

QList<Signal> AppStore::receivedQueueForRoom(const std::optional<QString> &roomId) const
{
    const std::optional<Member> acting = actingMember();
    if (!acting)
        return {};
    QList<Signal> queue = receivedQueueForMember(acting->id);
    if (roomId)
        queue.removeIf([&](const Signal &s) { return s.roomId != *roomId; });
    return queue;
}

QList<Signal> AppStore::sentQueue(const std::optional<QString> &roomId) const
{
    const std::optional<Member> acting = actingMember();
    const std::optional<QString> deviceRoomId = m_device ? m_device->roomId : std::nullopt;
    QList<Signal> result;
    for (const Signal &s : activeQueue(m_signals, m_signalTypes)) {
        const bool sentByMember = acting && s.requesterId == acting->id;
        const bool sentFromRoom = deviceRoomId && s.roomId == *deviceRoomId;
        if (!(sentByMember || sentFromRoom))
            continue;
        if (roomId && s.roomId != *roomId)
            continue;
        result.append(s);
    }
    return result;
}

QList<Member> AppStore::activeMembers() const
{
    QList<Member> result;
    for (const Member &m : m_members)
        if (m.isActive())
            result.append(m);
    return result;
}

QList<Member> AppStore::recipientCandidates() const
{
    const std::optional<Member> acting = actingMember();
    QList<Member> result;
    for (const Member &m : m_members)
        if (m.isActive() && m.isOnShift() && !(acting && acting->id == m.id))
            result.append(m);
    return result;
}

QList<OfficeDepartment> AppStore::departments() const
{
    if (!m_office || !m_office->departments)
        return {};
    return *m_office->departments;
}

QString AppStore::departmentLabel(const QString &key, bool plural) const
{
    std::optional<OfficeDepartment> department;
    if (m_office && m_office->departments) {
        for (const OfficeDepartment &d : *m_office->departments) {
            if (d.key == key) {
                department = d;
                break;
            }
        }
    }
    const std::optional<QString> vertical = m_office ? m_office->vertical : std::nullopt;
    if (std::optional<QString> locKey = departmentLocalizationKey(key, vertical)) {
        if (plural)
            locKey->append(QStringLiteral("-plural"));
        return Localization::shared().text(*locKey);
    }
    if (department) {
        // An empty plural label does not fall back to the singular one.
        const QString text = plural ? department->labelPlural.value_or(department->label) : department->label;
        if (!text.isEmpty())
            return text;
    }
    return capitalizedWords(key);
}

QList<Room> AppStore::activeRooms() const
{
    QList<Room> result;
    for (const Room &r : m_rooms)
        if (r.isActive())
            result.append(r);
    return result;
}

std::optional<QString> AppStore::confirmedFlexibleRoomId() const
{
    if (m_role != DeviceRole::shared || !m_device || !m_device->signedInMemberId)
        return std::nullopt;
    const FlexibleRoomSession &session = m_flexibleRoomSession;
    if (session.signedInMemberId != m_device->signedInMemberId || !session.confirmedRoomId)
        return std::nullopt;
    for (const Room &r : m_rooms)
        if (r.isActive() && r.id == *session.confirmedRoomId)
            return session.confirmedRoomId;
    return std::nullopt;
}

std::optional<Room> AppStore::lastUsedFlexibleRoom() const
{
    if (m_role != DeviceRole::shared || !m_defaults->contains(QStringLiteral("lastUsedRoomId")))
        return std::nullopt;
    const QString id = m_defaults->string(QStringLiteral("lastUsedRoomId"));
    for (const Room &r : m_rooms)
        if (r.isActive() && r.id == id)
            return r;
    return std::nullopt;
}

std::optional<int> AppStore::queuePosition(const QString &signalId) const
{
    const QList<Signal> queue = activeQueue(m_signals, m_signalTypes);
    for (qsizetype i = 0; i < queue.size(); ++i)
        if (queue.at(i).id == signalId)
            return int(i + 1);
    return std::nullopt;
}

QList<SignalType> AppStore::activeSignalTypes() const
{
    QList<SignalType> result;
    for (const SignalType &t : m_signalTypes)
        if (t.isActive())
            result.append(t);
    std::stable_sort(result.begin(), result.end(), [](const SignalType &a, const SignalType &b) {
        const qint64 oa = a.sortOrder.value_or(0);
        const qint64 ob = b.sortOrder.value_or(0);
        if (oa != ob)
            return oa < ob;
        return a.key < b.key;
    });
    return result;
}

int AppStore::badgeCount() const
{
    const std::optional<Member> acting = actingMember();
    if (m_role == DeviceRole::shared) {
        if (!acting)
            return 0;
        const std::optional<QString> room = confirmedFlexibleRoomId();
        if (!room)
            return 0;
        return int(receivedQueueForRoom(room).size());
    }
    if (acting)
        return int(receivedQueueForMember(acting->id).size());
    return int(activeQueue(m_signals, m_signalTypes).size());
}

std::optional<Room> AppStore::roomFor(const Signal &signal) const
{
    return firstWithId(m_rooms, std::optional<QString>(signal.roomId));
}

std::optional<SignalType> AppStore::signalTypeFor(const Signal &signal) const
{
    return firstWithId(m_signalTypes, std::optional<QString>(signal.typeId));
}

std::optional<Member> AppStore::providerFor(const Signal &signal) const
{
    return firstWithId(m_members, signal.providerId);
}

std::optional<Member> AppStore::acknowledgerFor(const Signal &signal) const
{
    return firstWithId(m_members, signal.acknowledgedBy);
}

std::optional<Member> AppStore::requesterFor(const Signal &signal) const
{
    return firstWithId(m_members, signal.requesterId);
}

} // namespace qbk
