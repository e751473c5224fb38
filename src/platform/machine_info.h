#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qbk {

// Facts about the machine and the application. None of them fails: each has
// a fallback. Callable from any thread.

// The machine model: the firmware's product name, else "PC".
QString deviceModel();
// The application's short version from the bundle, else "1.0.1".
QString appVersion();
// When the computer booted, in seconds since 1970; 0 when unknown. The kernel
// derives it from the wall clock, so it stays put within one boot unless the
// clock is set.
double bootTime();

// The session the process belongs to, as text compared for equality only:
// the kernel's audit session id, else the logind session id of the
// environment, else a value fixed for this boot and user. Never empty.
QString loginSessionId();

namespace machine_info_detail {
// The product name's bytes (absent when unreadable) → the model.
QString deviceModelFrom(const std::optional<QByteArray> &productName);
// A boot time value of seconds and microseconds; 0 unless seconds ≥ 1.
double bootTimeFromTimeval(qint64 seconds, qint64 microseconds);
// The "btime" line of /proc/stat; 0 when missing or malformed.
double bootTimeFromProcStat(const QByteArray &procStat);
// From the audit session file's text, $XDG_SESSION_ID, the boot id and the uid.
QString loginSessionIdFrom(const std::optional<QByteArray> &auditSession, const QString &xdgSessionId,
                           const QString &bootId, uint uid);
} // namespace machine_info_detail

} // namespace qbk
