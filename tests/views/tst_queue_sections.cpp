// The queue sections against a store on the loopback office service: what
// each lists and offers, its placeholder, the rows kept across live updates,
// and the tab toggle.
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/queue_sections.h"
#include "views/small_controls.h"
#include "views/ticker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QSignalSpy>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(qbk::SignalTab)

using namespace qbk;
using namespace qbk::test;

namespace {
QJsonObject signalAt(const QString &id, const QString &room, const QString &type, const QString &createdAt,
                     const QJsonObject &extra = {})
{
    QJsonObject o = signalJson(id, "waiting", {{"roomId", room}, {"typeId", type}, {"createdAt", createdAt}});
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Five active signals, each addressed; in the office's queue: s-a, s-c
// (seated), s-d (assist), s-b, s-e (ready). Room-1 sent s-b and s-e; doc-1
// is asked for s-a (room 2) and s-b (room 1).
QJsonObject busyOffice(const QJsonObject &device = {})
{
    QJsonObject snapshot = withDeviceFields(viewOffice(), device);
    snapshot.insert(
        "signals",
        QJsonArray{signalAt("s-a", "room-2", "type-seated", "2026-01-05T08:50:00Z", {{"providerId", "doc-1"}}),
                   signalAt("s-b", "room-1", "type-ready", "2026-01-05T08:51:00Z",
                            {{"providerId", "doc-1"}, {"note", "Bring <b>gloves</b> & mask"}}),
                   signalAt("s-c", "room-2", "type-seated", "2026-01-05T08:52:00Z", {{"providerId", "doc-2"}}),
                   signalAt("s-d", "room-2", "type-assist", "2026-01-05T08:53:00Z",
                            {{"providerIds", QJsonArray{"asst-1", "asst-2"}}}),
                   signalAt("s-e", "room-1", "type-ready", "2026-01-05T08:54:00Z", {{"providerId", "asst-1"}})});
    return snapshot;
}

QStringList ids(const QList<QueueRow *> &rows)
{
    QStringList out;
    for (QueueRow *r : rows)
        out.append(r->fields().signal.id);
    return out;
}

QStringList buttonNames(QueueRow *row)
{
    QStringList out;
    for (PlainButton *b : row->buttons())
        out.append(b->objectName());
    return out;
}
} // namespace

class TestQueueSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void receivedWithoutActingMember();
    void receivedRowsAndActions();
    void receivedOfOneRoom();
    void sentRowsNumberedInTheOfficeQueue();
    void sentEmpty();
    void liveUpdateKeepsTheOtherRows();
    void moveInTheModelMovesTheSameRow();
    void acknowledgeThroughTheRow();
    void burstLeavesUnchangedRowsLaidOut();
    void tabToggle_data();
    void tabToggle();
    void tabPressesReachTheOwner();
    void pressedTabEasesIn_data();
    void pressedTabEasesIn();

private:
    ManualClock m_clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)};
};

void TestQueueSections::initTestCase()
{
    Appearance::shared().setOverride(ColorScheme::light);
    Clock::setShared(&m_clock);
}

void TestQueueSections::cleanupTestCase()
{
    m_clock.advance(std::chrono::milliseconds(2000)); // lets the ticker's last loop end
    Clock::setShared(nullptr);
}

void TestQueueSections::receivedWithoutActingMember()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, busyOffice());
    PersonalQueueSection section(&store, true, std::nullopt);
    QVERIFY(section.isEmptyShown());
    QCOMPARE(section.emptyLabel()->title(), QStringLiteral("No one is waiting for you."));
    QCOMPARE(section.emptyLabel()->subtitle(), std::nullopt);
    QCOMPARE(section.emptyLabel()->symbol(), QStringLiteral("tray"));
    QVERIFY(section.rows().isEmpty());
    QCOMPARE(section.findChild<SectionHeader *>()->text(), QStringLiteral("YOUR SIGNALS"));
    PersonalQueueSection bare(&store, false, std::nullopt);
    QVERIFY(!bare.findChild<SectionHeader *>());
}

void TestQueueSections::receivedRowsAndActions()
{
    StoreFixture f;
    AppStore &store
        = startViewStore(f, busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}}), DeviceRole::member);
    PersonalQueueSection section(&store, true, std::nullopt);
    QVERIFY(!section.isEmptyShown());
    QCOMPARE(ids(section.rows()), (QStringList{"s-a", "s-b"}));
    QueueRow *row = section.rowFor("s-b");
    QCOMPARE(buttonNames(row), (QStringList{"onMyWay", "done"}));
    QCOMPARE(row->buttons().at(1)->toolTip(), QStringLiteral("Done"));
    QCOMPARE(row->fields().position, std::nullopt);
    QVERIFY(!row->fields().showTarget);
    QCOMPARE(row->roomText(), QStringLiteral("Room 1"));
    QCOMPARE(row->fields().signal.note, std::optional<QString>("Bring <b>gloves</b> & mask"));
}

void TestQueueSections::receivedOfOneRoom()
{
    StoreFixture f;
    AppStore &store
        = startViewStore(f, busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}}), DeviceRole::member);
    PersonalQueueSection room1(&store, false, QStringLiteral("room-1"));
    QCOMPARE(ids(room1.rows()), QStringList{"s-b"});
    // Nothing for doc-1 from this room, although other rooms have signals.
    PersonalQueueSection old(&store, false, QStringLiteral("room-old"));
    QVERIFY(old.isEmptyShown());
}

void TestQueueSections::sentRowsNumberedInTheOfficeQueue()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, busyOffice());
    SentQueueSection section(&store, std::nullopt);
    QCOMPARE(ids(section.rows()), (QStringList{"s-b", "s-e"}));
    QCOMPARE(section.rowFor("s-b")->fields().position, std::optional<qint64>(4));
    QCOMPARE(section.rowFor("s-e")->fields().position, std::optional<qint64>(5));
    QueueRow *row = section.rowFor("s-e");
    QCOMPARE(buttonNames(row), (QStringList{"done", "cancel"}));
    QCOMPARE(row->buttons().at(0)->toolTip(), QStringLiteral("Mark completed"));
    QVERIFY(row->fields().showTarget);
}

void TestQueueSections::sentEmpty()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    SentQueueSection section(&store, std::nullopt);
    QVERIFY(section.isEmptyShown());
    QCOMPARE(section.emptyLabel()->title(), QStringLiteral("Nothing sent yet."));
    QCOMPARE(section.emptyLabel()->subtitle(), std::optional<QString>("Tap + to send a signal."));
    QCOMPARE(section.emptyLabel()->symbol(), QStringLiteral("paperplane"));
}

void TestQueueSections::liveUpdateKeepsTheOtherRows()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, busyOffice());
    SentQueueSection section(&store, std::nullopt);
    section.resize(380, 600);
    section.show();
    QueueRow *b = section.rowFor("s-b");
    QueueRow *e = section.rowFor("s-e");
    WaitTimerText *timerE = e->waitTimer();
    QPointer<QueueRow> bGuard(b);

    // s-b is acknowledged: its row changes in place, s-e's is untouched.
    QJsonObject acked = signalAt("s-b", "room-1", "type-ready", "2026-01-05T08:51:00Z", {{"providerId", "doc-1"}});
    acked.insert("status", "acknowledged");
    acked.insert("acknowledgedBy", "doc-1");
    f.broadcast("signal.updated", acked);
    QTRY_COMPARE_WITH_TIMEOUT(section.rowFor("s-b")->fields().signal.status, QStringLiteral("acknowledged"), 10000);
    QCOMPARE(section.rowFor("s-b"), b);
    QCOMPARE(section.rowFor("s-e"), e);
    QCOMPARE(e->waitTimer(), timerE);

    // A new signal from this room comes in: both rows stay.
    f.broadcast("signal.created",
                signalAt("s-f", "room-1", "type-seated", "2026-01-05T08:58:00Z", {{"providerId", "doc-2"}}));
    QTRY_COMPARE_WITH_TIMEOUT(ids(section.rows()), (QStringList{"s-f", "s-b", "s-e"}), 10000);
    QCOMPARE(section.rowFor("s-b"), b);
    QCOMPARE(section.rowFor("s-e"), e);
    // The new signal moves the others down the office's queue.
    QCOMPARE(section.rowFor("s-e")->fields().position, std::optional<qint64>(6));

    // s-b is done: only its row leaves.
    QJsonObject done = acked;
    done.insert("status", "done");
    f.broadcast("signal.updated", done);
    QTRY_COMPARE_WITH_TIMEOUT(ids(section.rows()), (QStringList{"s-f", "s-e"}), 10000);
    QCOMPARE(section.rowFor("s-e"), e);
    QTRY_VERIFY(!bGuard);
}

void TestQueueSections::moveInTheModelMovesTheSameRow()
{
    StoreFixture f;
    AppStore &store
        = startViewStore(f, busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}}), DeviceRole::member);
    PersonalQueueSection section(&store, false, std::nullopt);
    section.resize(380, 600);
    section.show();
    f.broadcast("signal.created",
                signalAt("s-g", "room-2", "type-assist", "2026-01-05T08:55:00Z", {{"providerId", "doc-1"}}));
    QTRY_COMPARE_WITH_TIMEOUT(ids(section.rows()), (QStringList{"s-a", "s-g", "s-b"}), 10000);
    QueueRow *a = section.rowFor("s-a");
    QueueRow *g = section.rowFor("s-g");
    QueueRow *b = section.rowFor("s-b");
    // A row that is touched may get new buttons or lay itself out again.
    QCoreApplication::processEvents();
    const QList<PlainButton *> buttonsOfA = a->buttons();
    const QList<PlainButton *> buttonsOfG = g->buttons();
    const int passesA = a->layoutPasses();
    const int passesG = g->layoutPasses();
    int moves = 0;
    connect(section.model(), &QAbstractItemModel::rowsMoved, this, [&] { ++moves; });

    // s-b becomes a seated signal: it moves ahead of the assist signal.
    f.broadcast("signal.updated",
                signalAt("s-b", "room-1", "type-seated", "2026-01-05T08:51:00Z", {{"providerId", "doc-1"}}));
    QTRY_COMPARE_WITH_TIMEOUT(ids(section.rows()), (QStringList{"s-a", "s-b", "s-g"}), 10000);
    QCOMPARE(moves, 1);
    // The same widget object moved, in the list and in its layout.
    QCOMPARE(section.rowFor("s-b"), b);
    QCOMPARE(section.rows(), (QList<QueueRow *>{a, b, g}));
    QCOMPARE(b->fields().type->id, QStringLiteral("type-seated"));
    // Shown in that order, and so ordered among the list's children.
    QVERIFY(a->geometry().bottom() < b->geometry().top());
    QVERIFY(b->geometry().bottom() < g->geometry().top());
    QCOMPARE(section.list()->findChildren<QueueRow *>(Qt::FindDirectChildrenOnly), (QList<QueueRow *>{a, b, g}));
    // The rows whose signal did not change were not touched.
    QCOMPARE(section.rowFor("s-a"), a);
    QCOMPARE(section.rowFor("s-g"), g);
    QCOMPARE(a->buttons(), buttonsOfA);
    QCOMPARE(g->buttons(), buttonsOfG);
    QCoreApplication::processEvents();
    QCOMPARE(a->layoutPasses(), passesA);
    QCOMPARE(g->layoutPasses(), passesG);
}

void TestQueueSections::acknowledgeThroughTheRow()
{
    StoreFixture f;
    AppStore &store
        = startViewStore(f, busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}}), DeviceRole::member);
    PersonalQueueSection section(&store, false, std::nullopt);
    section.resize(380, 600);
    section.show();
    QueueRow *row = section.rowFor("s-b");
    QueueRow *other = section.rowFor("s-a");
    row->buttons().at(0)->click(); // "On my way"
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("PATCH", "signals/s-b") == 1; }, 10000));
    QCOMPARE(QJsonDocument::fromJson(f.requestsFor("PATCH", "signals/s-b").first().body).object().value("action"),
             QJsonValue("acknowledge"));
    QTRY_COMPARE_WITH_TIMEOUT(section.rowFor("s-b")->fields().signal.status, QStringLiteral("acknowledged"), 10000);
    QCOMPARE(section.rowFor("s-b"), row);
    QCOMPARE(section.rowFor("s-a"), other);
    QCOMPARE(buttonNames(row), QStringList{"done"});
}

void TestQueueSections::burstLeavesUnchangedRowsLaidOut()
{
    StoreFixture f;
    AppStore &store
        = startViewStore(f, busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}}), DeviceRole::member);
    // In a scroll area, as the screens show it, tall enough to show every
    // row of the burst; the scroll bar always there keeps the rows' width.
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *section = new PersonalQueueSection(&store, false, std::nullopt);
    scroll.setWidget(section);
    scroll.resize(400, 1800);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    QCoreApplication::processEvents();
    QueueRow *a = section->rowFor("s-a");
    QueueRow *b = section->rowFor("s-b");
    const int passesA = a->layoutPasses();
    const int passesB = b->layoutPasses();

    // Ten new signals for doc-1 at once, each after s-b in the queue.
    for (int i = 0; i < 10; ++i)
        f.broadcast("signal.created",
                    signalAt(QStringLiteral("s-new-%1").arg(i), "room-2", "type-ready",
                             QStringLiteral("2026-01-05T08:59:%1Z").arg(i, 2, 10, QLatin1Char('0')),
                             {{"providerId", "doc-1"}, {"note", QStringLiteral("Chart %1 on the desk").arg(i)}}));
    QTRY_COMPARE_WITH_TIMEOUT(section->rowCount(), 12, 10000);
    QCOMPARE(section->rows().size(), 12);
    QCoreApplication::processEvents();
    QCOMPARE(ids(section->rows()).mid(0, 2), (QStringList{"s-a", "s-b"}));
    QCOMPARE(section->rowFor("s-a"), a);
    QCOMPARE(a->layoutPasses(), passesA);
    QCOMPARE(b->layoutPasses(), passesB);
    // Each new row was laid out for the widths it was asked about, not
    // again for every later signal of the burst.
    QCOMPARE(section->rowFor("s-new-0")->layoutPasses(), section->rowFor("s-new-9")->layoutPasses());
}

void TestQueueSections::tabToggle_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<std::optional<QString>>("badge");
    QTest::newRow("zero") << qint64(0) << std::optional<QString>();
    QTest::newRow("negative") << qint64(-2) << std::optional<QString>();
    QTest::newRow("one") << qint64(1) << std::optional<QString>("1");
    QTest::newRow("many") << qint64(42) << std::optional<QString>("42");
}

void TestQueueSections::tabToggle()
{
    QFETCH(qint64, count);
    QFETCH(std::optional<QString>, badge);
    QCOMPARE(QueueTabToggle::badgeText(count), badge);
    QueueTabToggle toggle(SignalTab::received, count, 0);
    const QString name = toggle.tabs().at(0)->accessibleName();
    QCOMPARE(name, badge ? QStringLiteral("Received ") + *badge : QStringLiteral("Received"));
}

void TestQueueSections::tabPressesReachTheOwner()
{
    QueueTabToggle toggle(SignalTab::received, 3, 1);
    QSignalSpy pressed(&toggle, &QueueTabToggle::tabPressed);
    QVERIFY(toggle.tabs().at(0)->isChecked());
    toggle.tabs().at(1)->click();
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(pressed.at(0).at(0).value<SignalTab>(), SignalTab::sent);
    // The owner decides: until it hands the choice back, nothing changes.
    QVERIFY(toggle.tabs().at(0)->isChecked());
    toggle.setTab(SignalTab::sent);
    QVERIFY(toggle.tabs().at(1)->isChecked());
    QVERIFY(!toggle.tabs().at(0)->isChecked());
    // Pressing the selected tab sets the same value again.
    toggle.tabs().at(1)->click();
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(1).at(0).value<SignalTab>(), SignalTab::sent);
}

void TestQueueSections::pressedTabEasesIn_data()
{
    QTest::addColumn<int>("at"); // ms since the press
    QTest::addColumn<double>("sent"); // how selected "Sent" looks
    // Ease in and out over 0.12 s: slow at both ends, half way at half time.
    QTest::newRow("at the press") << 0 << 0.0;
    QTest::newRow("a sixth in, still slow") << 20 << 0.05;
    QTest::newRow("half way") << 60 << 0.5;
    QTest::newRow("five sixths in, slowing") << 100 << 0.95;
    QTest::newRow("done") << 120 << 1.0;
    QTest::newRow("and stays") << 500 << 1.0;
}

void TestQueueSections::pressedTabEasesIn()
{
    QFETCH(int, at);
    QFETCH(double, sent);
    Clock::setShared(&m_clock); // the earlier tests' stores had their own
    QueueTabToggle toggle(SignalTab::received, 3, 1);
    // The owner hands the choice back at once, as the role views do.
    connect(&toggle, &QueueTabToggle::tabPressed, &toggle, &QueueTabToggle::setTab);
    toggle.show();
    toggle.tabs().at(1)->click();
    QCOMPARE(toggle.tab(), SignalTab::sent);
    m_clock.advance(std::chrono::milliseconds(at));
    QVERIFY2(std::abs(toggle.selectionShown(SignalTab::sent) - sent) < 0.03,
             qPrintable(QString::number(toggle.selectionShown(SignalTab::sent))));
    QVERIFY(std::abs(toggle.selectionShown(SignalTab::received) - (1 - sent)) < 0.03);
    // A tab set by the program (a screen reset) shows at once.
    toggle.setTab(SignalTab::received);
    QCOMPARE(toggle.selectionShown(SignalTab::received), 1.0);
    QCOMPARE(toggle.selectionShown(SignalTab::sent), 0.0);
    // A switch cut short that way takes no more ticks.
    m_clock.advance(std::chrono::milliseconds(20));
    for (PlainButton *tab : toggle.tabs())
        QVERIFY(!Ticker::animation().isSubscribed(tab));
}

QTEST_MAIN(TestQueueSections)
#include "tst_queue_sections.moc"
