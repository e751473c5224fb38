#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace qbk {

// The name the desktop gives this computer, as a person would recognise it:
// the pretty host name that systemd-hostnamed publishes (PrettyHostname on
// the system bus), else PRETTY_HOSTNAME of /etc/machine-info, else the host
// name. Empty only when all three are. The bus is asked with a short time
// limit, so a call may wait that long for an answer.
QString computerName();

namespace computer_name_detail {
// How long the bus is given to answer.
inline constexpr int kBusTimeoutMs = 1000;

// PRETTY_HOSTNAME from the text of a machine-info file (environment-file
// syntax: KEY=VALUE lines, "#" and ";" comments, single or double quotes,
// backslash escapes; the last assignment wins). None when absent or blank.
std::optional<QString> prettyHostNameFromMachineInfo(const QByteArray &text);

// hostnamed's PrettyHostname over `bus`; none when the service does not
// answer in time, answers with an error, or has none set.
std::optional<QString> prettyHostNameOverBus(const QDBusConnection &bus, int timeoutMs = kBusTimeoutMs);

// The choice among the three sources, in order.
QString computerNameFrom(const std::optional<QString> &busName, const std::optional<QByteArray> &machineInfo,
                         const QString &hostName);
} // namespace computer_name_detail

} // namespace qbk
