/*
 * Pins down the JSON document that carries a crash report: the exact bytes encodeCrashReport()
 * writes, and which documents validatedPayload() accepts for a given record id. The validation
 * rows start from the fixture's document, change one member through edited(), encode it again and
 * compare the verdict with the row's. The other tests cover the texts that go into such a
 * document: ids, app and system versions, and times in whole seconds.
 */
#include "crash/crash_fixture.h"
#include "crash/crash_payload.h"
#include "platform/bundle_info.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace qbk;

namespace {

QJsonObject validDocument() { return QJsonDocument::fromJson(*test::fixtureCrash().wireData).object(); }

// Sets (or, for an undefined value, removes) the member at "a" or "a/b".
QJsonObject edited(QJsonObject doc, const QString &path, const QJsonValue &value)
{
    // A path has at most one slash; a part after a second one would be ignored.
    const QStringList parts = path.split(QLatin1Char('/'));
    auto put = [&value](QJsonObject &o, const QString &key) {
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
    };
    if (parts.size() == 1) {
        put(doc, parts[0]);
    } else {
        // toObject() gives a copy, so the changed inner object has to be written back into doc,
        // itself a copy of the caller's document.
        QJsonObject inner = doc.value(parts[0]).toObject();
        put(inner, parts[1]);
        doc.insert(parts[0], inner);
    }
    return doc;
}

} // namespace

class TestCrashPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wireFormByteForByte();
    void uptimeLeftOutWhenAbsent();
    void validation_data();
    void validation();
    void unreadableDocuments();
    void canonicalIds_data();
    void canonicalIds();
    void versionTexts();
    void isoTexts();
};

void TestCrashPayload::wireFormByteForByte()
{
    CrashReportPayload p;
    p.id = test::kCrashId;
    p.at = "2026-12-17T14:16:31Z";
    p.kind = "crash";
    p.consent = "once";
    // The order is platform, version, channel, and in context below screen, uptime, paired, low
    // memory, so true is paired and false is low memory. The expected bytes sort the keys by name
    // instead, at both levels.
    p.app = {"macos", "1.4.2 (142)", "release"};
    p.system = {"Linux 6.1.0", "ThinkPad X1 Carbon/Gen 9", "de_DE"};
    // Holds characters that JSON encoders treat differently: ä stays as the UTF-8 bytes c3 a4,
    // while the quote, tab and backslash are escaped. The stack adds line breaks and a slash,
    // which is written as \/.
    p.reason = QStringLiteral("std::runtime_error: Zähler \"leer\"\tC:\\x");
    p.stack = "0 a.out 0x1 main\n1 libc.so.6/start\n";
    p.context = {"queue", 1800250, true, false};
    const QByteArray expected
        = "{\"app\":{\"channel\":\"release\",\"platform\":\"macos\",\"version\":\"1.4.2 (142)\"},"
          "\"at\":\"2026-12-17T14:16:31Z\",\"consent\":\"once\","
          "\"context\":{\"lowMemory\":false,\"paired\":true,\"screen\":\"queue\",\"uptimeMs\":1800250},"
          "\"id\":\"3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c\",\"kind\":\"crash\","
          "\"reason\":\"std::runtime_error: Z\xc3\xa4hler \\\"leer\\\"\\tC:\\\\x\","
          "\"stack\":\"0 a.out 0x1 main\\n1 libc.so.6\\/start\\n\","
          "\"system\":{\"locale\":\"de_DE\",\"model\":\"ThinkPad X1 Carbon\\/Gen 9\",\"os\":\"Linux 6.1.0\"}}";
    QCOMPARE(encodeCrashReport(p), expected);
    QVERIFY(CrashStore::validatedPayload(expected, test::kCrashId).has_value());
    QCOMPARE(*CrashStore::validatedPayload(expected, test::kCrashId), p);
}

void TestCrashPayload::uptimeLeftOutWhenAbsent()
{
    CrashReportPayload p = test::payloadFor(test::fixtureCrash());
    p.context.uptimeMs.reset();
    const QByteArray bytes = encodeCrashReport(p);
    // Keys are sorted, so uptimeMs would follow screen; the closing brace right after screen shows
    // that the key is left out, not written as null.
    QVERIFY(bytes.contains("\"screen\":\"queue\"}"));
    QVERIFY(!bytes.contains("uptimeMs"));
    // The encoder takes a payload without an uptime but the validator does not, so having been
    // encoded does not make a document valid.
    QVERIFY(!CrashStore::validatedPayload(bytes, test::kCrashId));
}

void TestCrashPayload::validation_data()
{
    // path and value are the edit, id is the record id handed to the validator, and valid is the
    // expected verdict.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");

    const QString id = test::kCrashId;
    const QJsonValue none = QJsonValue::Undefined;
    QTest::newRow("as written") << "kind" << QJsonValue("crash") << id << true;
    // Key sets, at every level.
    QTest::newRow("extra top-level key") << "extra" << QJsonValue(1) << id << false;
    QTest::newRow("missing stack") << "stack" << none << id << false;
    QTest::newRow("extra app key") << "app/build" << QJsonValue("1") << id << false;
    QTest::newRow("missing system locale") << "system/locale" << none << id << false;
    QTest::newRow("missing uptimeMs") << "context/uptimeMs" << none << id << false;
    QTest::newRow("extra context key") << "context/battery" << QJsonValue(true) << id << false;
    // Types.
    QTest::newRow("reason a number") << "reason" << QJsonValue(3) << id << false;
    QTest::newRow("paired a string") << "context/paired" << QJsonValue("true") << id << false;
    QTest::newRow("uptime a fraction") << "context/uptimeMs" << QJsonValue(1.5) << id << false;
    QTest::newRow("app an array") << "app" << QJsonValue(QJsonArray{}) << id << false;
    // Values.
    QTest::newRow("another id than the record's") << "kind" << QJsonValue("crash") << test::crashId(7) << false;
    QTest::newRow("consent always") << "consent" << QJsonValue("always") << id << false;
    QTest::newRow("platform linux") << "app/platform" << QJsonValue("linux") << id << false;
    // In the rows that edit the id, the record's id changes along with it, so the verdict depends
    // on the form of the id and not on a mismatch.
    QTest::newRow("id upper case, record's the same") << "id" << QJsonValue(id.toUpper()) << id.toUpper() << true;
    // The version is the first digit of the third group and must be 4; the variant is the first
    // digit of the fourth and must be 8, 9, a or b. This row has version 1, the next has variant
    // c.
    QTest::newRow("id version 1") << "id" << QJsonValue("3f2a9c1e-7b4d-1e8a-9c2b-5d6e7f8a9b0c")
                                  << "3f2a9c1e-7b4d-1e8a-9c2b-5d6e7f8a9b0c" << false;
    QTest::newRow("id variant c") << "id" << QJsonValue("3f2a9c1e-7b4d-4e8a-cc2b-5d6e7f8a9b0c")
                                  << "3f2a9c1e-7b4d-4e8a-cc2b-5d6e7f8a9b0c" << false;
    QTest::newRow("kind hang") << "kind" << QJsonValue("hang") << id << true;
    QTest::newRow("kind fatal") << "kind" << QJsonValue("fatal") << id << true;
    QTest::newRow("kind other") << "kind" << QJsonValue("oops") << id << false;
    QTest::newRow("screen line") << "context/screen" << QJsonValue("line") << id << true;
    QTest::newRow("screen onboarding") << "context/screen" << QJsonValue("onboarding") << id << true;
    QTest::newRow("screen other") << "context/screen" << QJsonValue("other") << id << true;
    QTest::newRow("screen outside the set") << "context/screen" << QJsonValue("home") << id << false;
    QTest::newRow("uptime negative") << "context/uptimeMs" << QJsonValue(-1) << id << false;
    QTest::newRow("uptime null") << "context/uptimeMs" << QJsonValue(QJsonValue::Null) << id << false;
    QTest::newRow("uptime zero") << "context/uptimeMs" << QJsonValue(0) << id << true;
    QTest::newRow("channel beta") << "app/channel" << QJsonValue("beta") << id << true;
    QTest::newRow("channel dev") << "app/channel" << QJsonValue("dev") << id << false;
    QTest::newRow("at with fraction") << "at" << QJsonValue("2026-01-05T08:30:15.250Z") << id << false;
    QTest::newRow("at without zone") << "at" << QJsonValue("2026-01-05T08:30:15") << id << false;
    // Well formed, but February has no 30th day, so the date itself is checked too.
    QTest::newRow("at not a date") << "at" << QJsonValue("2026-02-30T08:30:15Z") << id << false;
    // Lengths in scalars.
    const QString smile = QStringLiteral("\U0001F600");
    // The face is one scalar but two UTF-16 units, so this text has a QString length of 600 and
    // still fits the limit of 300. Counting units would refuse it from 151 faces on.
    QTest::newRow("reason 300") << "reason" << QJsonValue(smile.repeated(300)) << id << true;
    QTest::newRow("reason 301") << "reason" << QJsonValue(smile.repeated(301)) << id << false;
    QTest::newRow("reason empty") << "reason" << QJsonValue("") << id << false;
    // Unlike reason, version and model, the stack may be empty.
    QTest::newRow("stack empty") << "stack" << QJsonValue("") << id << true;
    QTest::newRow("stack 8000") << "stack" << QJsonValue(QString(8000, u's')) << id << true;
    QTest::newRow("stack 8001") << "stack" << QJsonValue(QString(8001, u's')) << id << false;
    QTest::newRow("version empty") << "app/version" << QJsonValue("") << id << false;
    QTest::newRow("version 41") << "app/version" << QJsonValue(QString(41, u'9')) << id << false;
    QTest::newRow("os 81") << "system/os" << QJsonValue(QString(81, u'o')) << id << false;
    QTest::newRow("model empty") << "system/model" << QJsonValue("") << id << false;
    QTest::newRow("model 80") << "system/model" << QJsonValue(QString(80, u'm')) << id << true;
    // Half a surrogate pair is no scalar and is refused, while the full pair in the next row
    // passes.
    QTest::newRow("lone surrogate in os") << "system/os" << QJsonValue(QString(QChar(0xd800)) + "6.1.0") << id << false;
    QTest::newRow("surrogate pair in model")
        << "system/model" << QJsonValue(QStringLiteral("PC \U0001F600")) << id << true;
    QTest::newRow("locale 41") << "system/locale" << QJsonValue(QString(41, u'l')) << id << false;
}

void TestCrashPayload::validation()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, id);
    QFETCH(bool, valid);
    // The document is built afresh for the row, so it differs from the valid one in the row's
    // member at most.
    const QByteArray bytes = QJsonDocument(edited(validDocument(), path, value)).toJson(QJsonDocument::Compact);
    QCOMPARE(CrashStore::validatedPayload(bytes, id).has_value(), valid);
}

void TestCrashPayload::unreadableDocuments()
{
    QVERIFY(!CrashStore::validatedPayload(std::nullopt, test::kCrashId));
    QVERIFY(!CrashStore::validatedPayload(QByteArray("{"), test::kCrashId));
    QVERIFY(!CrashStore::validatedPayload(QByteArray("[]"), test::kCrashId));
    QVERIFY(!CrashStore::validatedPayload(QByteArray("\"text\""), test::kCrashId));
    QVERIFY(!CrashStore::validatedPayload(QByteArray(), test::kCrashId));
    QVERIFY(CrashStore::validatedPayload(test::fixtureCrash().wireData, test::kCrashId));
}

void TestCrashPayload::canonicalIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("canonical");
    QTest::newRow("lower case") << "3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c" << true;
    QTest::newRow("upper case") << "3F2A9C1E-7B4D-4E8A-AC2B-5D6E7F8A9B0C" << true;
    QTest::newRow("variant 8") << "3f2a9c1e-7b4d-4e8a-8c2b-5d6e7f8a9b0c" << true;
    QTest::newRow("variant b") << "3f2a9c1e-7b4d-4e8a-bc2b-5d6e7f8a9b0c" << true;
    QTest::newRow("variant 7") << "3f2a9c1e-7b4d-4e8a-7c2b-5d6e7f8a9b0c" << false;
    QTest::newRow("version 5") << "3f2a9c1e-7b4d-5e8a-9c2b-5d6e7f8a9b0c" << false;
    QTest::newRow("braces") << "{3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0c}" << false;
    QTest::newRow("no dashes") << "3f2a9c1e7b4d4e8a9c2b5d6e7f8a9b0c" << false;
    QTest::newRow("not hex") << "3f2a9c1e-7b4d-4e8a-9c2b-5d6e7f8a9b0g" << false;
    // The length is still 36, with 32 digits and 4 dashes, but the first dash comes one place
    // early: the places of the dashes count, not just their number.
    QTest::newRow("dash moved") << "3f2a9c1-e7b4d-4e8a-9c2b-5d6e7f8a9b0c" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCrashPayload::canonicalIds()
{
    QFETCH(QString, id);
    QFETCH(bool, canonical);
    QCOMPARE(CrashStore::isCanonicalCrashId(id), canonical);
}

void TestCrashPayload::versionTexts()
{
    QCOMPARE(crashAppVersionText(BundleInfo({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "142"}})),
             "1.4.2 (142)");
    // A value the bundle lacks shows as a question mark, and the brackets stay.
    QCOMPARE(crashAppVersionText(BundleInfo({{"CFBundleShortVersionString", "1.4.2"}})), "1.4.2 (?)");
    QCOMPARE(crashAppVersionText(BundleInfo()), "? (?)");

    // The text keeps three numbers: what follows the third is cut, a lacking third is filled with
    // 0, as 5.10 becomes 5.10.0, and a release without numbers gives 0.0.0.
    QCOMPARE(crashOsVersionTextFrom("Linux", "6.1.0-18-amd64"), "Linux 6.1.0");
    QCOMPARE(crashOsVersionTextFrom("Linux", "5.10"), "Linux 5.10.0");
    QCOMPARE(crashOsVersionTextFrom("Linux", "weird"), "Linux 0.0.0");
    QCOMPARE(crashOsVersionTextFrom("", ""), "Linux 0.0.0");
    // The result depends on the running system, so only its form can be checked: one word, a space
    // and three numbers.
    QVERIFY(crashOsVersionText().contains(QRegularExpression("^\\S+ \\d+\\.\\d+\\.\\d+$")));
}

void TestCrashPayload::isoTexts()
{
    // The 999 milliseconds are cut, not rounded, or the text would end in 32Z.
    const QDateTime at(QDate(2026, 12, 17), QTime(14, 16, 31, 999), QTimeZone::utc());
    QCOMPARE(CrashStore::isoText(at), "2026-12-17T14:16:31Z");
    // An hour east the same instant reads 15:16:31, but the text is converted back to UTC.
    QCOMPARE(CrashStore::isoText(at.toTimeZone(QTimeZone(3600))), "2026-12-17T14:16:31Z");
    QCOMPARE(CrashStore::parseIso("2026-12-17T14:16:31Z"),
             QDateTime(QDate(2026, 12, 17), QTime(14, 16, 31), QTimeZone::utc()));
    QCOMPARE(CrashStore::parseIso("2026-12-17T15:16:31+01:00"),
             QDateTime(QDate(2026, 12, 17), QTime(14, 16, 31), QTimeZone::utc()));
    QVERIFY(!CrashStore::parseIso("2026-12-17T14:16:31.5Z"));
    QVERIFY(!CrashStore::parseIso("2026-12-17T24:16:31Z"));
}

QTEST_GUILESS_MAIN(TestCrashPayload)
#include "tst_crash_payload.moc"
