// The stored table of notifications: what the writer puts together from
// entries it encoded one at a time is the document a whole encoding gives,
// and reads back as the table it was.
#include "platform/notification_table.h"
#include "support/test_main.h"

#include <QJsonDocument>

using namespace qbk;

namespace {

// The bus id goes into the identifier, so entry 3 becomes "quillbrook.signal.3" and no two entries
// of a table are alike. The text goes into title, body and userInfo, so a character that needs
// escaping passes through each of them.
NotificationTable::Entry entry(quint32 busId, const QString &text)
{
    NotificationTable::Entry e;
    e.busId = busId;
    e.request.identifier = QStringLiteral("quillbrook.signal.") + QString::number(busId);
    e.request.content.title = text;
    e.request.content.body = text + QStringLiteral(" body");
    e.request.content.categoryIdentifier = QStringLiteral("READY_SIGNAL");
    e.request.content.threadIdentifier = QStringLiteral("room-1");
    e.request.content.userInfo = {{QStringLiteral("signalId"), text}};
    return e;
}

} // namespace

class TestNotificationTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entriesEncodedApartMakeTheDocument_data();
    void entriesEncodedApartMakeTheDocument();
};

void TestNotificationTable::entriesEncodedApartMakeTheDocument_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QStringLiteral("bus-1") << QString() << 0;
    QTest::newRow("one") << QStringLiteral("bus-1") << QStringLiteral("Room 1 \u00B7 Ready") << 1;
    QTest::newRow("quotes, escapes, controls")
        << QStringLiteral("b\"u\\s\n") << QStringLiteral("\"</p>\\\t\u0001\u00e9\U0001F9B7") << 3;
    // Seven more than the table may hold: entries 1 to 7 must be gone after the round trip, and
    // entry 8 is the first one kept.
    QTest::newRow("past the limit: the newest") << QStringLiteral("bus-1") << QStringLiteral("x")
                                                << int(kNotificationTableLimit) + 7;
}

void TestNotificationTable::entriesEncodedApartMakeTheDocument()
{
    QFETCH(QString, bus);
    QFETCH(QString, text);
    QFETCH(int, count);
    NotificationTable table;
    table.bus = bus;
    // The owner carries the row's text too, so the table's own strings meet the same escapes as
    // its entries.
    table.owner = QStringLiteral(":1.") + text;
    for (int i = 1; i <= count; ++i)
        table.entries.append(entry(quint32(i), text));
    const QByteArray bytes = encodeNotificationTable(table);
    // Exactly what QJsonDocument writes for the document it reads.
    QCOMPARE(bytes, QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact));
    NotificationTable kept = table;
    // The expected table is the tail of the input. With seven entries too many this is mid(7);
    // with fewer than the limit the difference is negative and the start is held at 0, which keeps
    // them all.
    kept.entries = table.entries.mid(std::max<qsizetype>(0, count - kNotificationTableLimit));
    QCOMPARE(decodeNotificationTable(bytes), std::optional<NotificationTable>(kept));
}

QTEST_GUILESS_MAIN(TestNotificationTable)
#include "tst_notification_table.moc"
