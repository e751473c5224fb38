/*
 * Builds one JSON document whose records refer to each other by id: signals point at members,
 * rooms and signal types. generateSnapshotJson fills the lists first, then joins them into the
 * root object and serialises it. Some values follow from a record's index through remainders,
 * others come from a single generator with a fixed seed, and isoTime makes the timestamps. An id
 * is formatted both where its record is made and where it is referenced, so the two places must
 * change together.
 */
#include "snapshot_generator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

namespace qbk::bench {

namespace {

// The hour wraps after twelve, so times stay between 07:00 and 18:59 on one day: 125 minutes give
// 09:05, and 725 give 07:05 again. millis feeds both the seconds and the fraction, so 1234 becomes
// 34.234 seconds. Neither argument may be negative.
QString isoTime(int minutesAfterStart, int millis)
{
    const int h = 7 + minutesAfterStart / 60 % 12;
    const int m = minutesAfterStart % 60;
    return QStringLiteral("2026-03-01T%1:%2:%3.%4Z")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(millis % 60, 2, 10, QLatin1Char('0'))
        .arg(millis % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

// If signals are wanted, memberCount and roomCount must be above zero, because the ids a signal
// refers to are drawn with bounded(), which needs a positive limit.
QByteArray generateSnapshotJson(int memberCount, int roomCount, int signalCount)
{
    // The order of the draws matters: one call more or fewer shifts the values drawn after it, so
    // a new random field changes the output beyond itself.
    QRandomGenerator random(20260301);
    const QStringList departments = {u"provider"_qs, u"hygienist"_qs, u"assistant"_qs, u"frontdesk"_qs};
    // A waiting signal is drawn with a chance of two in six, each other state with one in six.
    const QStringList statuses
        = {u"waiting"_qs, u"waiting"_qs, u"acknowledged"_qs, u"done"_qs, u"canceled"_qs, u"expired"_qs};

    QJsonArray deptArray;
    // Members take their department from this list too, but the signal types and toDepartment
    // repeat keys as literals, which a renamed key must match.
    for (const QString &key : departments)
        deptArray.append(QJsonObject{{u"key"_qs, key},
                                     {u"label"_qs, key.toUpper()},
                                     {u"labelPlural"_qs, key.toUpper() + u"S"_qs},
                                     {u"onShiftCap"_qs, 12}});
    const QJsonObject office{
        {u"id"_qs, u"office-7f3a9c"_qs},
        {u"name"_qs, u"Riverside Family Dental"_qs},
        {u"slug"_qs, u"riverside"_qs},
        {u"vertical"_qs, u"dental"_qs},
        {u"settings"_qs,
         QJsonObject{
             {u"autoExpireMinutes"_qs, 120},
             {u"allowAnyProvider"_qs, true},
             {u"ble"_qs,
              QJsonObject{{u"autoClearAction"_qs, u"done"_qs}, {u"rssiThreshold"_qs, -65}, {u"dwellSeconds"_qs, 8}}},
             {u"requireSignedInSender"_qs, false}}},
        {u"departments"_qs, deptArray}};

    QJsonArray members;
    // Different divisors let the flags combine in many ways. As 50 is a multiple of 5, each admin
    // is also off shift; member 0 is busy and inactive as well.
    for (int i = 0; i < memberCount; ++i) {
        QJsonObject m{{u"id"_qs, u"mem-%1"_qs.arg(i, 5, 10, QLatin1Char('0'))},
                      {u"name"_qs, u"Staff Member Number %1"_qs.arg(i)},
                      {u"department"_qs, departments.at(i % departments.size())},
                      {u"color"_qs, u"#%1"_qs.arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'))},
                      {u"status"_qs, i % 7 == 0 ? u"busy"_qs : u"available"_qs},
                      {u"active"_qs, i % 23 != 0},
                      {u"onShift"_qs, i % 5 != 0},
                      {u"registeredAt"_qs, isoTime(i, i * 7)},
                      {u"isAdmin"_qs, i % 50 == 0},
                      {u"desktopAlerts"_qs, QJsonObject{{u"enabled"_qs, true}, {u"sound"_qs, u"chime"_qs}}}};
        // The same remainder clears onShift, so exactly the members off shift get these fields.
        // Member 10 registers at 07:10:10.070 and cools down until 07:40:10.010.
        if (i % 5 == 0) {
            m.insert(u"cooldownUntil"_qs, isoTime(i + 30, i));
            m.insert(u"offShiftReason"_qs, u"Lunch break"_qs);
        }
        members.append(m);
    }

    QJsonArray rooms;
    for (int i = 0; i < roomCount; ++i)
        rooms.append(QJsonObject{
            {u"id"_qs, u"room-%1"_qs.arg(i, 4, 10, QLatin1Char('0'))},
            {u"name"_qs, u"Operatory %1"_qs.arg(i + 1)},
            {u"beaconUuid"_qs, u"E2C56DB5-DFFB-48D2-B060-D0F5A71096%1"_qs.arg(i % 100, 2, 10, QLatin1Char('0'))},
            {u"active"_qs, i % 17 != 0}});

    const QStringList typeKeys = {u"ready"_qs, u"patient_seated"_qs, u"step_out"_qs,     u"urgent"_qs, u"xray"_qs,
                                  u"lab"_qs,   u"front"_qs,          u"hygiene_check"_qs};
    QJsonArray types;
    // The priorities come out as -3, 1, 5, -2, 2, 6, -1 and 3: distinct, partly negative and in
    // another order than sortOrder.
    for (int i = 0; i < typeKeys.size(); ++i)
        types.append(QJsonObject{{u"id"_qs, u"type-%1"_qs.arg(i)},
                                 {u"key"_qs, typeKeys.at(i)},
                                 {u"label"_qs, typeKeys.at(i).toUpper()},
                                 {u"color"_qs, u"#%1"_qs.arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'))},
                                 {u"priority"_qs, (i * 37) % 11 - 3},
                                 {u"sortOrder"_qs, i},
                                 {u"senderDepartments"_qs, QJsonArray{u"assistant"_qs, u"frontdesk"_qs}},
                                 {u"targetDepartment"_qs, u"provider"_qs},
                                 {u"active"_qs, true}});

    QJsonArray signals;
    for (int i = 0; i < signalCount; ++i) {
        // Drawn once and kept, because the acknowledged and cleared fields below depend on it.
        const QString status = statuses.at(random.bounded(statuses.size()));
        QJsonObject s{{u"id"_qs, u"sig-%1"_qs.arg(i, 6, 10, QLatin1Char('0'))},
                      {u"roomId"_qs, u"room-%1"_qs.arg(random.bounded(roomCount), 4, 10, QLatin1Char('0'))},
                      {u"requesterId"_qs, u"mem-%1"_qs.arg(random.bounded(memberCount), 5, 10, QLatin1Char('0'))},
                      {u"typeId"_qs, u"type-%1"_qs.arg(random.bounded(int(typeKeys.size())))},
                      {u"status"_qs, status},
                      {u"createdAt"_qs, isoTime(random.bounded(600), random.bounded(60000))}};
        // A signal is addressed to one provider, to a list of two, or to a department. The two in
        // the list are drawn separately and may be the same member.
        switch (i % 3) {
        case 0:
            s.insert(u"providerId"_qs, u"mem-%1"_qs.arg(random.bounded(memberCount), 5, 10, QLatin1Char('0')));
            break;
        case 1:
            s.insert(u"providerIds"_qs,
                     QJsonArray{u"mem-%1"_qs.arg(random.bounded(memberCount), 5, 10, QLatin1Char('0')),
                                u"mem-%1"_qs.arg(random.bounded(memberCount), 5, 10, QLatin1Char('0'))});
            break;
        default: s.insert(u"toDepartment"_qs, u"hygienist"_qs);
        }
        // Halves against thirds: in six signals in a row, each form of address occurs once with a
        // note and once without.
        if (i % 2 == 0)
            s.insert(u"note"_qs, u"Patient prefers the left chair; check the chart before starting (#%1)"_qs.arg(i));
        if (status != u"waiting") {
            s.insert(u"acknowledgedAt"_qs, isoTime(random.bounded(600), i));
            s.insert(u"acknowledgedBy"_qs, u"mem-%1"_qs.arg(random.bounded(memberCount), 5, 10, QLatin1Char('0')));
        }
        // The time is drawn independently of createdAt and acknowledgedAt, so nothing may rely on
        // the three being in order.
        if (status == u"done" || status == u"expired") {
            s.insert(u"clearedAt"_qs, isoTime(random.bounded(600), i));
            s.insert(u"clearedBy"_qs, status == u"expired" ? u"timeout"_qs : u"ble"_qs);
        }
        signals.append(s);
    }

    // Takes no random draws. It refers to generated records by id: room-0001 exists from two rooms
    // on, and type-0 is the first entry of typeKeys.
    const QJsonObject device{
        {u"id"_qs, u"dev-12ab"_qs},
        {u"kind"_qs, u"desktop_mac"_qs},
        {u"name"_qs, u"Front Desk iMac"_qs},
        {u"roomId"_qs, u"room-0001"_qs},
        {u"lastSeenAt"_qs, isoTime(5, 5)},
        {u"notificationSettings"_qs,
         QJsonObject{{u"enabled"_qs, true},
                     {u"sound"_qs, u"chime"_qs},
                     {u"showNote"_qs, true},
                     {u"repeatAfterMinutes"_qs, 5},
                     {u"escalation"_qs, QJsonObject{{u"enabled"_qs, false}, {u"afterMinutes"_qs, 10}}},
                     {u"perType"_qs, QJsonObject{{u"type-0"_qs, QJsonObject{{u"sound"_qs, u"bell"_qs}}}}}}}};

    const QJsonObject snapshot{
        {u"office"_qs, office},
        {u"members"_qs, members},
        {u"rooms"_qs, rooms},
        {u"signalTypes"_qs, types},
        {u"signals"_qs, signals},
        {u"device"_qs, device},
        {u"desktopRelease"_qs,
         QJsonObject{{u"macos"_qs,
                      QJsonObject{{u"version"_qs, u"1.5.0"_qs},
                                  {u"build"_qs, 150},
                                  {u"url"_qs, u"https://downloads.example.com/Quillbrook-1.5.0.dmg"_qs},
                                  {u"sha256"_qs, QString(64, u'a')}}},
                     {u"windows"_qs, QJsonObject{{u"version"_qs, u"1.4.0"_qs}}}}}};
    // QJsonObject keeps its keys sorted, so the text lists them in that order and not in the order
    // written above.
    return QJsonDocument(snapshot).toJson(QJsonDocument::Indented);
}

} // namespace qbk::bench
