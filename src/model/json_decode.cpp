/*
 * Decodes JSON text straight into the model records, without building a document tree for them.
 * The public templates near the end set up a JsonReader and a Context, call the `read` overload
 * for the wanted type, and turn the outcome into an optional or a DecodingError. Each record is
 * described by a table of fields that readRecord() works through; an entry calls `read` for its
 * field's type, so nesting in the JSON becomes recursion here. Readers return false after a
 * failure, and each caller passes that on at once, adding its own part of the path.
 */
#include "model/json_decode.h"

#include "model/json_numbers.h"
#include "model/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include <array>
#include <string_view>

namespace qbk {

QString DecodingError::description() const { return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason; }

namespace {

using Kind = JsonReader::Kind;

// The state of one decoding. On failure the innermost decoder records the
// reason and every enclosing one adds its own path segment on the way out,
// so the path costs nothing while decoding succeeds.
class Context {
public:
    // Returns false so that a reader can note the reason and fail in a single return statement. A
    // later call replaces the reason but keeps the segments, which decodeJsonValue() makes use of.
    bool fail(QString reason)
    {
        m_reason = std::move(reason);
        return false;
    }
    // Call this after fail(), while the failure travels outward: the order of the calls is the
    // order of the path. It returns false for the same reason as fail().
    bool inMember(std::string_view key)
    {
        m_segments.append(QString::fromUtf8(key.data(), qsizetype(key.size())));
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

    // Walks the segments backwards to get from the root to the failed value. For
    // signals[3].createdAt the list holds "createdAt", "[3]", "signals"; the dot is left out
    // before "[3]" because that segment begins with a bracket.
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

// A value that could not be read as `expected`: a syntax error, or a value
// of another JSON kind (left unread).
bool mismatch(JsonReader &r, Context &c, const char *expected)
{
    // The syntax error goes first, because the kind of the next value says nothing useful once the
    // text itself is broken.
    if (r.hasSyntaxError())
        return c.fail(r.syntaxError());
    return c.fail(QStringLiteral("expected %1, found %2")
                      .arg(QLatin1StringView(expected), QLatin1StringView(JsonReader::kindName(r.peek()))));
}

// Every value reader, declared up front so that the templates below see
// all of them.
bool read(JsonReader &r, QString &out, Context &c);
bool read(JsonReader &r, bool &out, Context &c);
bool read(JsonReader &r, qint64 &out, Context &c);
bool read(JsonReader &r, DeviceRole &out, Context &c);
bool read(JsonReader &r, BLESettings &out, Context &c);
bool read(JsonReader &r, OfficeSettings &out, Context &c);
bool read(JsonReader &r, OfficeDepartment &out, Context &c);
bool read(JsonReader &r, Office &out, Context &c);
bool read(JsonReader &r, DesktopAlerts &out, Context &c);
bool read(JsonReader &r, Member &out, Context &c);
bool read(JsonReader &r, Room &out, Context &c);
bool read(JsonReader &r, SignalType &out, Context &c);
bool read(JsonReader &r, Signal &out, Context &c);
bool read(JsonReader &r, EscalationSettings &out, Context &c);
bool read(JsonReader &r, PerTypeSettings &out, Context &c);
bool read(JsonReader &r, NotificationSettings &out, Context &c);
bool read(JsonReader &r, Device &out, Context &c);
bool read(JsonReader &r, DesktopRelease::Mac &out, Context &c);
bool read(JsonReader &r, DesktopRelease::Windows &out, Context &c);
bool read(JsonReader &r, DesktopRelease &out, Context &c);
bool read(JsonReader &r, StateSnapshot &out, Context &c);
bool read(JsonReader &r, QrTokenResponse &out, Context &c);
bool read(JsonReader &r, PairRequestPoll &out, Context &c);
bool read(JsonReader &r, PairRedeemResponse &out, Context &c);
bool read(JsonReader &r, APIErrorEnvelope &out, Context &c);

template <class T>
bool read(JsonReader &r, QList<T> &out, Context &c)
{
    // A null in place of the array is a mismatch here; only readOptional() lets null through.
    if (!r.beginArray())
        return mismatch(r, c, "an array");
    out.clear();
    qsizetype index = 0;
    while (r.nextElement()) {
        // A fresh element for each round, so nothing of the previous one can remain in it. One bad
        // element fails the whole list, with its zero-based index in the path.
        T element{};
        if (!read(r, element, c))
            return c.inElement(index);
        out.append(std::move(element));
        ++index;
    }
    // nextElement() returns false both at the closing bracket and on broken text; this check tells
    // the two apart.
    return !r.hasSyntaxError() || c.fail(r.syntaxError());
}

template <class T>
bool read(JsonReader &r, QMap<QString, T> &out, Context &c)
{
    // The keys of such an object are data, not field names, so every one is kept. The values go
    // through read() directly, so a null value is a failure, not an absent entry.
    if (!r.beginObject())
        return mismatch(r, c, "an object");
    out.clear();
    std::string_view key;
    while (r.nextMember(key)) {
        const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
        T value{};
        if (!read(r, value, c)) // `key` may be gone by now; `name` stays
            return c.inMember(name);
        out.insert(name, std::move(value)); // a repeated name keeps the last value
    }
    return !r.hasSyntaxError() || c.fail(r.syntaxError());
}

// A required field: present, not null, of its own kind.
template <class T>
bool readRequired(JsonReader &r, T &out, Context &c)
{
    // Tested before reading, so that the message speaks of a null field and not of a mismatched
    // kind.
    if (r.peek() == Kind::null)
        return c.fail(QStringLiteral("required field is null"));
    return read(r, out, c);
}

// An optional field: null reads as absent.
template <class T>
bool readOptional(JsonReader &r, std::optional<T> &out, Context &c)
{
    // The null still has to be consumed, or the reader would stand in front of it when the next
    // member is looked for.
    if (r.peek() == Kind::null) {
        out.reset();
        return r.readNull() || c.fail(r.syntaxError());
    }
    // Read into a local first, so `out` changes only when the whole value has decoded.
    T value{};
    if (!read(r, value, c))
        return false;
    out = std::move(value);
    return true;
}

// An optional part that is dropped, not fatal, when it does not decode.
// Broken JSON inside it still fails the document.
template <class T>
bool readLenient(JsonReader &r, std::optional<T> &out, Context &c)
{
    // Remembers where the value begins, so that one abandoned halfway can be skipped as a whole.
    // If `build` in `macos` is the string "12", reading stops inside the object; the reader goes
    // back to the opening brace, skips the object and carries on with the next member.
    const JsonReader::Mark start = r.mark();
    // Takes the reason and path segments of a dropped part. In the caller's Context they would
    // stay behind and turn up in the path of a later, unrelated failure.
    Context scratch;
    if (readOptional(r, out, scratch))
        return true;
    // Where the text is broken, the end of the value cannot be found, so there is nothing to skip
    // to. The inner segments remain in `scratch`, so the reported path ends at the part itself, as
    // in "desktopRelease.macos".
    if (r.hasSyntaxError())
        return c.fail(r.syntaxError());
    // An earlier member of the same name may have filled `out`. Clearing it lets the last one
    // decide even when that one is malformed.
    out.reset();
    r.reset(start);
    return r.skipValue() || c.fail(r.syntaxError());
}

// One field of a record: its JSON key, whether it is required, its reader.
template <class R>
struct FieldReader {
    // Views a string literal, so it stays valid for the whole run and can be used in error paths
    // after the reader has moved on.
    std::string_view name;
    bool required;
    // A plain function pointer is enough because the lambdas in the tables capture nothing, and it
    // lets the tables be constexpr.
    bool (*read)(JsonReader &, R &, Context &);
};

// clang-format off
#define QBK_REQUIRED(R, f) \
    FieldReader<R>{#f, true, [](JsonReader &r, R &o, Context &c) { return readRequired(r, o.f, c); }}
// `#f` turns the name of the C++ field into the JSON key, so renaming a field in a record also
// changes the key that is read for it.
#define QBK_OPTIONAL(R, f) \
    FieldReader<R>{#f, false, [](JsonReader &r, R &o, Context &c) { return readOptional(r, o.f, c); }}
#define QBK_LENIENT(R, f) \
    FieldReader<R>{#f, false, [](JsonReader &r, R &o, Context &c) { return readLenient(r, o.f, c); }}
// clang-format on

// Reads a JSON object into a record: members in any order, unknown ones
// skipped, every required field present. A repeated member is read again
// (the last one stays). The record starts empty, so a record read a second
// time keeps nothing of the first.
template <class R, size_t N>
bool readRecord(JsonReader &r, R &out, Context &c, const std::array<FieldReader<R>, N> &fields)
{
    // `seen` holds one bit per field in 32 bits, which caps the table size. The longest table, for
    // Signal, has 14 entries.
    static_assert(N <= 32);
    if (!r.beginObject())
        return mismatch(r, c, "an object");
    out = R{};
    quint32 seen = 0;
    std::string_view key;
    while (r.nextMember(key)) {
        size_t i = 0;
        // Ends with i == N when no field has this key. The search starts at the front for every
        // member, which is why their order in the document does not matter.
        while (i < N && fields[i].name != key)
            ++i;
        // The value of an unknown member is passed over but must still be well-formed. New members
        // sent by the service therefore do not disturb decoding.
        if (i == N) {
            if (!r.skipValue())
                return c.fail(r.syntaxError());
            continue;
        }
        // The path takes the name from the table and not from `key`, whose view may no longer hold
        // once the value has been read.
        if (!fields[i].read(r, out, c))
            return c.inMember(fields[i].name);
        // Bit i stands for fields[i]. In Office, `id` is entry 0 and `name` entry 1, so after both
        // `seen` is 1 | 2 = 3. An optional member that was null sets its bit too, but only the
        // bits of required fields are looked at.
        seen |= 1u << i;
    }
    // Must come before the search for missing fields: a truncated object would otherwise be blamed
    // on a field that the reader never got to.
    if (r.hasSyntaxError())
        return c.fail(r.syntaxError());
    // Goes in table order and stops at the first gap. An Office with neither `id` nor `name` is
    // reported as missing `id`.
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].required && !(seen & (1u << i))) {
            c.fail(QStringLiteral("missing required field"));
            return c.inMember(fields[i].name);
        }
    }
    return true;
}

// Takes the array size from the number of arguments, so a field can be added to a table without
// keeping a count. R must be named by the caller, since it cannot be deduced from the arguments.
template <class R, class... F>
constexpr std::array<FieldReader<R>, sizeof...(F)> fieldsOf(F... f)
{
    return {f...};
}

// mismatch() runs only when readString() fails, and its false becomes the result.
bool read(JsonReader &r, QString &out, Context &c) { return r.readString(out) || mismatch(r, c, "a string"); }

bool read(JsonReader &r, bool &out, Context &c) { return r.readBool(out) || mismatch(r, c, "a Boolean"); }

bool read(JsonReader &r, qint64 &out, Context &c)
{
    std::string_view token;
    if (!r.readNumberToken(token))
        return mismatch(r, c, "an integer");
    // The token is judged as text, which keeps whole numbers too large for 64 bits apart from
    // fractional ones and gives each its own message. `number.value` is used for the integer kind
    // only; in the other cases `out` is left alone.
    const JsonNumber number = classifyJsonNumber(token);
    switch (number.kind) {
    case JsonNumber::integer: out = number.value; return true;
    case JsonNumber::outOfRange: return c.fail(QStringLiteral("integer out of the 64-bit range"));
    case JsonNumber::fractional:
    case JsonNumber::invalid: break;
    }
    return c.fail(QStringLiteral("expected an integer, found a fractional number"));
}

// A URL that also keeps its text as written (QUrl lower-cases the host).
bool readUrlAndText(JsonReader &r, QUrl &out, QString &outText, Context &c)
{
    QString text;
    if (!r.readString(text))
        return mismatch(r, c, "a URL string");
    // StrictMode refuses malformed text, where QUrl's default mode would try to repair it. Only
    // the syntax is judged here, not the scheme or the host.
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return c.fail(QStringLiteral("not a valid URL"));
    // Both outputs are set together and only after the check, so the URL and its text always
    // belong to the same member.
    out = std::move(url);
    outText = std::move(text);
    return true;
}

bool read(JsonReader &r, DeviceRole &out, Context &c)
{
    QString text;
    if (!r.readString(text))
        return mismatch(r, c, "a device role string");
    // An unknown word fails even where the role is optional, as in PairRequestPoll: optional
    // covers an absent or null member, not an unexpected value.
    const auto role = deviceRoleFromRawValue(text);
    if (!role)
        return c.fail(QStringLiteral("unknown device role"));
    out = *role;
    return true;
}

bool read(JsonReader &r, BLESettings &out, Context &c)
{
    using R = BLESettings;
    // Built at compile time and shared by all calls, like the tables below. The order of entries
    // affects the result only in which missing required field is reported first.
    static constexpr auto fields
        = fieldsOf<R>(QBK_OPTIONAL(R, autoClearAction), QBK_OPTIONAL(R, rssiThreshold), QBK_OPTIONAL(R, dwellSeconds));
    return readRecord(r, out, c, fields);
}

// `ble` is a record of its own, so its errors carry a path such as "ble.dwellSeconds" below the
// settings.
bool read(JsonReader &r, OfficeSettings &out, Context &c)
{
    using R = OfficeSettings;
    static constexpr auto fields = fieldsOf<R>(QBK_OPTIONAL(R, autoExpireMinutes), QBK_OPTIONAL(R, allowAnyProvider),
                                               QBK_OPTIONAL(R, ble), QBK_OPTIONAL(R, requireSignedInSender));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, OfficeDepartment &out, Context &c)
{
    using R = OfficeDepartment;
    static constexpr auto fields = fieldsOf<R>(QBK_REQUIRED(R, key), QBK_REQUIRED(R, label),
                                               QBK_OPTIONAL(R, labelPlural), QBK_OPTIONAL(R, onShiftCap));
    return readRecord(r, out, c, fields);
}

// An optional field is still decoded strictly when present. A fault inside `settings` or
// `departments` fails the whole Office, unlike a part of DesktopRelease.
bool read(JsonReader &r, Office &out, Context &c)
{
    using R = Office;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, id), QBK_REQUIRED(R, name), QBK_OPTIONAL(R, slug), QBK_OPTIONAL(R, vertical),
                      QBK_OPTIONAL(R, settings), QBK_OPTIONAL(R, departments));
    return readRecord(r, out, c, fields);
}

// With both fields optional, an empty object decodes to a DesktopAlerts without values. For a
// Member that differs from having no `desktopAlerts` at all.
bool read(JsonReader &r, DesktopAlerts &out, Context &c)
{
    using R = DesktopAlerts;
    static constexpr auto fields = fieldsOf<R>(QBK_OPTIONAL(R, enabled), QBK_OPTIONAL(R, sound));
    return readRecord(r, out, c, fields);
}

// There is no `read` overload for MemberStatus, so `status` is not held against the known statuses
// while decoding.
bool read(JsonReader &r, Member &out, Context &c)
{
    using R = Member;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, id), QBK_REQUIRED(R, name), QBK_REQUIRED(R, department), QBK_OPTIONAL(R, color),
                      QBK_OPTIONAL(R, status), QBK_OPTIONAL(R, active), QBK_OPTIONAL(R, onShift),
                      QBK_OPTIONAL(R, cooldownUntil), QBK_OPTIONAL(R, offShiftReason), QBK_OPTIONAL(R, registeredAt),
                      QBK_OPTIONAL(R, isAdmin), QBK_OPTIONAL(R, desktopAlerts));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, Room &out, Context &c)
{
    using R = Room;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, id), QBK_REQUIRED(R, name), QBK_OPTIONAL(R, beaconUuid), QBK_OPTIONAL(R, active));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, SignalType &out, Context &c)
{
    using R = SignalType;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, id), QBK_REQUIRED(R, key), QBK_REQUIRED(R, label), QBK_REQUIRED(R, color),
                      QBK_REQUIRED(R, priority), QBK_OPTIONAL(R, sortOrder), QBK_OPTIONAL(R, senderDepartments),
                      QBK_OPTIONAL(R, targetDepartment), QBK_OPTIONAL(R, active));
    return readRecord(r, out, c, fields);
}

// Checks the signal on its own. Whether `roomId` and `typeId` match a room and a type in the same
// snapshot is not looked at, nor is it required that a provider or a department is named.
bool read(JsonReader &r, Signal &out, Context &c)
{
    using R = Signal;
    static constexpr auto fields = fieldsOf<R>(
        QBK_REQUIRED(R, id), QBK_REQUIRED(R, roomId), QBK_OPTIONAL(R, requesterId), QBK_OPTIONAL(R, providerId),
        QBK_OPTIONAL(R, providerIds), QBK_OPTIONAL(R, toDepartment), QBK_REQUIRED(R, typeId), QBK_OPTIONAL(R, note),
        QBK_REQUIRED(R, status), QBK_REQUIRED(R, createdAt), QBK_OPTIONAL(R, acknowledgedAt),
        QBK_OPTIONAL(R, acknowledgedBy), QBK_OPTIONAL(R, clearedAt), QBK_OPTIONAL(R, clearedBy));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, EscalationSettings &out, Context &c)
{
    using R = EscalationSettings;
    static constexpr auto fields
        = fieldsOf<R>(QBK_OPTIONAL(R, enabled), QBK_OPTIONAL(R, afterMinutes), QBK_OPTIONAL(R, notifyMemberId));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, PerTypeSettings &out, Context &c)
{
    using R = PerTypeSettings;
    static constexpr auto fields = fieldsOf<R>(QBK_OPTIONAL(R, enabled), QBK_OPTIONAL(R, sound), QBK_OPTIONAL(R, tone));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, NotificationSettings &out, Context &c)
{
    using R = NotificationSettings;
    // `perType` goes through the QMap reader, so the signal type becomes a path segment between
    // `perType` and the failed field.
    static constexpr auto fields
        = fieldsOf<R>(QBK_OPTIONAL(R, enabled), QBK_OPTIONAL(R, sound), QBK_OPTIONAL(R, tone),
                      QBK_OPTIONAL(R, showNote), QBK_OPTIONAL(R, repeatAfterMinutes), QBK_OPTIONAL(R, quiet),
                      QBK_OPTIONAL(R, escalation), QBK_OPTIONAL(R, perType));
    return readRecord(r, out, c, fields);
}

// `kind` and the optional ids are read independently; no combination of them is enforced here.
bool read(JsonReader &r, Device &out, Context &c)
{
    using R = Device;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, id), QBK_REQUIRED(R, kind), QBK_OPTIONAL(R, name), QBK_OPTIONAL(R, memberId),
                      QBK_OPTIONAL(R, roomId), QBK_OPTIONAL(R, signedInMemberId), QBK_OPTIONAL(R, notificationSettings),
                      QBK_OPTIONAL(R, lastSeenAt));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, DesktopRelease::Mac &out, Context &c)
{
    using R = DesktopRelease::Mac;
    // `url` has a handwritten entry because one JSON member fills two fields. `urlText` is not a
    // key itself: a member of that name is skipped as unknown.
    static constexpr auto fields = fieldsOf<R>(
        QBK_REQUIRED(R, version), QBK_REQUIRED(R, build),
        FieldReader<R>{"url", true,
                     [](JsonReader &r, R &o, Context &c) { return readUrlAndText(r, o.url, o.urlText, c); }},
        QBK_OPTIONAL(R, sha256));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, DesktopRelease::Windows &out, Context &c)
{
    using R = DesktopRelease::Windows;
    static constexpr auto fields = fieldsOf<R>(QBK_REQUIRED(R, version));
    return readRecord(r, out, c, fields);
}

// The two parts are judged separately, so a malformed `macos` leaves a good `windows` in place.
// The leniency starts inside the object: a `desktopRelease` that is, say, a number fails the
// snapshot.
bool read(JsonReader &r, DesktopRelease &out, Context &c)
{
    using R = DesktopRelease;
    static constexpr auto fields = fieldsOf<R>(QBK_LENIENT(R, macos), QBK_LENIENT(R, windows));
    return readRecord(r, out, c, fields);
}

// The required lists may be empty but not null or absent. Since a single bad element fails its
// list, it fails the snapshot as well.
bool read(JsonReader &r, StateSnapshot &out, Context &c)
{
    using R = StateSnapshot;
    static constexpr auto fields = fieldsOf<R>(
        QBK_REQUIRED(R, office), QBK_REQUIRED(R, members), QBK_REQUIRED(R, rooms), QBK_REQUIRED(R, signalTypes),
        QBK_REQUIRED(R, signals), QBK_REQUIRED(R, device), QBK_OPTIONAL(R, desktopRelease));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, QrTokenResponse &out, Context &c)
{
    using R = QrTokenResponse;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, token), QBK_OPTIONAL(R, claimToken), QBK_REQUIRED(R, qrData),
                      QBK_REQUIRED(R, qrPng), QBK_REQUIRED(R, expiresAt));
    return readRecord(r, out, c, fields);
}

// Only `status` is required, and nothing ties its value to the other fields. Callers have to test
// each optional before using it.
bool read(JsonReader &r, PairRequestPoll &out, Context &c)
{
    using R = PairRequestPoll;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, status), QBK_OPTIONAL(R, deviceToken), QBK_OPTIONAL(R, device),
                      QBK_OPTIONAL(R, office), QBK_OPTIONAL(R, role), QBK_OPTIONAL(R, room), QBK_OPTIONAL(R, member));
    return readRecord(r, out, c, fields);
}

// Demands the token, device, office and role that PairRequestPoll leaves optional; `room` and
// `member` may be absent here too.
bool read(JsonReader &r, PairRedeemResponse &out, Context &c)
{
    using R = PairRedeemResponse;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, deviceToken), QBK_REQUIRED(R, device), QBK_REQUIRED(R, office),
                      QBK_REQUIRED(R, role), QBK_OPTIONAL(R, room), QBK_OPTIONAL(R, member));
    return readRecord(r, out, c, fields);
}

bool read(JsonReader &r, APIErrorEnvelope &out, Context &c)
{
    using R = APIErrorEnvelope;
    static constexpr auto fields
        = fieldsOf<R>(QBK_REQUIRED(R, error), QBK_OPTIONAL(R, message), QBK_OPTIONAL(R, cooldownUntil));
    return readRecord(r, out, c, fields);
}

#undef QBK_REQUIRED
#undef QBK_OPTIONAL
#undef QBK_LENIENT

template <class T>
std::optional<T> finish(bool ok, T &&out, const Context &c, DecodingError *error)
{
    // `error` is written on failure only. After a success it keeps whatever the caller had in it,
    // so the returned optional is what tells the outcome.
    if (!ok) {
        if (error)
            *error = c.error();
        return std::nullopt;
    }
    return std::move(out);
}

// Walks down `path` (from `index` on) and reads the value at its end; the
// other members of every object on the way are skipped. A repeated member
// is read again and the last one stays, as in a record.
template <class T>
bool readAt(JsonReader &r, const QLatin1StringView *path, size_t count, T &out, Context &c)
{
    // The path is used up, so the current value is the wanted one. For {"data", "signal"} the
    // count runs 2, 1, 0. This test must stay ahead of the use of `path` below, since an empty
    // path has no element to look at.
    if (count == 0)
        return read(r, out, c);
    if (!r.beginObject())
        return mismatch(r, c, "an object");
    const std::string_view wanted(path->data(), size_t(path->size()));
    bool found = false;
    std::string_view key;
    while (r.nextMember(key)) {
        if (key == wanted) {
            found = true;
            if (r.peek() == Kind::null) {
                c.fail(QStringLiteral("required field is null"));
                return c.inMember(wanted);
            }
            // The loop goes on after a hit, because the rest of the object must be well-formed and
            // a repeated member may follow. A failure in the first of two such members still ends
            // the decoding.
            if (!readAt(r, path + 1, count - 1, out, c))
                return c.inMember(wanted);
        } else if (!r.skipValue()) {
            return c.fail(r.syntaxError());
        }
    }
    if (r.hasSyntaxError())
        return c.fail(r.syntaxError());
    if (!found) {
        c.fail(QStringLiteral("missing required field"));
        return c.inMember(wanted);
    }
    return true;
}

} // namespace

template <class T>
std::optional<T> decodeJsonMember(const QByteArray &json, std::initializer_list<QLatin1StringView> path,
                                  DecodingError *error)
{
    JsonReader r(json.constData(), json.constData() + json.size());
    Context c;
    T out{};
    bool ok = readAt(r, path.begin(), path.size(), out, c);
    // Tested only after a successful read, so that an earlier error is not replaced. No segment
    // has been added at this point, so trailing data is reported with an empty path.
    if (ok && !r.expectEnd())
        ok = c.fail(r.syntaxError());
    return finish(ok, std::move(out), c, error);
}

template <class T>
std::optional<T> decodeJson(const QByteArray &json, DecodingError *error)
{
    // With an empty path readAt() reads the root of the document at once.
    return decodeJsonMember<T>(json, {}, error);
}

template <class T>
std::optional<T> decodeJsonValue(const QJsonValue &value, DecodingError *error)
{
    // The value goes through its compact JSON text, so that one set of
    // rules (and one reader) decides for bytes and for parsed values alike.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    JsonReader r(json.constData(), json.constData() + json.size());
    Context c;
    T out{};
    // The array is there because a QJsonDocument holds an array or an object at the top, not a
    // bare string or number. Its bracket and first element are passed by hand, so no "[0]" gets
    // into the error path.
    bool ok = r.beginArray() && r.nextElement() && read(r, out, c);
    // beginArray() and nextElement() record nothing in the Context, so a syntax error met there
    // gets its reason here.
    if (!ok && r.hasSyntaxError())
        c.fail(r.syntaxError());
    return finish(ok, std::move(out), c, error);
}

// The template bodies exist only in this .cpp, so each decodable type has to be instantiated here.
// The list must match the extern declarations in the header: a type declared there but left out
// here compiles in its users and then fails to link.
#define QBK_DEFINE_DECODABLE(T)                                                                                        \
    template std::optional<T> decodeJson<T>(const QByteArray &, DecodingError *);                                      \
    template std::optional<T> decodeJsonValue<T>(const QJsonValue &, DecodingError *);                                 \
    template std::optional<T> decodeJsonMember<T>(const QByteArray &, std::initializer_list<QLatin1StringView>,        \
                                                  DecodingError *);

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
QBK_DEFINE_DECODABLE(QString)

#undef QBK_DEFINE_DECODABLE

} // namespace qbk
