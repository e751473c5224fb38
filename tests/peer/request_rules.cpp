/*
 * Turns an HTTP request into a list of the rules it breaks, one readable line for each.
 * requestViolations() matches method and endpoint to a known call, checks the headers, then checks
 * the body against that call's shape. The helpers append to the same list and do not stop at the
 * first broken rule, so one bad member can yield several lines. No state is kept between calls.
 */
#include "request_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace qbk::test {

namespace {

// The JSON types a member can be required to have. A new kind needs its own case in
// checkMembers(): without one `ok` stays false and each value of that kind is reported.
enum class Kind { string, stringArray, object };

// One row of the expected shape of a JSON object. `required` decides only whether absence is
// reported; a member that is present must be of its kind either way.
struct Member {
    const char *name;
    Kind kind;
    bool required;
};

// Counts Unicode code points, where QString::size() counts UTF-16 units: an emoji outside the
// basic plane is 2 there but 1 here, so 32 of them still fit a limit of 32.
qsizetype scalarCount(const QString &text) { return text.toUcs4().size(); }

// Checks `object` against its members: every required one present, none
// unknown, none null, each of its kind.
void checkMembers(const QJsonObject &object, std::initializer_list<Member> members, const QString &where,
                  QStringList *out)
{
    QSet<QString> known;
    for (const Member &m : members) {
        const QString name = QString::fromLatin1(m.name);
        known.insert(name);
        const QJsonValue value = object.value(name);
        // Undefined means absent, which is distinct from a JSON null. A null goes on to the kind
        // check, matches no kind and is reported even for an optional member.
        if (value.isUndefined()) {
            if (m.required)
                out->append(QStringLiteral("%1: \"%2\" is missing").arg(where, name));
            continue;
        }
        bool ok = false;
        switch (m.kind) {
        case Kind::string: ok = value.isString(); break;
        case Kind::object: ok = value.isObject(); break;
        case Kind::stringArray: {
            // toArray() gives an empty array for a value that is no array, so the loop then does
            // nothing and `ok` stays false. An empty array passes; ["a", 1] fails on its second
            // item.
            ok = value.isArray();
            for (const QJsonValue &item : value.toArray())
                ok = ok && item.isString();
            break;
        }
        }
        if (!ok)
            out->append(
                QStringLiteral("%1: \"%2\" is %3 of the wrong kind")
                    .arg(where, name, value.isNull() ? QStringLiteral("null, a value") : QStringLiteral("a value")));
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!known.contains(it.key()))
            out->append(QStringLiteral("%1: unknown member \"%2\"").arg(where, it.key()));
}

// A body of one member whose value is one of `allowed`.
void checkChoice(const QJsonObject &body, const char *member, const QStringList &allowed, QStringList *out)
{
    checkMembers(body, {{member, Kind::string, true}}, QStringLiteral("body"), out);
    // A value that is missing or no string reads as empty here, so it brings a second line from
    // the choice check. `allowed` must not be empty, as the message uses last(); it reads like "is
    // not available, busy or dnd".
    const QString value = body.value(QLatin1String(member)).toString();
    if (!allowed.contains(value))
        out->append(QStringLiteral("%1 \"%2\" is not %3 or %4")
                        .arg(QLatin1String(member), value,
                             allowed.mid(0, allowed.size() - 1).join(QStringLiteral(", ")), allowed.last()));
}

void checkDevice(const QJsonObject &body, QStringList *out)
{
    // A missing or non-object device becomes an empty object, so its four required members are
    // each reported as missing, besides the line on the body itself.
    const QJsonObject device = body.value(QStringLiteral("device")).toObject();
    checkMembers(device,
                 {{"kind", Kind::string, true},
                  {"name", Kind::string, true},
                  {"model", Kind::string, true},
                  {"appVersion", Kind::string, true},
                  {"locale", Kind::string, false}},
                 QStringLiteral("device"), out);
    if (device.value(QStringLiteral("kind")).isString()
        && device.value(QStringLiteral("kind")) != QStringLiteral("desktop_mac"))
        out->append(QStringLiteral("device: kind is not \"desktop_mac\""));
    if (scalarCount(device.value(QStringLiteral("name")).toString()) > 32)
        out->append(QStringLiteral("device: name is longer than 32 scalars"));
}

// "ABCD-1234": four characters, a hyphen, four characters.
bool isPairingCode(const QString &code)
{
    // The size is tested first, which keeps code[4] and the loop's indexes 0 to 8 in range.
    if (code.size() != 9 || code[4] != QLatin1Char('-'))
        return false;
    for (qsizetype i = 0; i < 9; ++i)
        if (i != 4 && !code[i].isLetterOrNumber())
            return false;
    return true;
}

} // namespace

QStringList requestViolations(const PeerHttpRequest &request, const QByteArray &endpoint)
{
    QStringList out;
    const QByteArray &m = request.method;
    const bool pairRequest = m == "POST" && endpoint == "pair/request";
    // The slash at the end tells a poll of one request, such as pair/request/42, from the bare
    // pair/request.
    const bool pairPoll = m == "GET" && endpoint.startsWith("pair/request/");
    const bool pairRedeem = m == "POST" && endpoint == "pair/redeem";
    const bool createSignal = m == "POST" && endpoint == "signals";
    const bool actOnSignal = m == "PATCH" && endpoint.startsWith("signals/");
    const bool setStatus = m == "POST" && endpoint == "members/me/status";
    const bool crashReports = m == "POST" && endpoint == "crash-reports";
    const bool bodyless = (m == "GET" && endpoint == "state") || pairPoll
        || (m == "POST" && (endpoint == "devices/me/signout" || endpoint == "devices/me/signin-qr"))
        || (m == "DELETE" && endpoint == "devices/me");
    // An unknown pair of method and endpoint, such as GET on signals, yields an empty list, the
    // same answer as a request that breaks no rule.
    if (!(pairRequest || pairRedeem || createSignal || actOnSignal || setStatus || crashReports || bodyless))
        return out; // not an endpoint of the service

    // Headers.
    const bool withBody = !request.body.isEmpty();
    const std::optional<QByteArray> contentType = request.contentType();
    // An absent header compares unequal to the value, so this covers both a missing and a
    // different content type.
    if (withBody && contentType != QByteArray("application/json"))
        out.append(QStringLiteral("a body without Content-Type application/json"));
    if (!withBody && contentType)
        out.append(QStringLiteral("Content-Type without a body"));
    const std::optional<QByteArray> authorization = request.authorization();
    if (pairRequest || pairPoll || pairRedeem) {
        if (authorization)
            out.append(QStringLiteral("Authorization on a token-less pairing call"));
    } else if (!authorization || !authorization->startsWith("Bearer ")) {
        out.append(QStringLiteral("no bearer token"));
    }
    if (request.appCheckToken() && !pairRequest && !pairRedeem)
        out.append(QStringLiteral("App Check header outside pair/request and pair/redeem"));

    // Bodies.
    if (bodyless) {
        if (withBody)
            out.append(QStringLiteral("a body on a call that sends none"));
    } else {
        QJsonParseError error;
        // An empty body does not parse either, so a call that needs a body cannot leave it out
        // unnoticed.
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            out.append(QStringLiteral("the body is not a JSON object"));
        } else {
            const QJsonObject body = doc.object();
            if (pairRequest) {
                checkMembers(body, {{"device", Kind::object, true}}, QStringLiteral("body"), &out);
                checkDevice(body, &out);
            } else if (pairRedeem) {
                checkMembers(body, {{"code", Kind::string, true}, {"device", Kind::object, true}},
                             QStringLiteral("body"), &out);
                checkDevice(body, &out);
                if (body.value(QStringLiteral("code")).isString()
                    && !isPairingCode(body.value(QStringLiteral("code")).toString()))
                    out.append(QStringLiteral("code is not of the form XXXX-XXXX"));
            } else if (createSignal) {
                checkMembers(body,
                             {{"roomId", Kind::string, false},
                              {"providerId", Kind::string, false},
                              {"providerIds", Kind::stringArray, false},
                              {"toDepartment", Kind::string, false},
                              {"typeId", Kind::string, true},
                              {"note", Kind::string, true}},
                             QStringLiteral("body"), &out);
                // Counts members by presence, not value: a null providerId next to toDepartment
                // makes 2 and is reported. Zero is accepted, as all three are optional.
                int recipients = 0;
                for (const char *key : {"providerId", "providerIds", "toDepartment"})
                    recipients += body.contains(QLatin1String(key)) ? 1 : 0;
                if (recipients > 1)
                    out.append(QStringLiteral("more than one kind of recipient"));
                if (scalarCount(body.value(QStringLiteral("note")).toString()) > 200)
                    out.append(QStringLiteral("note is longer than 200 scalars"));
            } else if (actOnSignal) {
                checkChoice(body, "action", {"acknowledge", "done", "cancel"}, &out);
            } else if (setStatus) {
                checkChoice(body, "status", {"available", "busy", "dnd"}, &out);
            } else if (crashReports) {
                if (body.size() != 1 || !body.value(QStringLiteral("reports")).isArray())
                    out.append(QStringLiteral("the body is not {\"reports\":[...]}"));
            }
        }
    }
    // Done once at the end, so the helpers need not know the request. A line becomes method,
    // space, path, colon and then the rule's own text.
    for (QString &line : out)
        line = QString::fromLatin1(m + ' ' + request.rawPath + ": ") + line;
    return out;
}

} // namespace qbk::test
