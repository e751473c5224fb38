#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace qbk {

// Reads one of the service's timestamps: an RFC 3339 internet date-time
// ("2026-03-01T09:15:00Z", "2026-03-01T09:15:00.250+01:00"), tried first
// with fractional seconds, then without. A time without a zone designator is
// refused, never read as local time. The result is in UTC.
std::optional<QDateTime> parseServerDate(QStringView text);

// Formats a time as the service writes it, without fractional seconds, in
// UTC: "2026-03-01T08:15:00Z".
QString formatServerDatePlain(const QDateTime &time);

} // namespace qbk
