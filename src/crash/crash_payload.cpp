/*
 * Writes crash reports as JSON bytes and checks stored bytes before they are used again. The
 * version helpers produce text for a report's app and system fields, and encodeCrashReport writes
 * a filled payload by hand, its small writers appending to one buffer and passing along a flag per
 * object that decides on the comma. In the other direction validatedPayload parses the bytes and
 * checks the shape, then the types, then the values, giving a payload or nothing. The two
 * directions share no key list, so a new field has to be added to the struct, the encoder, the key
 * sets and the checks together.
 */
#include "crash/crash_payload.h"

#include "crash/crash_text.h"
#include "platform/bundle_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <sys/utsname.h>

#include <cmath>

namespace qbk {

namespace {

// Appends the text as a quoted JSON string. It works on UTF-8 bytes: those of a multi-byte
// character are all 0x80 or above, so they match no escape and pass through unchanged.
void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, a byte of 0x80 or above would be negative, pass the `< 0x20` test
        // and index `hex` out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// Writes `"key":` with the separator before it when it is not the first.
void appendKey(QByteArray &out, const char *key, bool &first)
{
    if (!first)
        out += ',';
    first = false;
    out += '"';
    // The key is written unescaped, so it must hold no quote, backslash or control character.
    out += key;
    out += "\":";
}

void member(QByteArray &out, const char *key, const QString &value, bool &first)
{
    appendKey(out, key, first);
    appendString(out, value);
}

// A string literal passed as the value would select this overload, since a pointer converts to
// bool in preference to QString. Text values must already be QStrings.
void member(QByteArray &out, const char *key, bool value, bool &first)
{
    appendKey(out, key, first);
    out += value ? "true" : "false";
}

// A member whose value is an object of text members, in the order given.
void stringObject(QByteArray &out, const char *key, std::initializer_list<std::pair<const char *, QString>> members,
                  bool &first)
{
    appendKey(out, key, first);
    // The nested object needs its own flag; sharing `first` would put a comma right after the
    // opening brace.
    bool f = true;
    out += '{';
    for (const auto &[name, value] : members)
        member(out, name, value, f);
    out += '}';
}

const QStringList &topKeys()
{
    static const QStringList k = {"id", "at", "kind", "consent", "app", "system", "reason", "stack", "context"};
    return k;
}

// Equal sizes plus every listed key present means no extra key can hide, provided `keys` has no
// duplicates. The order of `keys` doesn't matter.
bool hasExactKeys(const QJsonObject &o, const QStringList &keys)
{
    if (o.size() != keys.size())
        return false;
    for (const QString &k : keys) {
        if (!o.contains(k))
            return false;
    }
    return true;
}

// Absent for a missing key as well as for a value of another type, so nothing is converted
// silently.
std::optional<QString> stringAt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> boolAt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

// A text of whole scalars: a lone surrogate (which JSON escapes can spell)
// is no text the writer makes, and would not survive a re-encoding.
bool wholeScalars(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as one unit; any surrogate that gets past this test is
        // unpaired.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

// Both bounds are inclusive. They apply to the count from crash_text::scalarCount, not to
// QString::size(), which counts a character beyond U+FFFF as two.
bool lengthIn(const QString &text, qsizetype lo, qsizetype hi)
{
    if (!wholeScalars(text))
        return false;
    const qsizetype n = crash_text::scalarCount(text);
    return n >= lo && n <= hi;
}

} // namespace

QByteArray encodeCrashReport(const CrashReportPayload &p)
{
    QByteArray out;
    // Just a size hint: escapes and non-ASCII text can need more, and the array then grows.
    out.reserve(512 + p.stack.size() + p.reason.size());
    bool first = true;
    out += '{';
    // Nothing sorts the keys at run time. The sorted wire form rests on the order of these calls
    // and of the names inside each list, so a new key must be inserted at its alphabetical place.
    stringObject(out, "app", {{"channel", p.app.channel}, {"platform", p.app.platform}, {"version", p.app.version}},
                 first);
    member(out, "at", p.at, first);
    member(out, "consent", p.consent, first);
    appendKey(out, "context", first);
    {
        bool f = true;
        out += '{';
        member(out, "lowMemory", p.context.lowMemory, f);
        member(out, "paired", p.context.paired, f);
        member(out, "screen", p.context.screen, f);
        if (p.context.uptimeMs) {
            appendKey(out, "uptimeMs", f);
            out += QByteArray::number(*p.context.uptimeMs);
        }
        out += '}';
    }
    member(out, "id", p.id, first);
    member(out, "kind", p.kind, first);
    member(out, "reason", p.reason, first);
    member(out, "stack", p.stack, first);
    stringObject(out, "system", {{"locale", p.system.locale}, {"model", p.system.model}, {"os", p.system.os}}, first);
    out += '}';
    return out;
}

QString crashAppVersionText(const BundleInfo &bundle)
{
    const QString shortKey = QStringLiteral("CFBundleShortVersionString");
    const QString buildKey = QStringLiteral("CFBundleVersion");
    const QString shortVersion = bundle.contains(shortKey) ? bundle.value(shortKey) : QStringLiteral("?");
    const QString build = bundle.contains(buildKey) ? bundle.value(buildKey) : QStringLiteral("?");
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

// An empty capture or a number too big for 64 bits fails to convert and becomes 0, so "6.1" gives
// 6.1.0. Going through a number also drops leading zeros. A blank system name becomes "Linux".
QString crashOsVersionTextFrom(const QString &sysname, const QString &release)
{
    // "6.1.0-18-amd64" gives 6, 1 and 0; a number the text lacks is 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(release);
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString n = m.hasMatch() ? m.captured(i) : QString();
        bool ok = false;
        const qulonglong value = n.toULongLong(&ok);
        parts.append(ok ? QString::number(value) : QStringLiteral("0"));
    }
    const QString name = sysname.trimmed().isEmpty() ? QStringLiteral("Linux") : sysname.trimmed();
    // Cutting the name at 40 leaves 39 characters for the numbers after the blank, within the 80
    // that validatedPayload accepts for `os`.
    return crash_text::firstScalars(name, 40) + QLatin1Char(' ') + parts.join(QLatin1Char('.'));
}

QString crashOsVersionText()
{
    struct utsname u { };
    // When uname fails, the empty texts yield "Linux 0.0.0" rather than an empty field, which
    // validation would reject.
    if (uname(&u) != 0)
        return crashOsVersionTextFrom(QString(), QString());
    return crashOsVersionTextFrom(QString::fromUtf8(u.sysname), QString::fromUtf8(u.release));
}

namespace CrashStore {

// Validation accepts no kind outside this set, so removing an entry also makes stored reports of
// that kind invalid.
const QSet<QString> &allowedKinds()
{
    static const QSet<QString> s = {"crash", "hang", "fatal"};
    return s;
}

const QSet<QString> &allowedScreens()
{
    static const QSet<QString> s = {"queue", "send", "settings", "pairing", "onboarding", "line", "other", "unknown"};
    return s;
}

QString isoText(const QDateTime &at)
{
    const QDateTime utc = at.toUTC();
    // Whole seconds, the fraction dropped (toward the past).
    const qint64 ms = utc.toMSecsSinceEpoch();
    // Integer division rounds toward zero, which for times before 1970 would be toward the future.
    // Adding 999 first corrects that: -1500 ms gives -(2499 / 1000) = -2, while -1000 ms stays at
    // -1.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

std::optional<QDateTime> parseIso(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digits, not ranges. Month 13, 30 February or second 60 is turned down
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Group 7 is the "Z"; when it is empty, groups 8 to 10 hold the sign, hours and minutes.
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 16:16:31+02:00
    // has offset 7200 and becomes 14:16:31 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

bool isCanonicalCrashId(const QString &text)
{
    // The length is checked in bytes before any indexing, so the fixed positions below are in
    // range.
    const QByteArray b = text.toUtf8();
    if (b.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const char c = b.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version digit; index 19 opens the fourth and
    // holds the variant digit.
    return b.at(14) == '4' && QByteArrayView("89ABab").contains(b.at(19));
}

// Takes an optional so that an absent file can be passed straight in. Key order and spacing are
// lost in parsing and go unchecked, so an accepted document need not equal the bytes
// encodeCrashReport would produce from the result.
std::optional<CrashReportPayload> validatedPayload(const std::optional<QByteArray> &wireData, const QString &id)
{
    if (!wireData)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*wireData, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (!hasExactKeys(top, topKeys()))
        return std::nullopt;
    const QJsonValue appValue = top.value(QLatin1String("app"));
    const QJsonValue systemValue = top.value(QLatin1String("system"));
    const QJsonValue contextValue = top.value(QLatin1String("context"));
    if (!appValue.isObject() || !hasExactKeys(appValue.toObject(), {"platform", "version", "channel"}))
        return std::nullopt;
    if (!systemValue.isObject() || !hasExactKeys(systemValue.toObject(), {"os", "model", "locale"}))
        return std::nullopt;
    if (!contextValue.isObject()
        || !hasExactKeys(contextValue.toObject(), {"screen", "uptimeMs", "paired", "lowMemory"}))
        return std::nullopt;
    const QJsonObject app = appValue.toObject();
    const QJsonObject system = systemValue.toObject();
    const QJsonObject context = contextValue.toObject();

    // Decoding: every value of its JSON type; uptimeMs an integer when not null.
    CrashReportPayload p;
    const auto sId = stringAt(top, "id"), sAt = stringAt(top, "at"), sKind = stringAt(top, "kind"),
               sConsent = stringAt(top, "consent"), sReason = stringAt(top, "reason"), sStack = stringAt(top, "stack"),
               sPlatform = stringAt(app, "platform"), sVersion = stringAt(app, "version"),
               sChannel = stringAt(app, "channel"), sOs = stringAt(system, "os"), sModel = stringAt(system, "model"),
               sLocale = stringAt(system, "locale"), sScreen = stringAt(context, "screen");
    const auto bPaired = boolAt(context, "paired"), bLowMemory = boolAt(context, "lowMemory");
    if (!sId || !sAt || !sKind || !sConsent || !sReason || !sStack || !sPlatform || !sVersion || !sChannel || !sOs
        || !sModel || !sLocale || !sScreen || !bPaired || !bLowMemory)
        return std::nullopt;
    // A null passes this step with uptimeMs left unset, and the later check for a non-negative
    // value rejects it.
    const QJsonValue uptime = context.value(QLatin1String("uptimeMs"));
    if (uptime.isDouble()) {
        const double d = uptime.toDouble();
        // Integral and within the 64-bit range (2^63 itself is outside).
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        // toInteger keeps digits a double would lose, such as 9007199254740993. The minimum serves
        // as the "not converted" mark; if it is the real value, the double gives the same number.
        const qint64 exact = uptime.toInteger(std::numeric_limits<qint64>::min());
        p.context.uptimeMs = exact != std::numeric_limits<qint64>::min() ? exact : qint64(d);
    } else if (!uptime.isNull()) {
        return std::nullopt;
    }
    p.id = *sId;
    p.at = *sAt;
    p.kind = *sKind;
    p.consent = *sConsent;
    p.reason = *sReason;
    p.stack = *sStack;
    // These lists are positional and all texts, so they must follow the field order of the
    // structs; a swap would still compile.
    p.app = {*sPlatform, *sVersion, *sChannel};
    p.system = {*sOs, *sModel, *sLocale};
    p.context.screen = *sScreen;
    p.context.paired = *bPaired;
    p.context.lowMemory = *bLowMemory;

    // The id comparison is case-sensitive, although isCanonicalCrashId accepts either case: the
    // same UUID in other letters does not match.
    if (p.id != id || p.consent != QLatin1String("once") || p.app.platform != QLatin1String("macos"))
        return std::nullopt;
    if (!isCanonicalCrashId(p.id))
        return std::nullopt;
    if (!allowedKinds().contains(p.kind) || !allowedScreens().contains(p.context.screen))
        return std::nullopt;
    if (!p.context.uptimeMs || *p.context.uptimeMs < 0)
        return std::nullopt;
    if (p.app.channel != QLatin1String("release") && p.app.channel != QLatin1String("beta"))
        return std::nullopt;
    if (!parseIso(p.at))
        return std::nullopt;
    // An empty stack is allowed, while the other texts need at least one character.
    if (!lengthIn(p.reason, 1, 300) || !lengthIn(p.stack, 0, 8000) || !lengthIn(p.app.version, 1, 40)
        || !lengthIn(p.system.os, 1, 80) || !lengthIn(p.system.model, 1, 80) || !lengthIn(p.system.locale, 1, 40))
        return std::nullopt;
    // The texts checked by the rules above are of fixed sets or checked forms.
    if (!wholeScalars(p.context.screen) || !wholeScalars(p.kind))
        return std::nullopt;
    return p;
}

} // namespace CrashStore
} // namespace qbk
