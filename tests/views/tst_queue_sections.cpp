// The queue sections against a store on the loopback office service: what
// each lists and offers, its placeholder, the rows kept across live updates,
// and the tab toggle.
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/layout_now.h"
#include "views/queue_sections.h"
#include "views/role_view_parts.h"
#include "views/small_controls.h"
#include "views/ticker.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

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

// Waiting signals for a queue without a store: every third with a note,
// every seventh with one of two lines.
QList<Signal> manySignals(int count)
{
    QList<Signal> out;
    for (int i = 0; i < count; ++i) {
        Signal s;
        s.id = QStringLiteral("q-%1").arg(i);
        s.roomId = QStringLiteral("room-1");
        s.typeId = QStringLiteral("type-ready");
        s.status = QStringLiteral("waiting");
        s.createdAt = QStringLiteral("2026-01-05T08:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        if (i % 3 == 0)
            s.note = QStringLiteral("Chart %1 on the desk").arg(i);
        if (i % 7 == 0)
            s.note = QStringLiteral("A longer note for row %1, which runs past the width of the row and on to a "
                                    "second line")
                         .arg(i);
        out.append(s);
    }
    return out;
}

// A received section in a scrolled column under a control, as the screens
// hold one; without a store, its rows are set on its model.
struct ScrolledQueue {
    QWidget window;
    CapsuleTextButton *above;
    QScrollArea *scroll;
    PersonalQueueSection *section;

    explicit ScrolledQueue(AppStore *store, QSize size = QSize(400, 500))
    {
        auto *l = new QVBoxLayout(&window);
        above = new CapsuleTextButton(QStringLiteral("Above"), {QFont(), Color(), Color(), std::nullopt, {}});
        l->addWidget(above);
        QVBoxLayout *column = nullptr;
        scroll = makeScrollingColumn(&column, 0);
        section = new PersonalQueueSection(store, false, std::nullopt);
        section->setFocusFallback(above);
        column->addWidget(section);
        column->addStretch(1);
        l->addWidget(scroll, 1);
        window.resize(size);
    }
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    int index(const QueueRow *row) const
    {
        for (int i = 0; i < section->rowCount(); ++i)
            if (section->rowAt(i) == row)
                return i;
        return -1;
    }
    // The row (and its index) that holds the focus, if any.
    QueueRow *focusedRow() const
    {
        for (QueueRow *row : section->rows())
            if (row->isAncestorOf(QApplication::focusWidget()))
                return row;
        return nullptr;
    }
    // The part of the list the viewport shows, in the list's coordinates.
    QRect band() const
    {
        QWidget *list = section->list();
        return QRect(list->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size()) & list->rect();
    }
};

// The row widgets are one run of the model's rows, each placed under the one
// before at the height it asks for, covering what the viewport shows with
// one row more on each side and no more.
void checkRowsOnScreen(const ScrolledQueue &q)
{
    const QList<QueueRow *> rows = q.section->rows();
    QVERIFY(!rows.isEmpty());
    const int first = q.index(rows.first());
    const int last = first + int(rows.size()) - 1;
    const QRect band = q.band();
    for (int k = 0; k < rows.size(); ++k) {
        QueueRow *row = rows.at(k);
        QCOMPARE(q.section->rowAt(first + k), row);
        QCOMPARE(row->width(), q.section->list()->width());
        QCOMPARE(row->height(), row->heightForWidth(row->width()));
        QCOMPARE(row->height(), queueRowHeight(row->fields(), row->width()));
        if (k > 0)
            QCOMPARE(row->y(), rows.at(k - 1)->geometry().bottom() + 1 + 8);
        if (k > 0 && k + 1 < rows.size())
            QVERIFY(row->geometry().adjusted(0, 0, 0, 8).intersects(band));
    }
    QVERIFY(first == 0 || rows.first()->geometry().bottom() < band.top());
    QVERIFY(last == q.section->rowCount() - 1 || rows.last()->y() > band.bottom());
    if (last == q.section->rowCount() - 1)
        QCOMPARE(rows.last()->geometry().bottom() + 1, q.section->list()->height());
}

int widgetCount(const QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(window.findChildren<QWidget *>().size());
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
    void onlyTheRowsOnScreenAreWidgets_data();
    void onlyTheRowsOnScreenAreWidgets();
    void screenShowsWhatIsPainted();
    void focusFollowsTheRowThatTakesItsPlace_data();
    void focusFollowsTheRowThatTakesItsPlace();
    void rowsReachedByKeyboard();
    void rowsReachedByPointer();
    void queueReadInScreenOrder();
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

void TestQueueSections::onlyTheRowsOnScreenAreWidgets_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden, laid out") << false;
}

void TestQueueSections::onlyTheRowsOnScreenAreWidgets()
{
    QFETCH(bool, shown);
    ScrolledQueue few(nullptr);
    ScrolledQueue many(nullptr);
    few.section->model()->setRows(manySignals(40));
    many.section->model()->setRows(manySignals(2000));
    for (ScrolledQueue *q : {&few, &many}) {
        if (shown)
            QVERIFY(q->show());
        layOutNow(&q->window);
    }
    QCOMPARE(many.section->rowCount(), 2000);
    // Twenty times the rows, the same widgets: those the screen shows.
    QCOMPARE(widgetCount(many.window), widgetCount(few.window));
    QVERIFY(many.section->rows().size() < 10);
    checkRowsOnScreen(many);
    // As tall as every row, for what the scroll area measures.
    QVERIFY(many.scroll->widget()->height() > 2000 * 70);
    if (!shown)
        return;
    // Scrolled through the whole list, the widgets follow the viewport.
    QScrollBar *bar = many.scroll->verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += 37 * many.scroll->viewport()->height() / 3) {
        bar->setValue(value);
        checkRowsOnScreen(many);
        QVERIFY(many.section->rows().size() < 10);
    }
    bar->setValue(bar->maximum());
    checkRowsOnScreen(many);
    QVERIFY(many.section->rowAt(1999));
    // A narrower list: every row measured again at its new width.
    many.window.resize(320, 500);
    layOutNow(&many.window);
    checkRowsOnScreen(many);
    QVERIFY(many.section->rows().size() < 10);
}

void TestQueueSections::screenShowsWhatIsPainted()
{
    // Rows come, go and move while the queue is shown: what the window holds
    // on screen becomes what painting it afresh gives, with no row left
    // behind (a change may take a few turns of the event loop: a scroll bar
    // goes, the rows widen). On the test's clock the wait timers stand still.
    Clock::setShared(&m_clock); // the earlier tests' stores had their own
    ScrolledQueue q(nullptr, QSize(400, 700));
    QList<Signal> signals = manySignals(12);
    q.section->model()->setRows(signals);
    QVERIFY(q.show());
    const auto sameAsPainted = [&] {
        const QImage onScreen = q.window.screen()->grabWindow(q.window.winId()).toImage();
        const QImage painted = q.window.grab().toImage();
        return onScreen.convertToFormat(QImage::Format_RGB32) == painted.convertToFormat(QImage::Format_RGB32);
    };
    QTRY_VERIFY(sameAsPainted());
    signals.removeAt(1); // a row leaves from the top of the screen
    q.section->model()->setRows(signals);
    QTRY_VERIFY(sameAsPainted());
    signals.move(0, 5); // one moves down
    q.section->model()->setRows(signals);
    QTRY_VERIFY(sameAsPainted());
    signals = signals.mid(0, 2); // the list ends on screen
    q.section->model()->setRows(signals);
    QTRY_VERIFY(sameAsPainted());
    signals.prepend(manySignals(20).at(19)); // one comes in above
    q.section->model()->setRows(signals);
    QTRY_VERIFY(sameAsPainted());
}

void TestQueueSections::focusFollowsTheRowThatTakesItsPlace_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("focused"); // "q-N button"
    QTest::addColumn<QString>("change"); // "remove q-N", "acknowledge q-N" or "clear"
    QTest::addColumn<QString>("expected"); // "q-N button", or "above" (the fallback)
    QTest::addColumn<bool>("scrolledAway"); // the list scrolled to its end meanwhile
    QTest::newRow("scrolled off the screen: the next row, scrolled to") << 30 << "q-0 done"
                                                                        << "remove q-0"
                                                                        << "q-1 onMyWay" << true;
    QTest::newRow("done in the middle: the next row") << 5 << "q-2 done"
                                                      << "remove q-2"
                                                      << "q-3 onMyWay" << false;
    QTest::newRow("the last row: the queue's fallback") << 5 << "q-4 done"
                                                        << "remove q-4"
                                                        << "above" << false;
    QTest::newRow("the only row: the queue's fallback") << 1 << "q-0 onMyWay"
                                                        << "remove q-0"
                                                        << "above" << false;
    QTest::newRow("every row at once: the fallback") << 5 << "q-1 done"
                                                     << "clear"
                                                     << "above" << false;
    QTest::newRow("on my way: the row's own done") << 5 << "q-2 onMyWay"
                                                   << "acknowledge q-2"
                                                   << "q-2 done" << false;
    QTest::newRow("another row leaves: the focus stays") << 5 << "q-3 done"
                                                         << "remove q-1"
                                                         << "q-3 done" << false;
}

void TestQueueSections::focusFollowsTheRowThatTakesItsPlace()
{
    QFETCH(int, rows);
    QFETCH(QString, focused);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    QFETCH(bool, scrolledAway);
    ScrolledQueue q(nullptr);
    QList<Signal> signals = manySignals(rows);
    q.section->model()->setRows(signals);
    QVERIFY(q.show());
    const auto buttonOf = [&](const QString &where) -> QWidget * {
        if (where == QLatin1String("above"))
            return q.above;
        const QStringList parts = where.split(QLatin1Char(' '));
        QueueRow *row = q.section->rowFor(parts.at(0));
        if (!row)
            return nullptr;
        for (PlainButton *b : row->buttons())
            if (b->objectName() == parts.at(1))
                return b;
        return nullptr;
    };
    QWidget *start = buttonOf(focused);
    QVERIFY(start);
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    if (scrolledAway) {
        QScrollBar *bar = q.scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Off the screen, the focused row keeps its widget.
        QueueRow *away = q.section->rowFor(focused.split(QLatin1Char(' ')).at(0));
        QVERIFY(away && !away->geometry().intersects(q.band()));
        QCOMPARE(QApplication::focusWidget(), start);
    }
    const QStringList what = change.split(QLatin1Char(' '));
    const auto at
        = std::find_if(signals.begin(), signals.end(), [&](const Signal &s) { return s.id == what.value(1); });
    if (what.at(0) == QLatin1String("remove"))
        signals.erase(at);
    else if (what.at(0) == QLatin1String("acknowledge"))
        at->status = QStringLiteral("acknowledged");
    else
        signals.clear();
    q.section->model()->setRows(signals);
    // At once, on a control that shows, never on a row that went.
    QWidget *now = QApplication::focusWidget();
    QCOMPARE(now, buttonOf(expected));
    QVERIFY(now->isVisible());
    if (QueueRow *row = q.focusedRow())
        QVERIFY(q.band().contains(row->geometry())); // the scroll area follows
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::focusWidget(), buttonOf(expected));
}

void TestQueueSections::rowsReachedByKeyboard()
{
    // A member's queue longer than the screen: Tab walks the rows in the
    // order shown, the scroll area follows, and Space acts on the row that
    // has the focus, which keeps it.
    StoreFixture f;
    QJsonObject office = busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}});
    QJsonArray list = office.value("signals").toArray();
    for (int i = 0; i < 12; ++i)
        list.append(signalAt(QStringLiteral("s-%1").arg(i, 2, 10, QLatin1Char('0')), "room-2", "type-ready",
                             QStringLiteral("2026-01-05T08:%1:00Z").arg(10 + i), {{"providerId", "doc-1"}}));
    office.insert("signals", list);
    AppStore &store = startViewStore(f, office, DeviceRole::member);
    ScrolledQueue q(&store, QSize(400, 420));
    QVERIFY(q.show());
    QueueSection *section = q.section;
    QCOMPARE(section->rowCount(), 14);
    QStringList listed;
    for (int i = 0; i < section->rowCount(); ++i)
        listed.append(section->model()->signalAt(i).id);
    q.above->setFocus(Qt::TabFocusReason);
    // Tab by Tab, every button of every row in turn, down past the screen.
    const int target = 9;
    QVERIFY(!section->rowAt(target) || !section->rowAt(target)->geometry().intersects(q.band()));
    for (int i = 0; i <= target; ++i) {
        for (const char *name : {"onMyWay", "done"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QueueRow *row = q.focusedRow();
            QVERIFY2(row, qPrintable(QStringLiteral("row %1 %2").arg(i).arg(name)));
            QCOMPARE(q.index(row), i);
            QCOMPARE(focus->objectName(), QString::fromLatin1(name));
            // The scroll area shows the row that has the focus.
            QVERIFY(q.band().contains(row->geometry()));
        }
    }
    // Back to the row's "On my way", and Space twice: one acknowledgement, of
    // that row's signal; the focus stays on the row, on its done button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QueueRow *row = q.focusedRow();
    const QString id = row->fields().signal.id;
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("onMyWay"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("PATCH", "signals/" + id.toUtf8()) == 1; }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(section->rowFor(id)->fields().signal.status, QStringLiteral("acknowledged"), 10000);
    QCOMPARE(section->rowFor(id), row);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("done"));
    QVERIFY(row->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("PATCH", "signals/" + id.toUtf8()) == 2; }, 10000));
    int acknowledgements = 0;
    for (const QString &each : listed)
        for (const PeerHttpRequest &r : f.requestsFor("PATCH", "signals/" + each.toUtf8()))
            acknowledgements += QJsonDocument::fromJson(r.body).object().value("action") == QJsonValue("acknowledge");
    QCOMPARE(acknowledgements, 1);
    QCOMPARE(
        QJsonDocument::fromJson(f.requestsFor("PATCH", "signals/" + id.toUtf8()).at(1).body).object().value("action"),
        QJsonValue("done"));
    // Done: the row leaves, and the row that takes its place has the focus.
    const QString next = section->model()->signalAt(target + 1).id;
    QTRY_VERIFY_WITH_TIMEOUT(!section->model()->rowOf(id), 10000);
    QCOMPARE(q.focusedRow(), section->rowFor(next));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("onMyWay"));
}

void TestQueueSections::rowsReachedByPointer()
{
    // The same queue by the pointer, scrolled to its end: the buttons of a
    // row made on the way act on its signal, its note is there, and a cut
    // room name is whole in the row's tooltip.
    StoreFixture f;
    QJsonObject office = busyOffice({{"memberId", "doc-1"}, {"roomId", QJsonValue::Null}});
    QJsonArray rooms = office.value("rooms").toArray();
    rooms.append(
        QJsonObject{{"id", "room-long"}, {"name", "Surgical Suite North, Treatment Bay Seventeen and a Half"}});
    office.insert("rooms", rooms);
    QJsonArray list = office.value("signals").toArray();
    for (int i = 0; i < 11; ++i)
        list.append(signalAt(QStringLiteral("s-%1").arg(i, 2, 10, QLatin1Char('0')), "room-2", "type-ready",
                             QStringLiteral("2026-01-05T08:%1:00Z").arg(10 + i), {{"providerId", "doc-1"}}));
    list.append(signalAt("s-last", "room-long", "type-ready", "2026-01-05T08:40:00Z",
                         {{"providerId", "doc-1"}, {"note", "Bring the <b>second</b> chair & the lamp"}}));
    office.insert("signals", list);
    AppStore &store = startViewStore(f, office, DeviceRole::member);
    ScrolledQueue q(&store, QSize(400, 420));
    QVERIFY(q.show());
    QVERIFY(!q.section->rowFor("s-last"));
    QScrollBar *bar = q.scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QueueRow *row = q.section->rowFor("s-last");
    QVERIFY(row && row->isVisible());
    QCOMPARE(row->fields().signal.note, std::optional<QString>("Bring the <b>second</b> chair & the lamp"));
    // The room is cut; hovering it asks the row itself for its tooltip.
    QVERIFY(row->shownRoomText().endsWith(QChar(0x2026)));
    QVERIFY(row->toolTip().contains(QStringLiteral("Surgical Suite North, Treatment Bay Seventeen and a Half")));
    const QPoint onRoom = row->mapTo(&q.window, QPoint(60, 22));
    QCOMPARE(q.window.childAt(onRoom), row);
    QTest::mouseClick(row->buttons().at(0), Qt::LeftButton); // "On my way"
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("PATCH", "signals/s-last") == 1; }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(row->fields().signal.status, QStringLiteral("acknowledged"), 10000);
    QCOMPARE(q.section->rowFor("s-last"), row);
    QCOMPARE(buttonNames(row), QStringList{"done"});
    QTest::mouseClick(row->buttons().at(0), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("PATCH", "signals/s-last") == 2; }, 10000));
    QCOMPARE(QJsonDocument::fromJson(f.requestsFor("PATCH", "signals/s-last").at(1).body).object().value("action"),
             QJsonValue("done"));
    QTRY_VERIFY_WITH_TIMEOUT(!q.section->model()->rowOf("s-last"), 10000);
}

void TestQueueSections::queueReadInScreenOrder()
{
    // Three rows: to assistive technology the list holds them in the order
    // shown, each row its parts in the order drawn, and a new signal is
    // announced by a change of the list's name.
    Clock::setShared(&m_clock); // the earlier tests' stores had their own
    ScrolledQueue q(nullptr);
    QList<Signal> signals = manySignals(3);
    signals[1].providerIds = QList<QString>{"a", "b"};
    signals[1].createdAt = QStringLiteral("2026-01-05T08:58:00Z");
    q.section->model()->setRows(signals);
    QVERIFY(q.show());
    const auto rowsRead = [&] {
        QStringList out;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(q.section->list());
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface *child = list->child(i); !child->state().invisible)
                out.append(child->text(QAccessible::Name));
        return out;
    };
    const auto summaries = [&] {
        QStringList out;
        for (int i = 0; i < q.section->rowCount(); ++i)
            out.append(queueRowSummary(q.section->rowAt(i)->fields()));
        return out;
    };
    QCOMPARE(rowsRead(), summaries());
    signals.move(2, 0); // the last moves first
    q.section->model()->setRows(signals);
    QCOMPARE(rowsRead(), summaries());

    // A row's parts: room, type, wait, note, status, combined size, buttons.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(q.section->rowFor("q-1"));
    QCOMPARE(row->role(), QAccessible::Grouping);
    QStringList parts;
    for (int i = 0; i < row->childCount(); ++i) {
        QAccessibleInterface *part = row->child(i);
        if (!part->state().invisible)
            parts.append(QStringLiteral("%1 %2").arg(int(part->role())).arg(part->text(QAccessible::Name)));
    }
    const QString text = QString::number(int(QAccessible::StaticText)) + QLatin1Char(' ');
    const QString button = QString::number(int(QAccessible::Button)) + QLatin1Char(' ');
    QCOMPARE(parts,
             (QStringList{text + "Room", text + "Waited 2:00", text + "Waiting", text + "Combined · 2",
                          button + "On my way", button + "Done"}));
    // The wait reads as it stands, overdue once it is; a note in its place.
    QAccessibleInterface *timer = QAccessible::queryAccessibleInterface(q.section->rowFor("q-1")->waitTimer());
    m_clock.advance(std::chrono::seconds(3 * 60));
    QCOMPARE(timer->text(QAccessible::Name), QStringLiteral("Waited 5:00, overdue"));
    QAccessibleInterface *noted = QAccessible::queryAccessibleInterface(q.section->rowFor("q-0"));
    QCOMPARE(noted->child(4)->text(QAccessible::Name), *manySignals(1).at(0).note);

    // A new signal: the list's name says so (a change a screen reader
    // speaks).
    Signal fresh = manySignals(5).at(4);
    signals.append(fresh);
    q.section->model()->setRows(signals);
    const QString announced = QStringLiteral("New signal: ") + queueRowSummary(q.section->rowFor("q-4")->fields());
    QCOMPARE(q.section->list()->accessibleName(), announced);
    QCOMPARE(QAccessible::queryAccessibleInterface(q.section->list())->text(QAccessible::Name), announced);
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
