#pragma once

#include "platform/notification_center.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace qbk {

// The notifications this client has on screen, as the notification service
// numbered them, kept across a restart of the client. The numbers mean
// something only to the service that handed them out: the table names it
// by the bus (its id) and the service's unique name on that bus.
struct NotificationTable {
    struct Entry {
        quint32 busId = 0;
        NotificationRequest request;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    QString bus;
    QString owner;
    QList<Entry> entries;
    friend bool operator==(const NotificationTable &, const NotificationTable &) = default;
};

// At most this many entries are kept (the newest ones).
inline constexpr qsizetype kNotificationTableLimit = 500;
// A stored table larger than this is not read.
inline constexpr qint64 kNotificationTableFileCap = 4 * 1024 * 1024;

QByteArray encodeNotificationTable(const NotificationTable &table);
// The same in two steps: one entry as the file holds it, and the file of
// entries so encoded, in the table's order (the newest last; past the limit
// the oldest are left out).
QByteArray encodeNotificationEntry(const NotificationTable::Entry &entry);
QByteArray encodeNotificationTable(const QString &bus, const QString &owner,
                                   const std::vector<QByteArrayView> &entries);
// None for anything but a table this client wrote; entries that do not make
// sense (no identifier, number 0, texts of the wrong kind) are left out.
std::optional<NotificationTable> decodeNotificationTable(const QByteArray &bytes);

} // namespace qbk
