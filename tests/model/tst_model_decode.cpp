/*
 * Runs the JSON decoders over one valid office snapshot and many altered copies of it, and over
 * small hand-written bodies. baseSnapshot supplies the valid document, editAt changes or removes
 * one value in it, and mutated turns the result into bytes, which the tests hand to the decoders,
 * directly or through parseServerJson. A test then compares decoded fields, or the path stored in
 * DecodingError. Tables of rows carry the input and the expected outcome. Changing the base
 * snapshot can therefore disturb rows elsewhere that aim at its indexes or search its text.
 */
#include "model/json_decode.h"
#include "model/json_numbers.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qbk;

namespace {

// A small but complete office state: every record and every optional field
// appears at least once, and there are four signals so that a path such as
// signals[3].createdAt can be aimed at.
QJsonObject baseSnapshot()
{
    // The parse result is not checked here: a typo in the literal would give an empty object, and
    // fullSnapshotDecodesEveryField would fail at its first check.
    const auto parse = [](const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); };
    return parse(R"({
      "office": {"id": "o1", "name": "Lakeside Dental", "slug": "lakeside", "vertical": "dental",
        "settings": {"autoExpireMinutes": 90, "allowAnyProvider": true,
                     "ble": {"autoClearAction": "done", "rssiThreshold": -70, "dwellSeconds": 5},
                     "requireSignedInSender": false},
        "departments": [{"key": "provider", "label": "Dentist", "labelPlural": "Dentists", "onShiftCap": 3},
                        {"key": "assistant", "label": "Assistant"}]},
      "members": [
        {"id": "m1", "name": "Dr. Ana", "department": "provider", "color": "#112233", "status": "available",
         "active": true, "onShift": true, "cooldownUntil": "2026-03-01T10:00:00Z", "offShiftReason": "lunch",
         "registeredAt": "2025-01-01T00:00:00Z", "isAdmin": true,
         "desktopAlerts": {"enabled": true, "sound": "chime"}},
        {"id": "m2", "name": "Ben", "department": "assistant"}],
      "rooms": [{"id": "r1", "name": "Op 1", "beaconUuid": "B-1", "active": true}, {"id": "r2", "name": "Op 2"}],
      "signalTypes": [
        {"id": "t1", "key": "ready", "label": "Ready", "color": "#00AA00", "priority": 10, "sortOrder": 1,
         "senderDepartments": ["assistant"], "targetDepartment": "provider", "active": true},
        {"id": "t2", "key": "urgent", "label": "Urgent", "color": "#FF0000", "priority": 100}],
      "signals": [
        {"id": "s1", "roomId": "r1", "requesterId": "m2", "providerId": "m1", "typeId": "t1", "note": "hi",
         "status": "waiting", "createdAt": "2026-03-01T09:00:00Z"},
        {"id": "s2", "roomId": "r1", "providerIds": ["m1", "m2"], "typeId": "t1",
         "status": "acknowledged", "createdAt": "2026-03-01T09:01:00Z",
         "acknowledgedAt": "2026-03-01T09:02:00Z", "acknowledgedBy": "m1"},
        {"id": "s3", "roomId": "r2", "toDepartment": "assistant", "typeId": "t2", "status": "done",
         "createdAt": "2026-03-01T09:03:00Z", "clearedAt": "2026-03-01T09:04:00Z", "clearedBy": "ble"},
        {"id": "s4", "roomId": "r2", "typeId": "t2", "status": "waiting", "createdAt": "2026-03-01T09:05:00Z"}],
      "device": {"id": "d1", "kind": "desktop_mac", "name": "Front Mac", "memberId": "m1", "roomId": "r1",
        "signedInMemberId": "m2", "lastSeenAt": "2026-03-01T09:00:00Z",
        "notificationSettings": {"enabled": true, "sound": "bell", "tone": "soft", "showNote": false,
          "repeatAfterMinutes": 5, "quiet": false,
          "escalation": {"enabled": true, "afterMinutes": 10, "notifyMemberId": "m1"},
          "perType": {"t1": {"enabled": true, "sound": "blip", "tone": "x"}, "t2": {}}}},
      "desktopRelease": {
        "macos": {"version": "1.2.0", "build": 120, "url": "https://downloads.example.com/q-1.2.0.dmg",
                  "sha256": "abc123"},
        "windows": {"version": "1.1.0"}}
    })");
}

// Walks `path` ("members/0/department") to the parent object or array.
QJsonValue editAt(const QJsonValue &node, QStringList path, const std::function<void(QJsonValue &)> &edit)
{
    // The path is used up, so this is the value aimed at. The edit works on a copy, because JSON
    // trees are changed by value here: each level above puts the returned copy back into its own
    // container.
    if (path.isEmpty()) {
        QJsonValue copy = node;
        edit(copy);
        return copy;
    }
    const QString head = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        // The index must exist in the array, as writing past its end through operator[] is not
        // allowed. Text that is no number reads as 0.
        const int index = head.toInt();
        array[index] = editAt(array.at(index), path, edit);
        return array;
    }
    QJsonObject object = node.toObject();
    // An empty function means removal, which has to happen in the parent object, one step before
    // the path runs out. So a removal must end at an object member: ending at an array index, as
    // in members/1, would recurse to the first branch and call the empty function, which throws.
    if (path.isEmpty() && edit == nullptr) {
        object.remove(head);
        return object;
    }
    // A member that does not exist yet reads as undefined and is created by the assignment. The
    // rows for unknown members, such as extra, depend on this.
    object[head] = editAt(object.value(head), path, edit);
    return object;
}

// QJsonValue cannot carry every raw number as written: 2.0000000000000001 would already be 2 once
// stored. So the tree gets this marker as a string, and mutated swaps it for the raw text after
// serializing. The marker must not occur in the base snapshot.
constexpr char kPlaceholder[] = "@@VALUE@@";

// The base snapshot with the value at `path` removed (when `rawValue` is
// empty) or replaced by the raw JSON text `rawValue`.
QByteArray mutated(const QString &path, const QByteArray &rawValue)
{
    // Skipping empty parts turns an empty path into an empty list, so mutated({}, {}) returns the
    // base snapshot unaltered.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QJsonValue root = baseSnapshot();
    if (!parts.isEmpty()) {
        if (rawValue.isEmpty()) {
            root = editAt(root, parts, nullptr);
        } else {
            root = editAt(root, parts, [](QJsonValue &v) { v = QString::fromLatin1(kPlaceholder); });
        }
    }
    // Compact output has no white space, and QJsonObject writes its members sorted by name.
    // malformedDocuments_data searches this text for pieces such as :120, so another format would
    // break its replacements.
    QByteArray json = QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact);
    // The quotes around the marker go with it, so a rawValue of 5 becomes the number 5, and a
    // string must bring its own quotes. After a removal there is no marker and nothing is
    // replaced.
    json.replace(QByteArray("\"") + kPlaceholder + "\"", rawValue);
    return json;
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data; a slot
// without such a partner runs once. A failed check ends only the current row.
class TestModelDecode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullSnapshotDecodesEveryField();
    void snapshotRules_data();
    void snapshotRules();
    void integers_data();
    void integers();
    void desktopReleaseParts_data();
    void desktopReleaseParts();
    void malformedDocuments_data();
    void malformedDocuments();
    void numberRewritingLeavesStringsAlone();
    void textAndKeys();
    void membersOfAFrame();
    void parsedValuesFollowTheSameRules();
    void singleRecordsAndLists();
    void responseBodies_data();
    void responseBodies();
    void pairRequestPollApproval_data();
    void pairRequestPollApproval();
    void equality();
    void enumerationsFromRawValues();
};

void TestModelDecode::fullSnapshotDecodesEveryField()
{
    DecodingError error;
    const auto snapshot = decodeJson<StateSnapshot>(mutated({}, {}), &error);
    QVERIFY2(snapshot, qPrintable(error.description()));
    QCOMPARE(snapshot->office.name, u"Lakeside Dental"_qs);
    QCOMPARE(snapshot->office.settings->ble->rssiThreshold, qint64(-70));
    QCOMPARE(snapshot->office.settings->allowAnyProvider, true);
    QCOMPARE(snapshot->office.departments->size(), 2);
    QCOMPARE(snapshot->office.departments->at(0).onShiftCap, qint64(3));
    // The second department has only key and label: what the document leaves out stays an empty
    // optional, not an empty string.
    QCOMPARE(snapshot->office.departments->at(1).labelPlural, std::nullopt);

    QCOMPARE(snapshot->members.size(), 2);
    const Member &ana = snapshot->members.at(0);
    QCOMPARE(ana.desktopAlerts->sound, u"chime"_qs);
    QCOMPARE(ana.cooldownUntil, u"2026-03-01T10:00:00Z"_qs); // kept as received
    QCOMPARE(ana.memberStatus(), MemberStatus::available);
    const Member &ben = snapshot->members.at(1);
    // Ben carries neither flag. The fields keep that absence, while isActive and isOnShift read it
    // as true, so a member listed without flags counts as active and on shift.
    QCOMPARE(ben.active, std::nullopt);
    QCOMPARE(ben.onShift, std::nullopt);
    QVERIFY(ben.isActive() && ben.isOnShift());

    QCOMPARE(snapshot->rooms.at(1).beaconUuid, std::nullopt);
    QCOMPARE(snapshot->signalTypes.at(0).senderDepartments, QList<QString>{u"assistant"_qs});
    QCOMPARE(snapshot->signalTypes.at(1).priority, qint64(100));
    QCOMPARE(snapshot->signals.size(), 4);
    QCOMPARE(snapshot->signals.at(1).providerIds, (QList<QString>{u"m1"_qs, u"m2"_qs}));
    QCOMPARE(snapshot->signals.at(2).clearedBy, u"ble"_qs);
    QCOMPARE(snapshot->device.notificationSettings->escalation->afterMinutes, qint64(10));
    QCOMPARE(snapshot->device.notificationSettings->perType->value(u"t1"_qs).sound, u"blip"_qs);
    // An empty object is accepted as an entry, and its fields equal those of a default-built
    // PerTypeSettings.
    QCOMPARE(snapshot->device.notificationSettings->perType->value(u"t2"_qs), PerTypeSettings{});
    QCOMPARE(snapshot->desktopRelease->macos->build, qint64(120));
    QCOMPARE(snapshot->desktopRelease->macos->url, QUrl(u"https://downloads.example.com/q-1.2.0.dmg"_qs));
    QCOMPARE(snapshot->desktopRelease->windows->version, u"1.1.0"_qs);
    // The address is also kept as written: QUrl lower-cases the host, and the
    // update service compares the host as the service wrote it.
    const std::optional<DesktopRelease::Mac> mac
        = decodeJson<DesktopRelease::Mac>(R"({"version":"1","build":1,"url":"https://Downloads.Example.com/Q.dmg"})");
    // No sha256 is given here, and the part still decodes: that field may be absent, though a
    // value of the wrong kind drops the part, as a row of desktopReleaseParts shows.
    QVERIFY(mac);
    QCOMPARE(mac->url.host(), u"downloads.example.com"_qs);
    QCOMPARE(mac->urlText, u"https://Downloads.Example.com/Q.dmg"_qs);
}

// Each row edits the base snapshot: `path` names the value, `raw` is its new
// JSON text (empty: the member is removed). `failsAt` is the reported path of
// the failure, or "-" when the document must decode.
void TestModelDecode::snapshotRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("failsAt");

    const QString ok = u"-"_qs;
    // Required fields: missing or null fails the whole document.
    QTest::newRow("member without department")
        << u"members/0/department"_qs << QByteArray() << u"members[0].department"_qs;
    // The row aims at the second member, so the index in the reported path is tested as well as
    // the name.
    QTest::newRow("member department null")
        << u"members/1/department"_qs << QByteArray("null") << u"members[1].department"_qs;
    QTest::newRow("signal without createdAt")
        << u"signals/3/createdAt"_qs << QByteArray() << u"signals[3].createdAt"_qs;
    QTest::newRow("signal status null") << u"signals/0/status"_qs << QByteArray("null") << u"signals[0].status"_qs;
    QTest::newRow("no office") << u"office"_qs << QByteArray() << u"office"_qs;
    QTest::newRow("office id missing") << u"office/id"_qs << QByteArray() << u"office.id"_qs;
    QTest::newRow("device null") << u"device"_qs << QByteArray("null") << u"device"_qs;
    QTest::newRow("no signals") << u"signals"_qs << QByteArray() << u"signals"_qs;
    // Paths grow through objects and arrays alike: names are joined with dots and indexes are put
    // in brackets, with no dot before a bracket.
    QTest::newRow("department key missing")
        << u"office/departments/1/key"_qs << QByteArray() << u"office.departments[1].key"_qs;
    QTest::newRow("type color missing") << u"signalTypes/1/color"_qs << QByteArray() << u"signalTypes[1].color"_qs;
    QTest::newRow("windows-less release is fine") << u"desktopRelease/windows"_qs << QByteArray() << ok;

    // Optional fields: absent or null read as absent.
    QTest::newRow("onShift null") << u"members/0/onShift"_qs << QByteArray("null") << ok;
    QTest::newRow("settings null") << u"office/settings"_qs << QByteArray("null") << ok;
    QTest::newRow("departments absent") << u"office/departments"_qs << QByteArray() << ok;
    QTest::newRow("providerIds null") << u"signals/1/providerIds"_qs << QByteArray("null") << ok;
    QTest::newRow("desktopRelease null") << u"desktopRelease"_qs << QByteArray("null") << ok;
    QTest::newRow("desktopRelease absent") << u"desktopRelease"_qs << QByteArray() << ok;
    QTest::newRow("perType null") << u"device/notificationSettings/perType"_qs << QByteArray("null") << ok;

    // Wrong JSON kind, required or optional, at any depth.
    QTest::newRow("name a number") << u"members/0/name"_qs << QByteArray("5") << u"members[0].name"_qs;
    // Nothing is converted between kinds: the text "true" and the number 1 are both refused where
    // a Boolean is expected.
    QTest::newRow("active a string") << u"rooms/0/active"_qs << QByteArray("\"true\"") << u"rooms[0].active"_qs;
    QTest::newRow("active a number") << u"rooms/1/active"_qs << QByteArray("1") << u"rooms[1].active"_qs;
    QTest::newRow("sortOrder a string") << u"signalTypes/0/sortOrder"_qs << QByteArray("\"3\"")
                                        << u"signalTypes[0].sortOrder"_qs;
    QTest::newRow("priority fractional") << u"signalTypes/1/priority"_qs << QByteArray("2.5")
                                         << u"signalTypes[1].priority"_qs;
    QTest::newRow("priority true") << u"signalTypes/1/priority"_qs << QByteArray("true")
                                   << u"signalTypes[1].priority"_qs;
    QTest::newRow("members an object") << u"members"_qs << QByteArray("{}") << u"members"_qs;
    QTest::newRow("member a string") << u"members/1"_qs << QByteArray("\"m2\"") << u"members[1]"_qs;
    QTest::newRow("providerIds element a number")
        << u"signals/1/providerIds/1"_qs << QByteArray("7") << u"signals[1].providerIds[1]"_qs;
    QTest::newRow("providerIds a string")
        << u"signals/1/providerIds"_qs << QByteArray("\"m1\"") << u"signals[1].providerIds"_qs;
    QTest::newRow("ble a string") << u"office/settings/ble"_qs << QByteArray("\"on\"") << u"office.settings.ble"_qs;
    QTest::newRow("rssi fractional") << u"office/settings/ble/rssiThreshold"_qs << QByteArray("-70.5")
                                     << u"office.settings.ble.rssiThreshold"_qs;
    QTest::newRow("desktopAlerts sound a Boolean")
        << u"members/0/desktopAlerts/sound"_qs << QByteArray("false") << u"members[0].desktopAlerts.sound"_qs;
    // Dictionary entries appear in the path under their key, joined with a dot like a member: the
    // entry t1 gives perType.t1, not perType[t1].
    QTest::newRow("perType value wrong") << u"device/notificationSettings/perType/t1/enabled"_qs
                                         << QByteArray("\"yes\"")
                                         << u"device.notificationSettings.perType.t1.enabled"_qs;
    QTest::newRow("perType entry not an object") << u"device/notificationSettings/perType/t2"_qs << QByteArray("[]")
                                                 << u"device.notificationSettings.perType.t2"_qs;
    QTest::newRow("escalation minutes a string")
        << u"device/notificationSettings/escalation/afterMinutes"_qs << QByteArray("\"10\"")
        << u"device.notificationSettings.escalation.afterMinutes"_qs;
    // A desktopRelease of the wrong kind fails the whole snapshot. Only its macos and windows
    // parts are dropped on their own, which desktopReleaseParts tests.
    QTest::newRow("desktopRelease a string") << u"desktopRelease"_qs << QByteArray("\"1.2\"") << u"desktopRelease"_qs;
    QTest::newRow("desktopRelease an array") << u"desktopRelease"_qs << QByteArray("[]") << u"desktopRelease"_qs;

    // Members no record defines are ignored, whatever they hold.
    QTest::newRow("unknown top-level member") << u"extra"_qs << QByteArray("{\"deep\": [1, 2.5, null]}") << ok;
    QTest::newRow("unknown office member") << u"office/theme"_qs << QByteArray("[true]") << ok;
    // A signal type has a whole-number priority, but a signal defines none, so 2.5 is ignored
    // here. Names are matched against the record at hand, not against all records.
    QTest::newRow("unknown signal member") << u"signals/0/priority"_qs << QByteArray("2.5") << ok;
    QTest::newRow("unknown nested member") << u"members/0/desktopAlerts/volume"_qs << QByteArray("\"loud\"") << ok;
    QTest::newRow("unknown release member") << u"desktopRelease/linux"_qs << QByteArray("7") << ok;

    // Status texts outside the known ones are kept.
    QTest::newRow("unknown signal status") << u"signals/0/status"_qs << QByteArray("\"paused\"") << ok;
    // A member's status stays text in the record and is turned into a MemberStatus only on
    // request, so a new value sent by the service does not fail the snapshot.
    QTest::newRow("unknown member status") << u"members/0/status"_qs << QByteArray("\"away\"") << ok;
}

void TestModelDecode::snapshotRules()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, raw);
    QFETCH(QString, failsAt);

    DecodingError error;
    const auto snapshot = decodeJson<StateSnapshot>(mutated(path, raw), &error);
    // The dash marks success because an empty path is a real outcome: it names a failure at the
    // root.
    if (failsAt == u"-") {
        QVERIFY2(snapshot, qPrintable(error.description()));
    } else {
        QVERIFY(!snapshot);
        QCOMPARE(error.path, failsAt);
        QVERIFY(!error.reason.isEmpty());
        // For a failure below the root the description opens with the path, then a colon and a
        // space.
        QVERIFY(error.description().startsWith(failsAt + u": "_qs));
    }
}

// Integer fields accept whole numbers within the signed 64-bit range only.
void TestModelDecode::integers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<qint64>("value");

    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
    QTest::newRow("minus zero") << QByteArray("-0") << true << qint64(0);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    // The magnitude is one above the largest positive value, so reading the digits as a positive
    // qint64 and then negating would overflow.
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
    // 2^53 + 1 has no double: it would round to 9007199254740992. The row passes only if the
    // digits are read as an integer.
    QTest::newRow("beyond 2^53 exact") << QByteArray("9007199254740993") << true << qint64(9007199254740993LL);
    QTest::newRow("whole with fraction zero") << QByteArray("2.0") << true << qint64(2);
    QTest::newRow("exponent") << QByteArray("1e2") << true << qint64(100);
    QTest::newRow("exponent beyond 2^53 exact")
        << QByteArray("9007199254740993e0") << true << qint64(9007199254740993LL);
    // 12.5 times 10 is 125, so a decimal point in the text does not settle the matter; the
    // exponent has to be applied first.
    QTest::newRow("fraction cancelled by exponent") << QByteArray("12.5e1") << true << qint64(125);
    QTest::newRow("fractional") << QByteArray("2.5") << false << qint64(0);
    // As a double this is exactly 2, so testing the converted value for a fraction would accept
    // it. The refusal has to come from the digits.
    QTest::newRow("tiny fraction") << QByteArray("2.0000000000000001") << false << qint64(0);
    // Doubles of this size are 2 apart, so this would become the whole number 9007199254740994
    // once converted.
    QTest::newRow("fraction beyond 2^53") << QByteArray("9007199254740993.5") << false << qint64(0);
    // Too small for a double, which would turn it into 0 and make it look whole.
    QTest::newRow("negative exponent") << QByteArray("1e-400") << false << qint64(0);
    // This is 2^63. The largest qint64 also rounds to 2^63 when converted to double, so a range
    // check done in double with <= would let it in.
    QTest::newRow("one past largest") << QByteArray("9223372036854775808") << false << qint64(0);
    // As a double this rounds to -2^63, which does fit, so the range has to be tested on the
    // digits.
    QTest::newRow("one past smallest") << QByteArray("-9223372036854775809") << false << qint64(0);
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << false << qint64(0);
    QTest::newRow("huge exponent") << QByteArray("1e300") << false << qint64(0);
    QTest::newRow("string") << QByteArray("\"3\"") << false << qint64(0);
    QTest::newRow("true") << QByteArray("true") << false << qint64(0);
    QTest::newRow("array") << QByteArray("[3]") << false << qint64(0);
}

void TestModelDecode::integers()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, decodes);
    QFETCH(qint64, value);

    DecodingError error;
    // Each value is tried in the place of a real field inside a full snapshot, so a refusal must
    // fail the whole document and name that field.
    const auto snapshot = decodeJson<StateSnapshot>(mutated(u"signalTypes/0/priority"_qs, raw), &error);
    QCOMPARE(bool(snapshot), decodes);
    if (decodes)
        QCOMPARE(snapshot->signalTypes.at(0).priority, value);
    else
        QCOMPARE(error.path, u"signalTypes[0].priority"_qs);
}

// A malformed part of a desktop release drops only that part.
void TestModelDecode::desktopReleaseParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("hasMac");
    QTest::addColumn<bool>("hasWindows");

    // With an empty path nothing is edited, which shows that both parts are there to begin with.
    QTest::newRow("both") << QString() << QByteArray() << true << true;
    // A version alone is enough for windows, as in the base snapshot, but not for macos, where the
    // next row shows that build is required too.
    QTest::newRow("mac with only a version")
        << u"desktopRelease/macos"_qs << QByteArray("{\"version\":\"2.0\"}") << false << true;
    QTest::newRow("mac without build") << u"desktopRelease/macos/build"_qs << QByteArray() << false << true;
    QTest::newRow("mac build a string") << u"desktopRelease/macos/build"_qs << QByteArray("\"120\"") << false << true;
    QTest::newRow("mac build fractional") << u"desktopRelease/macos/build"_qs << QByteArray("12.5") << false << true;
    // An address that QUrl cannot parse, or an empty one in the next row, drops the part although
    // the JSON kind is right.
    QTest::newRow("mac url unparsable") << u"desktopRelease/macos/url"_qs << QByteArray("\"http://exa mple.com/x\"")
                                        << false << true;
    QTest::newRow("mac url empty") << u"desktopRelease/macos/url"_qs << QByteArray("\"\"") << false << true;
    QTest::newRow("mac a string") << u"desktopRelease/macos"_qs << QByteArray("\"1.2\"") << false << true;
    QTest::newRow("mac null") << u"desktopRelease/macos"_qs << QByteArray("null") << false << true;
    QTest::newRow("mac sha256 wrong kind") << u"desktopRelease/macos/sha256"_qs << QByteArray("1") << false << true;
    QTest::newRow("windows a number") << u"desktopRelease/windows"_qs << QByteArray("3") << true << false;
    QTest::newRow("windows without version") << u"desktopRelease/windows/version"_qs << QByteArray() << true << false;
    QTest::newRow("empty release") << u"desktopRelease"_qs << QByteArray("{}") << false << false;
}

void TestModelDecode::desktopReleaseParts()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, raw);
    QFETCH(bool, hasMac);
    QFETCH(bool, hasWindows);

    DecodingError error;
    const auto snapshot = decodeJson<StateSnapshot>(mutated(path, raw), &error);
    QVERIFY2(snapshot, qPrintable(error.description()));
    // The release stays present even when both parts are gone, as for {}, so callers have to test
    // each part rather than the release.
    QVERIFY(snapshot->desktopRelease);
    QCOMPARE(snapshot->desktopRelease->macos.has_value(), hasMac);
    QCOMPARE(snapshot->desktopRelease->windows.has_value(), hasWindows);
}

// Broken documents fail with a decoding error, never a crash or a hang.
void TestModelDecode::malformedDocuments_data()
{
    QTest::addColumn<QByteArray>("json");

    // Many rows damage this valid text by search and replace. If the searched piece were gone from
    // the base snapshot, the text would stay valid and decode, and the row would fail, so a stale
    // replacement does not pass unnoticed.
    const QByteArray full = mutated({}, {});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("<html>502</html>");
    QTest::newRow("truncated") << full.left(full.size() / 2);
    // Members are sorted, so the first 120 is the macos build. Keeping two of its digits ends the
    // text as "build":12, where a number reader meets the end of the input.
    QTest::newRow("truncated in a number") << full.left(full.indexOf("120") + 2);
    QTest::newRow("array root") << QByteArray("[]");
    QTest::newRow("string root") << QByteArray("\"office\"");
    QTest::newRow("null root") << QByteArray("null");
    QTest::newRow("invalid UTF-8") << QByteArray(full).replace("Lakeside", "Lake\xff\xfe");
    // A reader that recursed for each bracket without a limit would exhaust the stack here, so the
    // depth has to be bounded.
    QTest::newRow("deep arrays") << QByteArray(200000, '[');
    // The same load through objects, 100000 deep. The snapshot defines no member a, so this aims
    // at the skipping of unknown values.
    QTest::newRow("deep objects") << QByteArray("{\"a\":").repeated(100000);
    QTest::newRow("huge number") << QByteArray("{\"office\":" + QByteArray(100000, '9') + "}");
    // The exponent alone does not fit a signed 64-bit integer, so adding it up digit by digit must
    // not overflow.
    QTest::newRow("huge exponent") << QByteArray("{\"office\":1e99999999999999999999}");
    // The input ends right after the backslash, where an escape reader would look for one more
    // character.
    QTest::newRow("lone backslash") << QByteArray("{\"office\":\"\\");
    QTest::newRow("trailing garbage") << full + "}";
    QTest::newRow("trailing comma") << QByteArray(full).replace("\"Op 2\"}", "\"Op 2\",}");
    QTest::newRow("leading zero") << QByteArray(full).replace(":120", ":0120");
    QTest::newRow("single quotes") << QByteArray(full).replace("\"Lakeside Dental\"", "'Lakeside'");
    QTest::newRow("raw control character") << QByteArray(full).replace("Lakeside", "Lake\tside");
    // C0 AF is a two-byte spelling of the slash, 2F. UTF-8 requires the shortest form, so the
    // bytes must be refused rather than decoded.
    QTest::newRow("overlong UTF-8") << QByteArray(full).replace("Lakeside", "Lake\xc0\xafside");
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("UTF-8 surrogate") << QByteArray(full).replace("Lakeside", "Lake\xed\xa0\x80side");
    // E2 announces three bytes, but the third one here is the closing quote. A reader that skipped
    // by the announced length would step over the end of the string.
    QTest::newRow("truncated UTF-8") << QByteArray(full).replace("Lakeside Dental\"", "Lake\xe2\x82\"");
    QTest::newRow("lone surrogate escape") << QByteArray(full).replace("Lakeside", "Lake\\ud800side");
    // A low surrogate first and a high one second form no pair, though both halves are present.
    QTest::newRow("reversed surrogates") << QByteArray(full).replace("Lakeside", "\\ude00\\ud83d");
    QTest::newRow("bad escape") << QByteArray(full).replace("Lakeside", "Lake\\xside");
    // insert(1, ...) puts the member right after the opening brace. Ignoring a member's value does
    // not exempt it from the syntax check.
    QTest::newRow("broken JSON in an ignored member") << QByteArray(full).insert(1, "\"x\":[1,,2],");
    QTest::newRow("broken JSON in a dropped release part")
        << QByteArray(full).replace("\"windows\":{\"version\":\"1.1.0\"}", "\"windows\":{\"version\":1.1.0.0}");
    // 600 levels are refused here, while textAndKeys expects 500 to be skipped without error; the
    // limit lies between the two.
    QTest::newRow("nesting beyond the limit in an ignored member")
        << QByteArray(full).insert(1, "\"x\":" + QByteArray(600, '[') + QByteArray(600, ']') + ",");
    QTest::newRow("NaN") << QByteArray(full).replace(":120", ":NaN");
    // The UTF-8 byte order mark is not skipped, so valid JSON behind it is refused too.
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + full;
}

void TestModelDecode::malformedDocuments()
{
    QFETCH(QByteArray, json);
    DecodingError error;
    // The path is left unchecked, since damaged text may stop the reader at different depths; only
    // the refusal and a non-empty reason are required.
    QVERIFY(!decodeJson<StateSnapshot>(json, &error));
    QVERIFY(!error.reason.isEmpty());
}

void TestModelDecode::numberRewritingLeavesStringsAlone()
{
    // The second string holds an escaped quote and ends in an escaped backslash. A scanner that
    // misjudged either would take the wrong quote for the end and treat the digits as a number.
    // Outside the strings, 1, -2 and 3.25 stay as written.
    const QByteArray untouched = R"({"a":"9007199254740993.5","b":"\"2.0000000000000001\\","c":[1,-2,3.25]})";
    QCOMPARE(normalizedJsonNumbers(untouched), untouched);
    // QJsonDocument may round a number before the decoder sees it, so the troublesome ones are
    // replaced. 1e2 becomes 100; 2.0000000000000001, which would round to 2, becomes 0.5 so that
    // it still counts as fractional; -9223372036854775809, which would round to -2^63, becomes
    // -1e300 so that it is still out of range. The value changes, the refusal does not.
    QCOMPARE(normalizedJsonNumbers(R"({"s":"x\"1e2","n":1e2,"f":2.0000000000000001,"m":-9223372036854775809})"),
             QByteArray(R"({"s":"x\"1e2","n":100,"f":0.5,"m":-1e300})"));
    // A note holding digits keeps them exactly.
    const auto signal = decodeJson<Signal>(
        R"({"id":"s","roomId":"r","typeId":"t","status":"waiting","createdAt":"c","note":"call 9007199254740993.5 now"})");
    QVERIFY(signal);
    QCOMPARE(signal->note, u"call 9007199254740993.5 now"_qs);
}

void TestModelDecode::textAndKeys()
{
    // Escapes and non-ASCII text, in values and in member names.
    const auto room
        = decodeJson<Room>("{\"\\u0069d\":\"r\\u00e9\",\"name\":\"Caf\xc3\xa9 \\ud83d\\ude00 \\\"1\\\" \\/\\n\"}");
    QVERIFY(room);
    QCOMPARE(room->id, u"ré"_qs);
    QCOMPARE(room->name, u"Café 😀 \"1\" /\n"_qs);

    // Deep nesting within the limit is skipped in an unknown member.
    QVERIFY(
        decodeJson<Room>("{\"x\":" + QByteArray(500, '[') + QByteArray(500, ']') + ",\"id\":\"r\",\"name\":\"n\"}"));

    // A repeated member: the last one stays.
    QCOMPARE(decodeJson<Room>(R"({"id":"a","name":"n","id":"b"})")->id, u"b"_qs);
    // ... and a repeated required record keeps nothing of the first one.
    const auto redeem = decodeJson<PairRedeemResponse>(
        R"({"deviceToken":"t","role":"room","office":{"id":"o","name":"O"},)"
        R"("device":{"id":"d1","kind":"k","name":"Old","roomId":"r1"},"device":{"id":"d2","kind":"k"}})");
    QVERIFY(redeem);
    QCOMPARE(redeem->device.id, u"d2"_qs);
    // The second device object has neither name nor roomId. Filling the first record in place
    // would have left Old and r1 behind, mixing two devices.
    QCOMPARE(redeem->device.name, std::nullopt);
    QCOMPARE(redeem->device.roomId, std::nullopt);
    // The same holds for a member picked out of a frame.
    QCOMPARE(decodeJsonMember<QString>(R"({"type":"snapshot","data":{},"type":"pong"})", {QLatin1StringView("type")}),
             u"pong"_qs);

    // An escaped dictionary key names the failing entry.
    DecodingError error;
    // The path shows the key after unescaping, t1. The other escaped name, k2, belongs to an
    // unknown member and must not end up in the path.
    QVERIFY(!decodeJson<NotificationSettings>(R"({"perType":{"t\u0031":{"enabled":"x","n":{"k\u0032":1}}}})", &error));
    QCOMPARE(error.path, u"perType.t1.enabled"_qs);
    // The ignored name x3 is read first and the failure comes after it, at tone, so leftovers from
    // x3 would show in the path.
    QVERIFY(!decodeJson<NotificationSettings>(R"({"perType":{"t\u0031":{"x\u0033":1,"tone":7}}})", &error));
    QCOMPARE(error.path, u"perType.t1.tone"_qs);

    // White space anywhere between tokens.
    QVERIFY(decodeJson<Room>(" \r\n\t{ \"id\" : \"r\" ,\n\"name\":\"n\" } \n"));
}

void TestModelDecode::membersOfAFrame()
{
    // The extra member stands before signal and holds nested values, so the search for data.signal
    // has to step over a whole subtree first.
    const QByteArray frame = R"({"type":"signal.created","data":{"extra":[1,{"a":null}],)"
                             R"("signal":{"id":"s","roomId":"r","typeId":"t","status":"waiting","createdAt":"c"}}})";
    DecodingError error;
    const auto signal
        = decodeJsonMember<Signal>(frame, {QLatin1StringView("data"), QLatin1StringView("signal")}, &error);
    QVERIFY2(signal, qPrintable(error.description()));
    QCOMPARE(signal->id, u"s"_qs);
    // A single key picks a member of the root, and the same bytes can be read again for another
    // member.
    QCOMPARE(decodeJsonMember<QString>(frame, {QLatin1StringView("type")}), u"signal.created"_qs);

    // The path is made of the keys walked, down to the one that was not found, here the last.
    QVERIFY(!decodeJsonMember<Signal>(frame, {QLatin1StringView("data"), QLatin1StringView("member")}, &error));
    QCOMPARE(error.path, u"data.member"_qs);
    QCOMPARE(error.reason, u"missing required field"_qs);

    // The path of a failure inside the record is added to the keys that led to it: createdAt in
    // the signal is reported as data.signal.createdAt.
    QByteArray broken = frame;
    broken.replace("\"createdAt\":\"c\"", "\"createdAt\":5");
    QVERIFY(!decodeJsonMember<Signal>(broken, {QLatin1StringView("data"), QLatin1StringView("signal")}, &error));
    QCOMPARE(error.path, u"data.signal.createdAt"_qs);

    // The signal is complete before the stray x, yet the call fails: the text after the wanted
    // member is checked as well.
    QVERIFY(!decodeJsonMember<Signal>(frame + "x", {QLatin1StringView("data"), QLatin1StringView("signal")}, &error));
    // Null cannot be entered, so the walk stops at data and reports that key, not data.signal.
    QVERIFY(!decodeJsonMember<Signal>(R"({"data":null})", {QLatin1StringView("data"), QLatin1StringView("signal")},
                                      &error));
    QCOMPARE(error.path, u"data"_qs);
}

void TestModelDecode::parsedValuesFollowTheSameRules()
{
    // Through parseServerJson, integers stay exact on the QJsonValue path too.
    const QByteArray exact = mutated(u"signalTypes/0/priority"_qs, "9007199254740993");
    // 2^53 + 1 is not a double, so the result is exact only if the number stays an integer from
    // the parser through QJsonValue to the field.
    auto snapshot = decodeJsonValue<StateSnapshot>(parseServerJson(exact).object());
    QVERIFY(snapshot);
    QCOMPARE(snapshot->signalTypes.at(0).priority, qint64(9007199254740993LL));

    // The first three would look whole and in range once rounded to 2, -2^63 and 9007199254740994.
    // They can be refused here because parseServerJson rewrites such numbers before the QJsonValue
    // exists; 2.5 is refused for its own fraction.
    for (const QByteArray &raw : {QByteArray("2.0000000000000001"), QByteArray("-9223372036854775809"),
                                  QByteArray("9007199254740993.5"), QByteArray("2.5")}) {
        DecodingError error;
        QVERIFY2(!decodeJsonValue<StateSnapshot>(parseServerJson(mutated(u"signalTypes/0/priority"_qs, raw)).object(),
                                                 &error),
                 raw.constData());
        QCOMPARE(error.path, u"signalTypes[0].priority"_qs);
    }

    DecodingError error;
    QVERIFY(!decodeJsonValue<StateSnapshot>(parseServerJson(mutated(u"members/0/department"_qs, {})).object(), &error));
    QCOMPARE(error.path, u"members[0].department"_qs);
    QVERIFY(decodeJsonValue<StateSnapshot>(parseServerJson(mutated({}, {})).object()));
}

void TestModelDecode::singleRecordsAndLists()
{
    DecodingError error;
    const auto rooms = decodeJson<QList<Room>>(R"([{"id":"r1","name":"A"},{"id":"r2","name":"B","active":false}])");
    QVERIFY(rooms);
    QCOMPARE(rooms->size(), 2);
    QVERIFY(!rooms->at(1).isActive());

    // With a list at the root the path starts with the index in brackets, without a name or dot
    // before it.
    QVERIFY(!decodeJson<QList<Room>>(R"([{"id":"r1","name":"A"},{"id":"r2"}])", &error));
    QCOMPARE(error.path, u"[1].name"_qs);

    // This object comes straight from QJsonDocument, which is enough here because it holds no
    // numbers for parseServerJson to keep exact.
    const QJsonValue member = QJsonDocument::fromJson(R"({"id":"m","name":"N","department":"d"})").object();
    QVERIFY(decodeJsonValue<Member>(member));
    // A failure of the root value itself has no member to name, so the path is empty. The error
    // object still held [1].name from the list above, so this also shows that a failing call
    // overwrites the old path.
    QVERIFY(!decodeJsonValue<Member>(QJsonValue(u"m"_qs), &error));
    QCOMPARE(error.path, QString());
    // A default-built QJsonValue is null, and a record at the root has no absent form to fall back
    // on.
    QVERIFY(!decodeJsonValue<SignalType>(QJsonValue(), &error));

    // A role is decoded from a bare string, and its text must match exactly: Shared is refused.
    QCOMPARE(decodeJsonValue<DeviceRole>(QJsonValue(u"shared"_qs)), DeviceRole::shared);
    QVERIFY(!decodeJsonValue<DeviceRole>(QJsonValue(u"Shared"_qs)));

    const auto office = decodeJson<Office>(R"({"id":"o","name":"O","departments":[]})");
    QVERIFY(office);
    // An empty list and a missing one are kept apart, so callers can tell an office without
    // departments from one that said nothing about them.
    QCOMPARE(office->departments, QList<OfficeDepartment>{});
    QCOMPARE(decodeJson<Office>(R"({"id":"o","name":"O"})")->departments, std::nullopt);
}

// Answer bodies: `body` is decoded as `type`; `decodes` says whether it must.
void TestModelDecode::responseBodies_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("body");
    // Holds "-" for a body that must decode, otherwise the expected path. An empty path is a
    // failure at the root, as for the empty error body.
    QTest::addColumn<QString>("failsAt");

    // Both fragments are valid by themselves, so a failing row fails because of what stands around
    // them.
    const QByteArray device = R"("device":{"id":"d","kind":"desktop_mac"})";
    const QByteArray office = R"("office":{"id":"o","name":"O"})";
    const QString ok = u"-"_qs;
    QTest::newRow("redeem") << u"redeem"_qs
                            << "{\"deviceToken\":\"tok\"," + device + "," + office
            + ",\"role\":\"room\",\"room\":{\"id\":\"r\",\"name\":\"R\"}}"
                            << ok;
    // Unlike status texts, a role outside room, member and shared is refused, since the record
    // holds a DeviceRole and has no place for other text.
    QTest::newRow("redeem role other") << u"redeem"_qs
                                       << "{\"deviceToken\":\"tok\"," + device + "," + office + ",\"role\":\"admin\"}"
                                       << u"role"_qs;
    QTest::newRow("redeem role case") << u"redeem"_qs
                                      << "{\"deviceToken\":\"tok\"," + device + "," + office + ",\"role\":\"Room\"}"
                                      << u"role"_qs;
    QTest::newRow("redeem no role") << u"redeem"_qs << "{\"deviceToken\":\"tok\"," + device + "," + office + "}"
                                    << u"role"_qs;
    QTest::newRow("redeem no token") << u"redeem"_qs << "{" + device + "," + office + ",\"role\":\"member\"}"
                                     << u"deviceToken"_qs;
    // The member record is optional here, but once given it has to be complete; it is not dropped
    // the way a bad release part is.
    QTest::newRow("redeem bad member") << u"redeem"_qs
                                       << "{\"deviceToken\":\"tok\"," + device + "," + office
            + ",\"role\":\"member\",\"member\":{\"id\":\"m\"}}"
                                       << u"member.name"_qs;
    // A poll needs only its status; the rest may be absent while the request waits.
    QTest::newRow("poll pending") << u"poll"_qs << QByteArray(R"({"status":"pending"})") << ok;
    QTest::newRow("poll role null") << u"poll"_qs << QByteArray(R"({"status":"pending","role":null})") << ok;
    // An absent or null role is fine, but a given one must be known, so kiosk fails the poll even
    // though the field is optional.
    QTest::newRow("poll role other") << u"poll"_qs << QByteArray(R"({"status":"approved","role":"kiosk"})")
                                     << u"role"_qs;
    QTest::newRow("poll role a number") << u"poll"_qs << QByteArray(R"({"status":"approved","role":1})") << u"role"_qs;
    QTest::newRow("poll no status") << u"poll"_qs << QByteArray(R"({"role":"room"})") << u"status"_qs;
    QTest::newRow("poll bad device") << u"poll"_qs << QByteArray(R"({"status":"approved","device":{"id":"d"}})")
                                     << u"device.kind"_qs;
    QTest::newRow("qr")
        << u"qr"_qs
        << QByteArray(
               R"({"token":"t","claimToken":"c","qrData":"q","qrPng":"data:image/png;base64,AAAA","expiresAt":"2026-01-01T00:00:00Z"})")
        << ok;
    // expiresAt is just text at this stage: the value e decodes too, and no date check takes
    // place.
    QTest::newRow("qr without claim token")
        << u"qr"_qs << QByteArray(R"({"token":"t","qrData":"q","qrPng":"p","expiresAt":"e"})") << ok;
    QTest::newRow("qr without png") << u"qr"_qs << QByteArray(R"({"token":"t","qrData":"q","expiresAt":"e"})")
                                    << u"qrPng"_qs;
    QTest::newRow("error only code") << u"error"_qs << QByteArray(R"({"error":"in_cooldown"})") << ok;
    QTest::newRow("error full")
        << u"error"_qs << QByteArray(R"({"error":"in_cooldown","message":"m","cooldownUntil":"2026-01-01T00:00:00Z"})")
        << ok;
    QTest::newRow("error without code") << u"error"_qs << QByteArray(R"({"message":"m"})") << u"error"_qs;
    QTest::newRow("error empty body") << u"error"_qs << QByteArray() << QString();
}

void TestModelDecode::responseBodies()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, failsAt);

    DecodingError error;
    bool decoded = false;
    // The record type must be known at compile time, so each name leads to its own decodeJson
    // call. Any name not listed, error included, falls to the last branch.
    if (type == u"redeem")
        decoded = decodeJson<PairRedeemResponse>(body, &error).has_value();
    else if (type == u"poll")
        decoded = decodeJson<PairRequestPoll>(body, &error).has_value();
    else if (type == u"qr")
        decoded = decodeJson<QrTokenResponse>(body, &error).has_value();
    else
        decoded = decodeJson<APIErrorEnvelope>(body, &error).has_value();
    QCOMPARE(decoded, failsAt == u"-");
    if (!decoded)
        QCOMPARE(error.path, failsAt);
}

void TestModelDecode::pairRequestPollApproval_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("approved");

    // These are the four things approvedResponse needs beside the status; the later rows leave out
    // one of them or set it to null.
    const QByteArray all
        = R"("deviceToken":"tok","device":{"id":"d","kind":"k"},"office":{"id":"o","name":"O"},"role":"shared")";
    QTest::newRow("approved with everything") << "{\"status\":\"approved\"," + all + "}" << true;
    QTest::newRow("pending with everything") << "{\"status\":\"pending\"," + all + "}" << false;
    // The comparison with approved respects case. The poll itself still decodes, as its status is
    // free text.
    QTest::newRow("status case") << "{\"status\":\"Approved\"," + all + "}" << false;
    QTest::newRow("approved without token") << QByteArray(
        R"({"status":"approved","device":{"id":"d","kind":"k"},"office":{"id":"o","name":"O"},"role":"room"})")
                                            << false;
    QTest::newRow("approved token null") << QByteArray(
        R"({"status":"approved","deviceToken":null,"device":{"id":"d","kind":"k"},"office":{"id":"o","name":"O"},"role":"room"})")
                                         << false;
    QTest::newRow("approved without device")
        << QByteArray(R"({"status":"approved","deviceToken":"t","office":{"id":"o","name":"O"},"role":"room"})")
        << false;
    QTest::newRow("approved without office")
        << QByteArray(R"({"status":"approved","deviceToken":"t","device":{"id":"d","kind":"k"},"role":"room"})")
        << false;
    QTest::newRow("approved without role") << QByteArray(
        R"({"status":"approved","deviceToken":"t","device":{"id":"d","kind":"k"},"office":{"id":"o","name":"O"}})")
                                           << false;
}

void TestModelDecode::pairRequestPollApproval()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, approved);

    // Decoding must succeed in all rows: an incomplete approval is a valid poll, and only
    // approvedResponse turns it down.
    const auto poll = decodeJson<PairRequestPoll>(body);
    QVERIFY(poll);
    const auto response = poll->approvedResponse();
    QCOMPARE(response.has_value(), approved);
    // room and member are not needed for an approval; they come through as absent.
    if (approved) {
        QCOMPARE(response->deviceToken, u"tok"_qs);
        QCOMPARE(response->role, DeviceRole::shared);
        QCOMPARE(response->device.id, u"d"_qs);
        QCOMPARE(response->room, std::nullopt);
        QCOMPARE(response->member, std::nullopt);
    }
}

void TestModelDecode::equality()
{
    Member a;
    a.id = u"m1"_qs;
    a.name = u"Ana"_qs;
    a.department = u"provider"_qs;
    a.desktopAlerts = DesktopAlerts{true, u"chime"_qs};
    Member b = a;
    QCOMPARE(a, b);
    // Comparison reaches into the optional nested record, so a different sound alone makes the
    // members unequal. b is a copy, and a keeps its chime.
    b.desktopAlerts->sound = u"bell"_qs;
    QVERIFY(a != b);

    Member c = a;
    c.active = true;
    QVERIFY(a != c); // absent differs from true
    c.active.reset();
    QCOMPARE(a, c);

    // Decoding the same text twice gives equal records.
    const QByteArray json = mutated({}, {});
    const auto s1 = decodeJson<StateSnapshot>(json);
    const auto s2 = decodeJson<StateSnapshot>(json);
    QCOMPARE(s1->office, s2->office);
    QCOMPARE(s1->signals, s2->signals);
    QCOMPARE(s1->device, s2->device);
    QCOMPARE(s1->desktopRelease, s2->desktopRelease);
    // This signal is used because it carries providerIds: the optional list is dereferenced
    // without a test, which needs a value. The copy detaches when appended to, so s1 still holds
    // the two original ids.
    Signal changed = s1->signals.at(1);
    changed.providerIds->append(u"m3"_qs);
    QVERIFY(changed != s1->signals.at(1));
}

void TestModelDecode::enumerationsFromRawValues()
{
    QCOMPARE(deviceRoleFromRawValue(u"room"), DeviceRole::room);
    QCOMPARE(deviceRoleFromRawValue(u"member"), DeviceRole::member);
    QCOMPARE(deviceRoleFromRawValue(u"shared"), DeviceRole::shared);
    // Neither case nor surrounding space is adjusted, so a text that is nearly right gives no
    // value.
    QCOMPARE(deviceRoleFromRawValue(u"Room"), std::nullopt);
    QCOMPARE(deviceRoleFromRawValue(u" room"), std::nullopt);
    QCOMPARE(rawValue(DeviceRole::shared), u"shared"_qs);
    QCOMPARE(memberStatusFromRawValue(u"dnd"), MemberStatus::dnd);
    QCOMPARE(memberStatusFromRawValue(u"DND"), std::nullopt);
    QCOMPARE(rawValue(MemberStatus::busy), u"busy"_qs);
    // QList comparison depends on order, so this fixes the order in which the statuses are listed.
    QCOMPARE(allMemberStatuses(),
             (QList<MemberStatus>{MemberStatus::available, MemberStatus::busy, MemberStatus::dnd}));
    // room is given twice and counts once, so the set holds 2 of the 3 entries. This needs a hash
    // for the enumeration, as does the QHash keyed by MemberStatus.
    const QSet<DeviceRole> roles{DeviceRole::room, DeviceRole::member, DeviceRole::room};
    QCOMPARE(roles.size(), 2);
    QHash<MemberStatus, int> byStatus{{MemberStatus::busy, 1}, {MemberStatus::dnd, 2}};
    QCOMPARE(byStatus.value(MemberStatus::dnd), 2);
    // The argument is the status text itself, not an enumeration, so texts the decoder keeps
    // unchanged can be passed straight in. The match is exact: Waiting does not count as active.
    QVERIFY(isActiveSignalStatus(u"waiting"_qs));
    QVERIFY(isActiveSignalStatus(u"acknowledged"_qs));
    QVERIFY(!isActiveSignalStatus(u"Waiting"_qs));
    QVERIFY(!isActiveSignalStatus(u"done"_qs));
}

QTEST_GUILESS_MAIN(TestModelDecode)
#include "tst_model_decode.moc"
