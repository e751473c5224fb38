#include "platform/notification_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qbk {

namespace {

// A table with another number is refused whole on reading, so changing this discards the tables
// stored so far.
constexpr int kVersion = 1;

QString soundName(NotificationContent::Sound sound)
{
    switch (sound) {
    case NotificationContent::Sound::None: return QStringLiteral("none");
    case NotificationContent::Sound::Default: return QStringLiteral("default");
    case NotificationContent::Sound::File: return QStringLiteral("file");
    }
    return QStringLiteral("default");
}

// The inverse of soundName(); the two must know the same names, or an entry written by one is
// dropped by the other.
std::optional<NotificationContent::Sound> soundFromName(const QString &name)
{
    if (name == u"none")
        return NotificationContent::Sound::None;
    if (name == u"default")
        return NotificationContent::Sound::Default;
    if (name == u"file")
        return NotificationContent::Sound::File;
    return std::nullopt;
}

// A member that must be a string when present; absent gives "".
bool readString(const QJsonObject &o, const char *key, QString *out)
{
    // An explicit null is not undefined, so it fails the string test below instead of counting as
    // absent.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

std::optional<NotificationTable::Entry> decodeEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    NotificationTable::Entry entry;
    // A missing or non-numeric busId becomes -1 and fails the range test. The range is tested
    // before the cast, which would be undefined for a value outside quint32; the cast back then
    // refuses fractions, as 7.5 becomes 7.
    const double number = o.value(QLatin1String("busId")).toDouble(-1);
    if (number < 1 || number > 4294967295.0 || number != double(quint32(number)))
        return std::nullopt;
    entry.busId = quint32(number);
    NotificationContent &c = entry.request.content;
    QString sound;
    // The identifier is the one text here that may not be empty. An absent title or body is
    // accepted as "".
    if (!readString(o, "identifier", &entry.request.identifier) || entry.request.identifier.isEmpty()
        || !readString(o, "title", &c.title) || !readString(o, "body", &c.body)
        || !readString(o, "category", &c.categoryIdentifier) || !readString(o, "thread", &c.threadIdentifier)
        || !readString(o, "sound", &sound) || !readString(o, "soundFile", &c.soundFile))
        return std::nullopt;
    // An absent sound was read as "", which matches no name, so the entry is dropped.
    const std::optional<NotificationContent::Sound> parsed = soundFromName(sound);
    if (!parsed)
        return std::nullopt;
    c.sound = *parsed;
    const QJsonValue info = o.value(QLatin1String("userInfo"));
    if (!info.isUndefined()) {
        if (!info.isObject())
            return std::nullopt;
        const QJsonObject map = info.toObject();
        // One value that is not a string rejects the whole entry, not just its key.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            c.userInfo.insert(it.key(), it.value().toString());
        }
    }
    return entry;
}

} // namespace

QByteArray encodeNotificationEntry(const NotificationTable::Entry &e)
{
    const NotificationContent &c = e.request.content;
    QJsonObject info;
    // Values are written as text because decodeEntry() accepts nothing else: a number 7 is stored
    // as "7".
    for (auto it = c.userInfo.constBegin(); it != c.userInfo.constEnd(); ++it)
        info.insert(it.key(), it.value().toString());
    // A double holds every quint32 exactly, so busId survives the round trip.
    const QJsonObject entry{{"identifier", e.request.identifier},
                            {"busId", double(e.busId)},
                            {"title", c.title},
                            {"body", c.body},
                            {"category", c.categoryIdentifier},
                            {"thread", c.threadIdentifier},
                            {"userInfo", info},
                            {"sound", soundName(c.sound)},
                            {"soundFile", c.soundFile}};
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

QByteArray encodeNotificationTable(const QString &bus, const QString &owner, const std::vector<QByteArrayView> &entries)
{
    // The document as QJsonDocument writes it (keys in order), with the
    // entries put in as they were encoded.
    const auto text = [](const QString &value) {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    const QByteArray head = "{\"bus\":" + text(bus) + ",\"notifications\":[";
    const QByteArray tail = "],\"owner\":" + text(owner) + ",\"version\":" + QByteArray::number(kVersion) + '}';
    const size_t skip = entries.size() > size_t(kNotificationTableLimit) ? entries.size() - kNotificationTableLimit : 0;
    // Written in one piece, its size known first.
    qsizetype size = head.size() + tail.size();
    for (size_t i = skip; i < entries.size(); ++i)
        size += entries[i].size() + 1;
    QByteArray out;
    out.reserve(size);
    out += head;
    for (size_t i = skip; i < entries.size(); ++i) {
        if (i > skip)
            out += ',';
        out += entries[i];
    }
    out += tail;
    return out;
}

QByteArray encodeNotificationTable(const NotificationTable &table)
{
    QList<QByteArray> encoded;
    const qsizetype skip = std::max<qsizetype>(0, table.entries.size() - kNotificationTableLimit);
    for (qsizetype i = skip; i < table.entries.size(); ++i)
        encoded.append(encodeNotificationEntry(table.entries.at(i)));
    return encodeNotificationTable(table.bus, table.owner,
                                   std::vector<QByteArrayView>(encoded.cbegin(), encoded.cend()));
}

std::optional<NotificationTable> decodeNotificationTable(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    // A missing or non-numeric version reads as 0 and is refused.
    if (root.value(QLatin1String("version")).toInt() != kVersion)
        return std::nullopt;
    NotificationTable table;
    // readString() lets an absent member pass as "", so emptiness is tested separately.
    if (!readString(root, "bus", &table.bus) || !readString(root, "owner", &table.owner) || table.bus.isEmpty()
        || table.owner.isEmpty())
        return std::nullopt;
    const QJsonValue list = root.value(QLatin1String("notifications"));
    if (!list.isArray())
        return std::nullopt;
    for (const QJsonValue &value : list.toArray()) {
        if (std::optional<NotificationTable::Entry> entry = decodeEntry(value))
            table.entries.append(*entry);
    }
    // Trimmed after bad entries are gone, so they take no room: 502 good ones lose the first two.
    if (table.entries.size() > kNotificationTableLimit)
        table.entries = table.entries.mid(table.entries.size() - kNotificationTableLimit);
    return table;
}

} // namespace qbk
