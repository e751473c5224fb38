/*
 * Pins the exact JSON bytes that encodeJson gives for creating a signal, pairing a device, acting
 * on a signal and setting a member status. Most checks compare whole byte arrays, so key order,
 * spacing and left-out keys all count. The length tests instead parse the result back with
 * QJsonDocument and compare the decoded text, and the escaping test does both.
 */
#include "model/json_encode.h"
#include "model/member_status.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace qbk;

namespace {

// Sets no kind, yet the pairing bodies expect "kind":"desktop_mac", so that value comes from the
// type or the encoder.
PairDeviceInfo macMini()
{
    PairDeviceInfo info;
    info.name = u"Front Desk Mac"_qs;
    info.model = u"Macmini9,1"_qs;
    info.appVersion = u"1.4.2"_qs;
    info.locale = u"en-US"_qs;
    return info;
}

// times counts units, not QChars: an emoji repeated 201 times gives 201 scalars but 402 UTF-16
// code units.
QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

} // namespace

class TestModelEncode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createSignal_data();
    void createSignal();
    void noteIsCutTo200Scalars();
    void pairingBodies();
    void deviceNameIsCutTo32Scalars();
    void actionAndStatus();
    void stringsAreEscaped();
};

void TestModelEncode::createSignal_data()
{
    QTest::addColumn<CreateSignalRequest>("body");
    QTest::addColumn<QByteArray>("json");

    // With only typeId set, the room, provider and department keys are missing from the JSON,
    // while note is written even when empty.
    CreateSignalRequest bare;
    bare.typeId = u"t1"_qs;
    QTest::newRow("type and empty note") << bare << QByteArray(R"({"typeId":"t1","note":""})");

    CreateSignalRequest one = bare;
    one.roomId = u"r1"_qs;
    one.providerId = u"m1"_qs;
    one.note = u"Crown prep"_qs;
    QTest::newRow("one member") << one
                                << QByteArray(R"({"roomId":"r1","providerId":"m1","typeId":"t1","note":"Crown prep"})");

    CreateSignalRequest two = bare;
    two.roomId = u"r1"_qs;
    two.providerIds = QList<QString>{u"m1"_qs, u"m2"_qs};
    QTest::newRow("two members") << two
                                 << QByteArray(R"({"roomId":"r1","providerIds":["m1","m2"],"typeId":"t1","note":""})");

    CreateSignalRequest department = bare;
    department.toDepartment = u"assistant"_qs;
    QTest::newRow("department") << department << QByteArray(R"({"toDepartment":"assistant","typeId":"t1","note":""})");

    // An assigned empty list differs from an unset one: this gives "providerIds":[], while bare
    // gives no such key.
    CreateSignalRequest emptyList = bare;
    emptyList.providerIds = QList<QString>{};
    QTest::newRow("empty id list is still written")
        << emptyList << QByteArray(R"({"providerIds":[],"typeId":"t1","note":""})");
}

void TestModelEncode::createSignal()
{
    QFETCH(CreateSignalRequest, body);
    QFETCH(QByteArray, json);
    QCOMPARE(encodeJson(body), json);
}

void TestModelEncode::noteIsCutTo200Scalars()
{
    CreateSignalRequest body;
    body.typeId = u"t"_qs;
    // The 201st emoji must go and 200 must stay; a cut at 200 UTF-16 units would leave only 100.
    body.note = repeated(u"😀"_qs, 201); // each a surrogate pair
    const QByteArray json = encodeJson(body);
    const QString note = QJsonDocument::fromJson(json).object().value(u"note").toString();
    QCOMPARE(note, repeated(u"😀"_qs, 200));

    body.note = repeated(u"a"_qs, 200);
    QCOMPARE(QJsonDocument::fromJson(encodeJson(body)).object().value(u"note").toString(), body.note);
}

void TestModelEncode::pairingBodies()
{
    PairRedeemRequest redeem;
    redeem.code = u"ABCD-EFGH"_qs;
    redeem.device = macMini();
    QCOMPARE(encodeJson(redeem),
             QByteArray(R"({"code":"ABCD-EFGH","device":{"kind":"desktop_mac","name":"Front Desk Mac",)"
                        R"("model":"Macmini9,1","appVersion":"1.4.2","locale":"en-US"}})"));

    PairRequestBody request;
    request.device = macMini();
    QCOMPARE(encodeJson(request),
             QByteArray(R"({"device":{"kind":"desktop_mac","name":"Front Desk Mac","model":"Macmini9,1",)"
                        R"("appVersion":"1.4.2","locale":"en-US"}})"));

    PairDeviceInfo noLocale = macMini();
    // An unset locale drops the key altogether, with no null or empty string in its place.
    noLocale.locale.reset();
    QCOMPARE(encodeJson(noLocale),
             QByteArray(R"({"kind":"desktop_mac","name":"Front Desk Mac","model":"Macmini9,1","appVersion":"1.4.2"})"));
}

void TestModelEncode::deviceNameIsCutTo32Scalars()
{
    PairDeviceInfo info = macMini();
    info.name = repeated(u"n"_qs, 33);
    QCOMPARE(QJsonDocument::fromJson(encodeJson(info)).object().value(u"name").toString(), repeated(u"n"_qs, 32));
    info.name = repeated(u"n"_qs, 32);
    QCOMPARE(QJsonDocument::fromJson(encodeJson(info)).object().value(u"name").toString(), info.name);
    // Cut by scalars: a flag of two scalars may be split, a surrogate pair never.
    info.name = repeated(u"x"_qs, 31) + u"🇫🇷"_qs;
    // Before the cut the name has 33 scalars: 31 letters and two regional indicators. The 32nd is
    // the first indicator, kept with both its surrogates.
    QCOMPARE(QJsonDocument::fromJson(encodeJson(info)).object().value(u"name").toString(),
             repeated(u"x"_qs, 31) + u"🇫"_qs);
}

void TestModelEncode::actionAndStatus()
{
    QCOMPARE(encodeJson(SignalActionRequest{u"acknowledge"_qs}), QByteArray(R"({"action":"acknowledge"})"));
    QCOMPARE(encodeJson(SignalActionRequest{u"cancel"_qs}), QByteArray(R"({"action":"cancel"})"));
    QCOMPARE(encodeJson(MemberStatusRequest{rawValue(MemberStatus::dnd)}), QByteArray(R"({"status":"dnd"})"));
}

void TestModelEncode::stringsAreEscaped()
{
    CreateSignalRequest body;
    body.typeId = u"t"_qs;
    body.note = u"say \"hi\"\\ now\n\ttab\x01 é 😀"_qs;
    const QByteArray json = encodeJson(body);
    QCOMPARE(
        json,
        QByteArray("{\"typeId\":\"t\",\"note\":\"say \\\"hi\\\"\\\\ now\\n\\ttab\\u0001 \xc3\xa9 \xf0\x9f\x98\x80\"}"));
    QCOMPARE(QJsonDocument::fromJson(json).object().value(u"note").toString(), body.note);

    // A broken UTF-16 string still gives valid UTF-8 JSON.
    body.note = u"a"_qs + QChar(0xD83D) + u"b"_qs;
    const QByteArray broken = encodeJson(body);
    QJsonParseError error;
    QJsonDocument::fromJson(broken, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // fromUtf8 turns malformed bytes into U+FFFD, which would encode back to different bytes, so
    // an equal round trip shows the output was valid UTF-8.
    QVERIFY(QString::fromUtf8(broken).toUtf8() == broken);
}

QTEST_GUILESS_MAIN(TestModelEncode)
#include "tst_model_encode.moc"
