/*
 * Finds a display name for the computer by trying three sources in turn and taking the first that
 * is not blank. computerName() does the reading: it asks the bus, and only when that gives nothing
 * does it open the machine-info file. The helpers in computer_name_detail work on values handed to
 * them, so parsing and choice need neither the system bus nor the real file. No state is kept, so
 * each call asks again.
 */
#include "platform/computer_name.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QSysInfo>

namespace qbk {

namespace computer_name_detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One value of an environment file, from just after its "=". Quotes group,
// a backslash takes the next character literally (inside double quotes only
// before one of "\`$), unquoted blanks at the end are dropped.
QByteArray unquoteValue(const QByteArray &raw)
{
    QByteArray out;
    // Blanks are appended as they come, but `keep` moves only past characters that must stay. For
    // "Den  PC  " `out` grows to 9 characters while `keep` stops at 7, so the final truncate gives
    // "Den  PC".
    qsizetype keep = 0; // length of `out` without trailing unquoted blanks
    enum class Quote { None, Single, Double } quote = Quote::None;
    qsizetype i = 0;
    while (i < raw.size() && isBlank(raw.at(i)))
        ++i;
    for (; i < raw.size(); ++i) {
        const char c = raw.at(i);
        switch (quote) {
        case Quote::None:
            if (c == '\'') {
                quote = Quote::Single;
            } else if (c == '"') {
                quote = Quote::Double;
            } else if (c == '\\' && i + 1 < raw.size()) {
                out.append(raw.at(++i));
                keep = out.size();
            } else if (isBlank(c)) {
                out.append(c);
            } else {
                out.append(c);
                keep = out.size();
            }
            break;
        case Quote::Single:
            if (c == '\'') {
                quote = Quote::None;
            } else {
                out.append(c);
            }
            // Quoted blanks count as content. The closing quote moves `keep` as well, which also
            // retains unquoted blanks standing before an empty pair of quotes.
            keep = out.size();
            break;
        case Quote::Double:
            if (c == '"') {
                // Before other characters the backslash stays: "a\"b" in double quotes gives a"b,
                // while "a\nb" keeps both the backslash and the n.
                quote = Quote::None;
            } else if (c == '\\' && i + 1 < raw.size() && QByteArrayView("\"\\`$").contains(raw.at(i + 1))) {
                out.append(raw.at(++i));
            } else {
                out.append(c);
            }
            keep = out.size();
            break;
        }
    }
    out.truncate(keep);
    return out;
}

std::optional<QString> nonBlank(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> prettyHostNameFromMachineInfo(const QByteArray &text)
{
    std::optional<QByteArray> value;
    for (const QByteArray &line : text.split('\n')) {
        qsizetype start = 0;
        while (start < line.size() && isBlank(line.at(start)))
            ++start;
        if (start == line.size() || line.at(start) == '#' || line.at(start) == ';')
            continue;
        const qsizetype eq = line.indexOf('=', start);
        if (eq < 0)
            continue;
        if (line.mid(start, eq - start).trimmed() != "PRETTY_HOSTNAME")
            continue;
        // No break here, so a later assignment replaces an earlier one. A later blank one
        // therefore yields none, not the earlier name.
        value = unquoteValue(line.mid(eq + 1));
    }
    if (!value)
        return std::nullopt;
    return nonBlank(QString::fromUtf8(*value));
}

std::optional<QString> prettyHostNameOverBus(const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    // Properties.Get returns its value inside a variant, so the string has to be taken out of the
    // QDBusVariant first.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return nonBlank(value.toString());
}

QString computerNameFrom(const std::optional<QString> &busName, const std::optional<QByteArray> &machineInfo,
                         const QString &hostName)
{
    if (busName && !busName->trimmed().isEmpty())
        return busName->trimmed();
    if (machineInfo) {
        if (std::optional<QString> name = prettyHostNameFromMachineInfo(*machineInfo))
            return *name;
    }
    return hostName.trimmed();
}

} // namespace computer_name_detail

QString computerName()
{
    using namespace computer_name_detail;
    if (std::optional<QString> name = prettyHostNameOverBus(QDBusConnection::systemBus()))
        return *name;
    std::optional<QByteArray> machineInfo;
    QFile file(QStringLiteral("/etc/machine-info"));
    // At most 64 KiB are read, and an assignment beyond that is not seen. A file that cannot be
    // opened leaves the optional empty, which leads on to the host name.
    if (file.open(QIODevice::ReadOnly))
        machineInfo = file.read(64 * 1024);
    // The bus name is passed as none because a usable one has already been returned above.
    return computerNameFrom(std::nullopt, machineInfo, QSysInfo::machineHostName());
}

} // namespace qbk
