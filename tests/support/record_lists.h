#pragma once

#include "platform/notification_center.h"

#include <QList>
#include <QStringList>

namespace qbk::test {

// The `id` of each record (signals, members, rooms…), in order, of any
// list of them (a QList, the store's list of signals).
template <class Records>
QStringList ids(const Records &records)
{
    QStringList out;
    for (const auto &record : records)
        out.append(record.id);
    return out;
}

// The identifier of each notification request, in order.
inline QStringList identifiersOf(const QList<NotificationRequest> &requests)
{
    QStringList out;
    for (const NotificationRequest &request : requests)
        out.append(request.identifier);
    return out;
}

} // namespace qbk::test
