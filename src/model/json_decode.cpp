#include "model/json_decode.h"

#include "model/json_numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace qbk {

QString DecodingError::description() const
{
    return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
}

namespace {

QLatin1StringView kindName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QLatin1StringView("null");
    case QJsonValue::Bool: return QLatin1StringView("a Boolean");
    case QJsonValue::Double: return QLatin1StringView("a number");
    case QJsonValue::String: return QLatin1StringView("a string");
    case QJsonValue::Array: return QLatin1StringView("an array");
    case QJsonValue::Object: return QLatin1StringView("an object");
    case QJsonValue::Undefined: break;
    }
    return QLatin1StringView("nothing");
}

// The state of one decoding. On failure the innermost decoder records the
// reason and every enclosing one adds its own path segment on the way out,
// so the path costs nothing while decoding succeeds.
class Context {
public:
    bool fail(QString reason)
    {
        m_reason = std::move(reason);
        return false;
    }
    bool wrongKind(QLatin1StringView expected, const QJsonValue &found)
    {
        return fail(QStringLiteral("expected %1, found %2").arg(expected, kindName(found)));
    }
    bool inMember(QLatin1StringView key)
    {
        m_segments.append(QString(key));
        return false;
    }
    bool inMember(const QString &key)
    {
        m_segments.append(key);
        return false;
    }
    bool inElement(qsizetype index)
    {
        m_segments.append(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
        return false;
    }

    // Forgets a failure that an enclosing decoder chose to tolerate.
    void clear()
    {
        m_reason.clear();
        m_segments.clear();
    }

    DecodingError error() const
    {
        QString path;
        for (auto it = m_segments.crbegin(); it != m_segments.crend(); ++it) {
            if (!path.isEmpty() && !it->startsWith(QLatin1Char('[')))
                path += QLatin1Char('.');
            path += *it;
        }
        return {path, m_reason};
    }

private:
    QString m_reason;
    QStringList m_segments; // innermost first
};

// Value decoders, one overload per field type.

bool read(const QJsonValue &v, QString &out, Context &c)
{
    if (!v.isString())
        return c.wrongKind(QLatin1StringView("a string"), v);
    out = v.toString();
    return true;
}

bool read(const QJsonValue &v, bool &out, Context &c)
{
    if (!v.isBool())
        return c.wrongKind(QLatin1StringView("a Boolean"), v);
    out = v.toBool();
    return true;
}

bool read(const QJsonValue &v, qint64 &out, Context &c)
{
    if (!v.isDouble())
        return c.wrongKind(QLatin1StringView("an integer"), v);
    // The parser keeps every number that is an exact 64-bit integer as an
    // integer; anything else arrives as a double. Number literals that the
    // parser would round into the integer range are rewritten beforehand
    // (see json_numbers.h).
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        out = variant.toLongLong();
        return true;
    }
    const double d = v.toDouble();
    if (std::isfinite(d) && std::trunc(d) == d)
        return c.fail(QStringLiteral("integer out of the 64-bit range"));
    return c.fail(QStringLiteral("expected an integer, found a fractional number"));
}

bool read(const QJsonValue &v, QUrl &out, Context &c)
{
    if (!v.isString())
        return c.wrongKind(QLatin1StringView("a URL string"), v);
    const QString text = v.toString();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return c.fail(QStringLiteral("not a valid URL"));
    out = std::move(url);
    return true;
}

bool read(const QJsonValue &v, DeviceRole &out, Context &c)
{
    if (!v.isString())
        return c.wrongKind(QLatin1StringView("a device role string"), v);
    const QString text = v.toString();
    const auto role = deviceRoleFromRawValue(text);
    if (!role)
        return c.fail(QStringLiteral("unknown device role"));
    out = *role;
    return true;
}

template <class T>
bool read(const QJsonValue &v, QList<T> &out, Context &c);
template <class T>
bool read(const QJsonValue &v, QMap<QString, T> &out, Context &c);

// Reads the members of one JSON object into a record.
class Fields {
public:
    Fields(const QJsonValue &v, Context &c) : m_c(c), m_ok(v.isObject())
    {
        if (m_ok)
            m_object = v.toObject();
        else
            c.wrongKind(QLatin1StringView("an object"), v);
    }
    explicit operator bool() const { return m_ok; }

    template <class T>
    bool required(QLatin1StringView key, T &out)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return m_c.fail(QStringLiteral("missing required field")), m_c.inMember(key);
        if (v.isNull())
            return m_c.fail(QStringLiteral("required field is null")), m_c.inMember(key);
        if (!read(v, out, m_c))
            return m_c.inMember(key);
        return true;
    }

    template <class T>
    bool optional(QLatin1StringView key, std::optional<T> &out)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        T value{};
        if (!read(v, value, m_c))
            return m_c.inMember(key);
        out = std::move(value);
        return true;
    }

    // An optional part whose failure only drops that part.
    template <class T>
    void lenient(QLatin1StringView key, std::optional<T> &out)
    {
        Context scratch;
        Fields inner(*this, scratch);
        if (!inner.optional(key, out))
            out.reset();
    }

private:
    Fields(const Fields &outer, Context &c) : m_c(c), m_object(outer.m_object), m_ok(outer.m_ok) {}

    Context &m_c;
    QJsonObject m_object;
    bool m_ok;
};

#define QBK_KEY(name) QLatin1StringView(#name), out.name

bool read(const QJsonValue &v, BLESettings &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(autoClearAction)) && f.optional(QBK_KEY(rssiThreshold))
        && f.optional(QBK_KEY(dwellSeconds));
}

bool read(const QJsonValue &v, OfficeSettings &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(autoExpireMinutes)) && f.optional(QBK_KEY(allowAnyProvider))
        && f.optional(QBK_KEY(ble)) && f.optional(QBK_KEY(requireSignedInSender));
}

bool read(const QJsonValue &v, OfficeDepartment &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(key)) && f.required(QBK_KEY(label))
        && f.optional(QBK_KEY(labelPlural)) && f.optional(QBK_KEY(onShiftCap));
}

bool read(const QJsonValue &v, Office &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(name)) && f.optional(QBK_KEY(slug))
        && f.optional(QBK_KEY(vertical)) && f.optional(QBK_KEY(settings))
        && f.optional(QBK_KEY(departments));
}

bool read(const QJsonValue &v, DesktopAlerts &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(enabled)) && f.optional(QBK_KEY(sound));
}

bool read(const QJsonValue &v, Member &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(name))
        && f.required(QBK_KEY(department)) && f.optional(QBK_KEY(color))
        && f.optional(QBK_KEY(status)) && f.optional(QBK_KEY(active))
        && f.optional(QBK_KEY(onShift)) && f.optional(QBK_KEY(cooldownUntil))
        && f.optional(QBK_KEY(offShiftReason)) && f.optional(QBK_KEY(registeredAt))
        && f.optional(QBK_KEY(isAdmin)) && f.optional(QBK_KEY(desktopAlerts));
}

bool read(const QJsonValue &v, Room &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(name))
        && f.optional(QBK_KEY(beaconUuid)) && f.optional(QBK_KEY(active));
}

bool read(const QJsonValue &v, SignalType &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(key)) && f.required(QBK_KEY(label))
        && f.required(QBK_KEY(color)) && f.required(QBK_KEY(priority))
        && f.optional(QBK_KEY(sortOrder)) && f.optional(QBK_KEY(senderDepartments))
        && f.optional(QBK_KEY(targetDepartment)) && f.optional(QBK_KEY(active));
}

bool read(const QJsonValue &v, Signal &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(roomId))
        && f.optional(QBK_KEY(requesterId)) && f.optional(QBK_KEY(providerId))
        && f.optional(QBK_KEY(providerIds)) && f.optional(QBK_KEY(toDepartment))
        && f.required(QBK_KEY(typeId)) && f.optional(QBK_KEY(note)) && f.required(QBK_KEY(status))
        && f.required(QBK_KEY(createdAt)) && f.optional(QBK_KEY(acknowledgedAt))
        && f.optional(QBK_KEY(acknowledgedBy)) && f.optional(QBK_KEY(clearedAt))
        && f.optional(QBK_KEY(clearedBy));
}

bool read(const QJsonValue &v, EscalationSettings &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(enabled)) && f.optional(QBK_KEY(afterMinutes))
        && f.optional(QBK_KEY(notifyMemberId));
}

bool read(const QJsonValue &v, PerTypeSettings &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(enabled)) && f.optional(QBK_KEY(sound))
        && f.optional(QBK_KEY(tone));
}

bool read(const QJsonValue &v, NotificationSettings &out, Context &c)
{
    Fields f(v, c);
    return f && f.optional(QBK_KEY(enabled)) && f.optional(QBK_KEY(sound))
        && f.optional(QBK_KEY(tone)) && f.optional(QBK_KEY(showNote))
        && f.optional(QBK_KEY(repeatAfterMinutes)) && f.optional(QBK_KEY(quiet))
        && f.optional(QBK_KEY(escalation)) && f.optional(QBK_KEY(perType));
}

bool read(const QJsonValue &v, Device &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(id)) && f.required(QBK_KEY(kind)) && f.optional(QBK_KEY(name))
        && f.optional(QBK_KEY(memberId)) && f.optional(QBK_KEY(roomId))
        && f.optional(QBK_KEY(signedInMemberId)) && f.optional(QBK_KEY(notificationSettings))
        && f.optional(QBK_KEY(lastSeenAt));
}

bool read(const QJsonValue &v, DesktopRelease::Mac &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(version)) && f.required(QBK_KEY(build))
        && f.required(QBK_KEY(url)) && f.optional(QBK_KEY(sha256));
}

bool read(const QJsonValue &v, DesktopRelease::Windows &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(version));
}

bool read(const QJsonValue &v, DesktopRelease &out, Context &c)
{
    Fields f(v, c);
    if (!f)
        return false;
    f.lenient(QBK_KEY(macos));
    f.lenient(QBK_KEY(windows));
    return true;
}

bool read(const QJsonValue &v, StateSnapshot &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(office)) && f.required(QBK_KEY(members))
        && f.required(QBK_KEY(rooms)) && f.required(QBK_KEY(signalTypes))
        && f.required(QBK_KEY(signals)) && f.required(QBK_KEY(device))
        && f.optional(QBK_KEY(desktopRelease));
}

bool read(const QJsonValue &v, QrTokenResponse &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(token)) && f.optional(QBK_KEY(claimToken))
        && f.required(QBK_KEY(qrData)) && f.required(QBK_KEY(qrPng))
        && f.required(QBK_KEY(expiresAt));
}

bool read(const QJsonValue &v, PairRequestPoll &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(status)) && f.optional(QBK_KEY(deviceToken))
        && f.optional(QBK_KEY(device)) && f.optional(QBK_KEY(office)) && f.optional(QBK_KEY(role))
        && f.optional(QBK_KEY(room)) && f.optional(QBK_KEY(member));
}

bool read(const QJsonValue &v, PairRedeemResponse &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(deviceToken)) && f.required(QBK_KEY(device))
        && f.required(QBK_KEY(office)) && f.required(QBK_KEY(role)) && f.optional(QBK_KEY(room))
        && f.optional(QBK_KEY(member));
}

bool read(const QJsonValue &v, APIErrorEnvelope &out, Context &c)
{
    Fields f(v, c);
    return f && f.required(QBK_KEY(error)) && f.optional(QBK_KEY(message))
        && f.optional(QBK_KEY(cooldownUntil));
}

#undef QBK_KEY

template <class T>
bool read(const QJsonValue &v, QList<T> &out, Context &c)
{
    if (!v.isArray())
        return c.wrongKind(QLatin1StringView("an array"), v);
    const QJsonArray array = v.toArray();
    out.clear();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        T element{};
        if (!read(array.at(i), element, c))
            return c.inElement(i);
        out.append(std::move(element));
    }
    return true;
}

template <class T>
bool read(const QJsonValue &v, QMap<QString, T> &out, Context &c)
{
    if (!v.isObject())
        return c.wrongKind(QLatin1StringView("an object"), v);
    const QJsonObject object = v.toObject();
    out.clear();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        T value{};
        if (!read(it.value(), value, c))
            return c.inMember(it.key());
        out.insert(it.key(), std::move(value));
    }
    return true;
}

} // namespace

template <class T>
std::optional<T> decodeJsonValue(const QJsonValue &value, DecodingError *error)
{
    Context c;
    T out{};
    if (!read(value, out, c)) {
        if (error)
            *error = c.error();
        return std::nullopt;
    }
    return out;
}

template <class T>
std::optional<T> decodeJson(const QByteArray &json, DecodingError *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = parseServerJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = {QString(), QStringLiteral("malformed JSON at offset %1: %2")
                                     .arg(parseError.offset)
                                     .arg(parseError.errorString())};
        return std::nullopt;
    }
    const QJsonValue root = document.isObject() ? QJsonValue(document.object())
                                                : QJsonValue(document.array());
    return decodeJsonValue<T>(root, error);
}

#define QBK_DEFINE_DECODABLE(T)                                                        \
    template std::optional<T> decodeJson<T>(const QByteArray &, DecodingError *);     \
    template std::optional<T> decodeJsonValue<T>(const QJsonValue &, DecodingError *);

QBK_DEFINE_DECODABLE(StateSnapshot)
QBK_DEFINE_DECODABLE(Office)
QBK_DEFINE_DECODABLE(OfficeSettings)
QBK_DEFINE_DECODABLE(BLESettings)
QBK_DEFINE_DECODABLE(OfficeDepartment)
QBK_DEFINE_DECODABLE(Member)
QBK_DEFINE_DECODABLE(DesktopAlerts)
QBK_DEFINE_DECODABLE(Room)
QBK_DEFINE_DECODABLE(SignalType)
QBK_DEFINE_DECODABLE(Signal)
QBK_DEFINE_DECODABLE(Device)
QBK_DEFINE_DECODABLE(NotificationSettings)
QBK_DEFINE_DECODABLE(EscalationSettings)
QBK_DEFINE_DECODABLE(PerTypeSettings)
QBK_DEFINE_DECODABLE(DesktopRelease)
QBK_DEFINE_DECODABLE(DesktopRelease::Mac)
QBK_DEFINE_DECODABLE(DesktopRelease::Windows)
QBK_DEFINE_DECODABLE(DeviceRole)
QBK_DEFINE_DECODABLE(QrTokenResponse)
QBK_DEFINE_DECODABLE(PairRequestPoll)
QBK_DEFINE_DECODABLE(PairRedeemResponse)
QBK_DEFINE_DECODABLE(APIErrorEnvelope)
QBK_DEFINE_DECODABLE(QList<Member>)
QBK_DEFINE_DECODABLE(QList<Room>)
QBK_DEFINE_DECODABLE(QList<SignalType>)
QBK_DEFINE_DECODABLE(QList<Signal>)

#undef QBK_DEFINE_DECODABLE

} // namespace qbk
