/*
 * Two constant tables describe a small demo office, and the snapshot, the help text, the word
 * lookups and the listing are all built from them, so a row added to a table shows up in each. A
 * terminal line is split into words and answered by its first word. A signal has its words checked
 * and turned into ids before the peer creates it. The signals themselves live in the peer's
 * snapshot, not here, and the listing reads them back from there and turns ids into words again.
 */
#include "demo_office.h"

#include "office_peer.h"

#include <QJsonArray>
#include <QStringList>

namespace qbk::test {

namespace {

// The word is what is typed and printed at the terminal, while the id is what the JSON carries.
// sendSignal goes from word to id and list goes from id to word, so both must be unique within the
// table.
struct DemoPerson {
    const char *word; // how the terminal names them
    const char *id;
    const char *name;
    // Must equal the key of one of the departments listed in demoSnapshot.
    const char *department;
    const char *color;
};
constexpr DemoPerson kPeople[] = {
    {"ada", "member-1", "Dr. Ada Reyes", "provider", "#3366CC"},
    {"sam", "member-2", "Dr. Sam Lindqvist", "provider", "#AA3377"},
    {"ben", "member-3", "Ben Okafor", "assistant", "#228833"},
    {"mia", "member-4", "Mia Chen", "assistant", "#CC7A00"},
};

// As with people, the word belongs to the terminal and the id to the JSON; a signal stores the id
// as its typeId.
struct DemoType {
    const char *word;
    const char *id;
    const char *key;
    const char *label;
    const char *color;
    int priority;
};
constexpr DemoType kTypes[] = {
    {"seated", "type-1", "patient_seated", "Patient seated", "#22AA66", 30},
    {"ready", "type-2", "ready", "Ready", "#3366CC", 20},
    {"stepout", "type-3", "step_out", "Step out", "#888888", 10},
    {"urgent", "type-4", "urgent", "Urgent", "#DD4444", 40},
};

// Sets the rooms in the snapshot, the range sendSignal accepts and the range the help text names,
// so the three cannot drift apart.
constexpr int kRooms = 5;

// Joins the first column of a table for help and error texts: kTypes gives
// "seated|ready|stepout|urgent".
QString words(auto const &table)
{
    QStringList out;
    for (const auto &row : table)
        out.append(QString::fromLatin1(row.word));
    return out.join(QLatin1Char('|'));
}

} // namespace

QJsonObject demoSnapshot()
{
    const QJsonObject office{
        {"id", "office-demo"},
        {"name", "Maple Street Dental"},
        {"vertical", "dental"},
        {"settings", QJsonObject{{"allowAnyProvider", true}}},
        {"departments",
         QJsonArray{QJsonObject{{"key", "provider"}, {"label", "Doctor"}, {"labelPlural", "Doctors"}},
                    QJsonObject{{"key", "assistant"}, {"label", "Assistant"}, {"labelPlural", "Assistants"}}}},
    };
    QJsonArray members;
    for (const DemoPerson &p : kPeople)
        members.append(QJsonObject{
            {"id", p.id}, {"name", p.name}, {"department", p.department}, {"color", p.color}, {"status", "available"}});
    QJsonArray rooms;
    // Counts from 1 because sendSignal builds its roomId from the typed number in the same form:
    // room 2 is "room-2" in both.
    for (int i = 1; i <= kRooms; ++i)
        rooms.append(QJsonObject{{"id", QStringLiteral("room-%1").arg(i)}, {"name", QStringLiteral("Room %1").arg(i)}});
    QJsonArray types;
    for (const DemoType &t : kTypes)
        types.append(QJsonObject{
            {"id", t.id}, {"key", t.key}, {"label", t.label}, {"color", t.color}, {"priority", t.priority}});
    // With a memberId and no signedInMemberId, the peer takes this member as the one acting in
    // requests from the device.
    const QJsonObject device{
        {"id", "device-demo"}, {"kind", "desktop_mac"}, {"name", "Dr. Reyes's computer"}, {"memberId", "member-1"}};
    return QJsonObject{{"office", office},     {"members", members},      {"rooms", rooms},
                       {"signalTypes", types}, {"signals", QJsonArray{}}, {"device", device}};
}

QString DemoConsole::help()
{
    // The first arg call uses up %1, so the two-string call after it fills %2 with the type words
    // and %3 with the people's words.
    return QStringLiteral("Commands:\n"
                          "  signal <room 1-%1> <%2> [<%3|provider|assistant>]\n"
                          "      a signal from that room, to one person or a department (default: ada)\n"
                          "      e.g. \"signal 2 seated ada\": Room 2, patient seated, for Dr. Ada Reyes\n"
                          "  approve   approve the client's setup QR code\n"
                          "  list      the office's signals and their status\n"
                          "  help      this text\n"
                          "  quit      end the demo\n")
        .arg(kRooms)
        .arg(words(kTypes), words(kPeople));
}

// Everything is checked before createSignal is called, so a refused command leaves the office as
// it was.
QString DemoConsole::sendSignal(int room, const QString &type, const QString &to, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    // This also refuses the 0 that run passes for a room that is not a number.
    if (room < 1 || room > kRooms)
        return fail(QStringLiteral("no room %1 (rooms are 1 to %2)").arg(room).arg(kRooms));
    const DemoType *kind = nullptr;
    for (const DemoType &t : kTypes)
        if (type == QLatin1String(t.word))
            kind = &t;
    if (!kind)
        return fail(QStringLiteral("no signal type \"%1\" (%2)").arg(type, words(kTypes)));
    QJsonObject fields{{"roomId", QStringLiteral("room-%1").arg(room)}, {"typeId", kind->id}};
    // A three-word command has no fourth word, so run passes an empty text and the signal goes to
    // the default person.
    const QString recipient = to.isEmpty() ? QStringLiteral("ada") : to;
    // Department words are tried before people, so a person whose word was "provider" could not be
    // reached.
    if (recipient == QLatin1String("provider") || recipient == QLatin1String("assistant")) {
        fields.insert("toDepartment", recipient);
    } else {
        const DemoPerson *person = nullptr;
        for (const DemoPerson &p : kPeople)
            if (recipient == QLatin1String(p.word))
                person = &p;
        if (!person)
            return fail(
                QStringLiteral("nobody called \"%1\" (%2, provider, assistant)").arg(recipient, words(kPeople)));
        fields.insert("providerId", person->id);
    }
    return m_peer->createSignal(fields).value("id").toString();
}

QString DemoConsole::list() const
{
    QString out;
    for (const QJsonValue &v : m_peer->snapshot().value("signals").toArray()) {
        const QJsonObject s = v.toObject();
        // Starts as the department and is replaced by the person's word when providerId matches a
        // row of kPeople.
        QString to = s.value("toDepartment").toString();
        for (const DemoPerson &p : kPeople)
            if (s.value("providerId").toString() == QLatin1String(p.id))
                to = QString::fromLatin1(p.word);
        // A type id that is not in the table is printed as it is.
        QString type = s.value("typeId").toString();
        for (const DemoType &t : kTypes)
            if (type == QLatin1String(t.id))
                type = QString::fromLatin1(t.word);
        out += QStringLiteral("  %1  %2 %3 -> %4: %5\n")
                   .arg(s.value("id").toString(), s.value("roomId").toString(), type, to, s.value("status").toString());
    }
    return out.isEmpty() ? QStringLiteral("  no signals yet\n") : out;
}

QString DemoConsole::run(const QString &line, bool *quit)
{
    // Runs of blanks collapse first, so "  signal  2 seated" gives three words; a blank line gives
    // none and is answered with an empty text.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return {};
    const QString &verb = w.first();
    if (verb == QLatin1String("quit") || verb == QLatin1String("exit")) {
        if (quit)
            *quit = true;
        return QStringLiteral("Ending the demo.\n");
    }
    if (verb == QLatin1String("help"))
        return help();
    if (verb == QLatin1String("list"))
        return list();
    if (verb == QLatin1String("approve")) {
        // Approval is a lasting switch on the peer, so it may be given before a code is requested;
        // the claim token below just picks the wording.
        m_peer->approvePairingRequests(true);
        return m_peer->lastClaimToken().isEmpty()
            ? QStringLiteral("Setup QR codes are approved from now on (none was requested yet).\n")
            : QStringLiteral("Setup QR code approved: the client pairs on its next check.\n");
    }
    // A signal line with too few or too many words falls through to the unknown-command reply.
    if (verb == QLatin1String("signal") && (w.size() == 3 || w.size() == 4)) {
        bool isNumber = false;
        const int room = w[1].toInt(&isNumber);
        QString error;
        const QString id = sendSignal(isNumber ? room : 0, w[2], w.value(3), &error);
        // An empty id is how sendSignal reports failure, and error then holds the reason.
        return id.isEmpty() ? error + QLatin1Char('\n') : QStringLiteral("sent %1\n").arg(id);
    }
    return QStringLiteral("unknown command; type \"help\"\n");
}

} // namespace qbk::test
