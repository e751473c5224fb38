/*
 * Pins which timestamp texts parseServerDate accepts and which it refuses, and what
 * formatServerDatePlain writes back. A table of input texts and expected UTC texts feeds one
 * checking slot, and a separate slot formats a parsed time and parses it again. Accepted offsets
 * are converted to UTC, and a refused text yields an empty optional rather than a guessed time.
 */
#include "model/server_date.h"
#include "support/test_main.h"

using namespace qbk;

class TestModelDates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void formatPlain();
};

void TestModelDates::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // expected ISO text in UTC with ms, "" = refused

    QTest::newRow("plain Z") << u"2026-03-01T09:15:30Z"_qs << u"2026-03-01T09:15:30.000Z"_qs;
    QTest::newRow("milliseconds") << u"2026-03-01T09:15:30.250Z"_qs << u"2026-03-01T09:15:30.250Z"_qs;
    QTest::newRow("one fraction digit") << u"2026-03-01T09:15:30.5Z"_qs << u"2026-03-01T09:15:30.500Z"_qs;
    // Precision stops at milliseconds: the digits 456 after .123 are dropped, not refused.
    QTest::newRow("microseconds") << u"2026-03-01T09:15:30.123456Z"_qs << u"2026-03-01T09:15:30.123Z"_qs;
    QTest::newRow("positive offset") << u"2026-03-01T10:15:30+01:00"_qs << u"2026-03-01T09:15:30.000Z"_qs;
    // A negative offset is added to reach UTC: 23:45 plus 5:30 is 29:15, which is 05:15 on the
    // next day, and February 2026 has 28 days, so the date becomes 1 March.
    QTest::newRow("negative offset with fraction")
        << u"2026-02-28T23:45:00.100-05:30"_qs << u"2026-03-01T05:15:00.100Z"_qs;
    QTest::newRow("zero offset") << u"2026-03-01T09:15:30+00:00"_qs << u"2026-03-01T09:15:30.000Z"_qs;
    QTest::newRow("leap day") << u"2024-02-29T00:00:00Z"_qs << u"2024-02-29T00:00:00.000Z"_qs;
    QTest::newRow("lower-case t and z") << u"2026-03-01t09:15:30z"_qs << u"2026-03-01T09:15:30.000Z"_qs;

    QTest::newRow("no zone") << u"2026-03-01T09:15:30"_qs << QString();
    QTest::newRow("no zone with fraction") << u"2026-03-01T09:15:30.250"_qs << QString();
    QTest::newRow("offset without colon") << u"2026-03-01T09:15:30+0100"_qs << QString();
    QTest::newRow("offset hours only") << u"2026-03-01T09:15:30+01"_qs << QString();
    QTest::newRow("date only") << u"2026-03-01"_qs << QString();
    QTest::newRow("space separator") << u"2026-03-01 09:15:30Z"_qs << QString();
    QTest::newRow("no seconds") << u"2026-03-01T09:15Z"_qs << QString();
    QTest::newRow("empty fraction") << u"2026-03-01T09:15:30.Z"_qs << QString();
    QTest::newRow("month 13") << u"2026-13-01T09:15:30Z"_qs << QString();
    QTest::newRow("February 30") << u"2026-02-30T09:15:30Z"_qs << QString();
    QTest::newRow("not a leap year") << u"2026-02-29T00:00:00Z"_qs << QString();
    QTest::newRow("hour 24") << u"2026-03-01T24:00:00Z"_qs << QString();
    QTest::newRow("second 60") << u"2026-03-01T09:15:60Z"_qs << QString();
    QTest::newRow("offset hour 24") << u"2026-03-01T09:15:30+24:00"_qs << QString();
    QTest::newRow("trailing text") << u"2026-03-01T09:15:30Zabc"_qs << QString();
    QTest::newRow("leading space") << u" 2026-03-01T09:15:30Z"_qs << QString();
    QTest::newRow("garbage") << u"yesterday"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
    // Unicode counts these as digits, so a check built on QChar::isDigit would let them through.
    QTest::newRow("non-ASCII digits") << u"٢٠٢٦-03-01T09:15:30Z"_qs << QString();
}

void TestModelDates::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto date = parseServerDate(text);
    if (utc.isEmpty()) {
        QVERIFY(!date);
    } else {
        QVERIFY(date);
        // The spec is checked on its own: the result must be held in UTC, not in the offset the
        // text came with.
        QCOMPARE(date->timeSpec(), Qt::UTC);
        QCOMPARE(date->toString(Qt::ISODateWithMs), utc);
    }
}

void TestModelDates::formatPlain()
{
    // 10:15:30.750 at +01:00 is 09:15:30.750 in UTC; the plain form cuts the fraction, where
    // rounding would give second 31. Parsing it back therefore matches only to the whole second.
    const QDateTime t = *parseServerDate(u"2026-03-01T10:15:30.750+01:00"_qs);
    QCOMPARE(formatServerDatePlain(t), u"2026-03-01T09:15:30Z"_qs);
    QCOMPARE(parseServerDate(formatServerDatePlain(t))->toSecsSinceEpoch(), t.toSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(TestModelDates)
#include "tst_model_dates.moc"
