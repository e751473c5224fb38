/*
 * Drives a QueueRow widget through its public methods and checks its buttons, chip, texts, wait
 * timer, border and layout count. Every case but fallbacks() starts from the fields of
 * waitingRow(), changes a few, and passes them to the constructor or to setFields(). A hand-driven
 * clock and the light scheme are installed for the whole run, so waits and colours don't depend on
 * the machine. The clock's time carries over from test to test and Qt Test runs the slots in
 * declaration order, so a test that expects an absolute wait has to stand before
 * tickRepaintsTheTimerOnly(), which moves the clock.
 */
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "views/queue_row.h"
#include "views/typography.h"

using namespace qbk;
using namespace std::chrono_literals;

namespace {
// QColor::name() gives lower-case digits; upper case matches the literals the tests compare with.
// HexRgb leaves the alpha out.
QString hexOf(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

// Keeps the order of the list, so comparing the result checks the order of the buttons as well as
// which ones exist.
QStringList names(const QList<PlainButton *> &buttons)
{
    QStringList out;
    for (PlainButton *b : buttons)
        out.append(b->objectName());
    return out;
}
} // namespace

class TestQueueRow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void buttonsInOrderEachCallingItsActionOnce();
    void acknowledgedHasNoOnMyWay();
    void noActionsNoButtonsSmallChip();
    void narrowRowMovesButtonsToSecondLine();
    void fallbacks();
    void combinedCallShowsBadgeAndCount();
    void roomKeepsItsWidthBeforeTheType();
    void highlightedBorderIsGold();
    void officeTextIsPlain();
    void actionMayRebuildTheRow();
    void keyboardPressesTheFocusedButton();
    void tickRepaintsTheTimerOnly();
    void unchangedRowIsNotLaidOutAgain();

private:
    QueueRowFields waitingRow();
    // Shared by address from initTestCase() on, so it must stay alive until cleanupTestCase()
    // clears the shared clock.
    ManualClock m_clock;
};

void TestQueueRow::initTestCase()
{
    Clock::setShared(&m_clock);
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestQueueRow::cleanupTestCase()
{
    m_clock.advance(2000ms); // lets the ticker's last loop end
    Clock::setShared(nullptr);
}

// Sets no action, note, requester or provider, so a row built from this has no buttons until a
// test adds callbacks. With the clock at 09:00, the creation time of 08:58 gives the wait of 2:00
// that combinedCallShowsBadgeAndCount() expects.
QueueRowFields TestQueueRow::waitingRow()
{
    QueueRowFields f;
    f.signal.id = QStringLiteral("s1");
    f.signal.status = QStringLiteral("waiting");
    f.signal.createdAt = QStringLiteral("2026-01-05T08:58:00Z");
    f.room = Room{QStringLiteral("r1"), QStringLiteral("Op 3"), std::nullopt, std::nullopt};
    SignalType t;
    t.id = QStringLiteral("t1");
    t.key = QStringLiteral("step_out");
    t.label = QStringLiteral("Step out");
    t.color = QStringLiteral("#12A594");
    f.type = t;
    return f;
}

void TestQueueRow::buttonsInOrderEachCallingItsActionOnce()
{
    int ack = 0, done = 0, cancel = 0;
    QueueRowFields f = waitingRow();
    // The callbacks hold references to the counters, which are declared before the row and so
    // outlive it.
    f.onAcknowledge = [&] { ++ack; };
    f.onDone = [&] { ++done; };
    f.onCancel = [&] { ++cancel; };
    QueueRow row(f);
    row.resize(460, row.heightForWidth(460));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    // One list serves all the clicks below. That works because no action here calls setFields(),
    // which may replace the buttons.
    const auto buttons = row.buttons();
    QCOMPARE(names(buttons), (QStringList{"onMyWay", "done", "cancel"}));
    // Left to right on the screen, too.
    QVERIFY(buttons[0]->x() < buttons[1]->x());
    QVERIFY(buttons[1]->x() < buttons[2]->x());
    QVERIFY(row.hasActions());
    QVERIFY(row.statusChip()->prominent());

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Comparing all three counters at once shows that a click ran its own action and neither of
    // the others.
    QCOMPARE(std::tuple(ack, done, cancel), std::tuple(1, 0, 0));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QCOMPARE(std::tuple(ack, done, cancel), std::tuple(1, 1, 0));
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QCOMPARE(std::tuple(ack, done, cancel), std::tuple(1, 1, 1));
    // The row does not disable a button after a press.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QCOMPARE(done, 2);
    QCOMPARE(buttons[1]->accessibleName(), QStringLiteral("Done"));
}

void TestQueueRow::acknowledgedHasNoOnMyWay()
{
    QueueRowFields f = waitingRow();
    f.signal.status = QStringLiteral("acknowledged");
    // An empty callback still counts as given: what offers a button is that the callback is set,
    // not what it does. Here the status alone removes "onMyWay".
    f.onAcknowledge = [] {};
    f.onDone = [] {};
    f.onCancel = [] {};
    QueueRow row(f);
    QCOMPARE(names(row.buttons()), (QStringList{"done", "cancel"}));
    QVERIFY(row.statusChip()->prominent());
}

// The chip's size follows the buttons, not the status: it is small for a waiting row without
// callbacks and for an acknowledged row whose one callback doesn't apply.
void TestQueueRow::noActionsNoButtonsSmallChip()
{
    QueueRowFields f = waitingRow();
    QueueRow row(f);
    QVERIFY(row.buttons().isEmpty());
    QVERIFY(!row.hasActions());
    QVERIFY(!row.statusChip()->prominent());
    // Only "On my way" given on an acknowledged signal: nothing to show.
    f.signal.status = QStringLiteral("acknowledged");
    f.onAcknowledge = [] {};
    row.setFields(f);
    QVERIFY(row.buttons().isEmpty());
    QVERIFY(!row.statusChip()->prominent());
}

void TestQueueRow::narrowRowMovesButtonsToSecondLine()
{
    QueueRowFields f = waitingRow();
    f.onAcknowledge = [] {};
    f.onDone = [] {};
    f.onCancel = [] {};
    f.signal.providerIds = QList<QString>{"a", "b"};
    f.position = 4;
    QueueRow row(f);
    row.resize(480, row.heightForWidth(480));
    QCOMPARE(row.statusLayout(), QueueRowStatusLayout::singleLine);
    // Taken for comparison before the row shrinks; heightForWidth() answers for the width passed
    // in, whatever the row's current one.
    const int wide = row.heightForWidth(480);
    row.resize(300, row.heightForWidth(300));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(row.statusLayout(), QueueRowStatusLayout::twoLine);
    QVERIFY(row.heightForWidth(300) > wide);
    // The buttons sit below the chip, at the trailing edge.
    const auto buttons = row.buttons();
    QVERIFY(buttons.first()->geometry().top() > row.statusChip()->geometry().bottom());
    // QRect::right() is left + width - 1, so the 1 is added back to get the real edge. The last
    // button ends 12 inside the card: with the card's right edge at 296, the button's right() is
    // 283.
    QCOMPARE(buttons.last()->geometry().right() + 1, qRound(row.cardRect().right()) - 12);
}

void TestQueueRow::fallbacks()
{
    QueueRowFields f;
    f.signal.status = QStringLiteral("waiting");
    // Not a date, so the timer gets no start time and reads 0:00 instead of a wait counted from
    // some default moment.
    f.signal.createdAt = QStringLiteral("yesterday");
    QueueRow row(f);
    QCOMPARE(row.roomText(), QStringLiteral("Room"));
    QCOMPARE(row.typeText(), QString());
    // No value at all, as opposed to an empty string: the row has no meta line.
    QCOMPARE(row.metaLine(), std::optional<QString>());
    QVERIFY(!row.waitTimer()->since());
    QCOMPARE(row.waitTimer()->currentState().text, QStringLiteral("0:00"));
    QVERIFY(row.combinedBadge()->isHidden());
    // Requester without a department: the name alone.
    f.requester = Member{};
    f.requester->name = QStringLiteral("Ana");
    row.setFields(f);
    QCOMPARE(row.metaLine(), std::optional<QString>(QStringLiteral("Ana")));
}

void TestQueueRow::combinedCallShowsBadgeAndCount()
{
    QueueRowFields f = waitingRow();
    f.signal.providerIds = QList<QString>{"a", "b", "c"};
    // A single provider is set too, yet the meta line must count the three ids and not name Dr.
    // Lee.
    f.provider = Member{};
    f.provider->name = QStringLiteral("Dr. Lee");
    f.showTarget = true;
    QueueRow row(f);
    QVERIFY(!row.combinedBadge()->isHidden());
    QCOMPARE(row.combinedBadge()->count(), 3);
    QCOMPARE(row.metaLine(), std::optional<QString>(QStringLiteral("for 3 doctors")));
    QCOMPARE(row.waitTimer()->currentState().text, QStringLiteral("2:00"));
}

void TestQueueRow::roomKeepsItsWidthBeforeTheType()
{
    QueueRowFields f = waitingRow();
    f.room->name = QStringLiteral("Surgical Suite North, Bay 7");
    f.type->key = QStringLiteral("consult");
    f.type->label = QStringLiteral("Consult requested");
    QueueRow row(f);
    row.show();
    const QFontMetricsF title(Typography::font(TextStyle::callout, QFont::DemiBold));
    const qreal roomIdeal = title.horizontalAdvance(row.roomText());
    const qreal typeIdeal = title.horizontalAdvance(row.typeText());
    // A cut text is already at its smallest scale, so the ellipsis is measured at that scale as
    // well. At a scale of 0.82, an ellipsis 12 wide needs 9.84.
    const qreal ellipsis = title.horizontalAdvance(QChar(0x2026)) * kTitleMinimumScale;
    // These count how often the two tight branches are reached. Font widths differ between
    // machines, and without the check after the loop a sweep that missed a branch would still
    // pass.
    int roomWhole = 0;
    int roomCut = 0;
    for (int width = 240; width <= 460; ++width) {
        row.resize(width, row.heightForWidth(width));
        const TitleLineShare share = row.titleShare();
        // When both names fit, the shares are their ideal widths and not the free space, so the
        // sum then equals roomIdeal + typeIdeal exactly and the first test below must accept
        // equality.
        const qreal line = share.roomWidth + share.typeWidth;
        if (line >= roomIdeal + typeIdeal) {
            QCOMPARE(row.shownTypeText(), row.typeText());
            continue;
        }
        if (line >= roomIdeal + ellipsis) {
            // The room keeps its whole width, unshrunk; the type name gives
            // way, shrunk and then cut.
            ++roomWhole;
            QCOMPARE(row.roomFit(), (TextFit{1.0, false}));
            QCOMPARE(row.shownRoomText(), row.roomText());
            QVERIFY(row.typeFit().scale < 1);
            // The equality works both ways: a cut type name must be in the tooltip, and one that
            // is merely shrunk must not be.
            QVERIFY(row.toolTip().contains(row.typeText()) == row.typeFit().elided);
        } else {
            // Too narrow even for that: the type name keeps its ellipsis and
            // the room shrinks, then is cut, whole in the tooltip.
            QCOMPARE(row.shownTypeText(), QString(QChar(0x2026)));
            QVERIFY(row.roomFit().scale < 1);
            // Just below the limit the room is shrunk but still whole, so being cut is checked
            // only where it happens.
            if (row.roomFit().elided) {
                ++roomCut;
                QVERIFY(row.shownRoomText().endsWith(QChar(0x2026)));
                QVERIFY(row.toolTip().contains(f.room->name));
            }
        }
    }
    QVERIFY(roomWhole > 0 && roomCut > 0);
    row.resize(380, row.heightForWidth(380));
    // A short room leaves the type its full width.
    f.room->name = QStringLiteral("Op 3");
    row.setFields(f);
    QCOMPARE(row.roomFit(), (TextFit{1.0, false}));
    QCOMPARE(row.typeFit(), (TextFit{1.0, false}));
    QCOMPARE(row.shownTypeText(), row.typeText());
    QVERIFY(row.toolTip().isEmpty());
}

void TestQueueRow::highlightedBorderIsGold()
{
    QueueRowFields f = waitingRow();
    f.highlighted = true;
    QueueRow row(f);
    row.resize(400, row.heightForWidth(400));
    const QImage img = row.grab().toImage();
    const QRectF card = row.cardRect();
    // Samples the card's left edge at half height, away from the corners. int() drops the
    // fraction, so an edge at 4.5 is read in column 4.
    QCOMPARE(hexOf(img.pixelColor(int(card.left()), int(card.center().y()))), QStringLiteral("#F2C94C"));
    f.highlighted = false;
    row.setFields(f);
    const QImage plain = row.grab().toImage();
    // The same pixel without the flag: the gold has to come from highlighted, and setFields() has
    // to take it away again.
    QVERIFY(hexOf(plain.pixelColor(int(card.left()), int(card.center().y()))) != QStringLiteral("#F2C94C"));
}

void TestQueueRow::officeTextIsPlain()
{
    QueueRowFields f = waitingRow();
    f.room->name = QStringLiteral("<b>R&D</b> &Lab");
    f.signal.note = QStringLiteral("   ");
    QueueRow row(f);
    // Neither the tags nor the ampersands may be interpreted, as rich text or as a shortcut
    // marker.
    QCOMPARE(row.roomText(), QStringLiteral("<b>R&D</b> &Lab"));
    QVERIFY(row.accessibleName().startsWith(QStringLiteral("<b>R&D</b> &Lab")));
    // A note of blanks takes a line; an empty note none.
    const int withBlankNote = row.heightForWidth(400);
    // Stores an empty string in the optional instead of clearing it; the row must treat that as no
    // note.
    f.signal.note = QString();
    row.setFields(f);
    QVERIFY(row.heightForWidth(400) < withBlankNote);
}

void TestQueueRow::actionMayRebuildTheRow()
{
    QueueRowFields f = waitingRow();
    int done = 0;
    auto row = std::make_unique<QueueRow>(f);
    // Copied before onDone is set, so these fields carry no callbacks and the rebuild leaves the
    // row without buttons.
    QueueRowFields next = f;
    next.signal.status = QStringLiteral("acknowledged");
    // The lambda refers to row, so the row has to exist first; it is built without actions and
    // gets this one through setFields() below.
    f.onDone = [&] {
        ++done;
        row->setFields(next); // the caller rebuilds from inside the action
    };
    row->setFields(f);
    row->resize(400, row->heightForWidth(400));
    row->show();
    QVERIFY(QTest::qWaitForWindowExposed(row.get()));
    // The action removes the very button whose click is still being handled, so that button must
    // survive until the handler returns.
    QTest::mouseClick(row->buttons().first(), Qt::LeftButton);
    QCOMPARE(done, 1);
    QVERIFY(row->buttons().isEmpty());
    // Runs deletions put off with deleteLater() now, while the row still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestQueueRow::keyboardPressesTheFocusedButton()
{
    QueueRowFields f = waitingRow();
    int ack = 0;
    f.onAcknowledge = [&] { ++ack; };
    QueueRow row(f);
    row.resize(400, row.heightForWidth(400));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    PlainButton *button = row.buttons().first();
    button->setFocus(Qt::TabFocusReason);
    // keyClick() sends a press and a release; together they must count as one action, so the
    // counter goes to 1 here and to 2 with Return.
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(ack, 1);
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(ack, 2);
}

namespace {
// Counts the paint events of two widgets.
class PaintCounter : public QObject {
public:
    // The parameters hide the public counters of the same names, so inside this body row and timer
    // are the widgets. Qt removes a destroyed filter object by itself, so a counter may go before
    // the widgets it watches.
    PaintCounter(QWidget *row, QWidget *timer) : m_row(row), m_timer(timer)
    {
        row->installEventFilter(this);
        timer->installEventFilter(this);
    }
    int row = 0;
    int timer = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counts paint events delivered, not calls of update(), which Qt may merge into one event.
        if (event->type() == QEvent::Paint) {
            if (watched == m_row)
                ++row;
            else if (watched == m_timer)
                ++timer;
        }
        // Returning true would swallow the event and the widget would not paint.
        return false;
    }

private:
    QObject *m_row;
    QObject *m_timer;
};
} // namespace

void TestQueueRow::tickRepaintsTheTimerOnly()
{
    QueueRow row(waitingRow());
    QVERIFY(!row.waitTimer()->isTicking()); // not shown yet
    row.resize(360, row.heightForWidth(360));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(row.waitTimer()->isTicking());
    PaintCounter paints(&row, row.waitTimer());
    // Lets paints left over from showing the window arrive before the counters are zeroed; they
    // would otherwise be taken for the tick's.
    QCoreApplication::processEvents();
    paints.row = paints.timer = 0;
    const QString before = row.waitTimer()->currentState().text;
    // A full second, so the text is bound to change, from 2:00 to 2:01 for instance.
    m_clock.advance(1000ms);
    // The repaint comes through the event loop, which QTRY_VERIFY keeps running while it waits.
    QTRY_VERIFY(paints.timer >= 1);
    QVERIFY(row.waitTimer()->currentState().text != before);
    QCOMPARE(paints.row, 0);
    row.hide();
    QVERIFY(!row.waitTimer()->isTicking());
}

void TestQueueRow::unchangedRowIsNotLaidOutAgain()
{
    QueueRowFields f = waitingRow();
    f.signal.note = QStringLiteral("Patient in the left chair, chart on the desk, x-rays on the screen");
    f.requester = Member{};
    f.requester->name = QStringLiteral("Ana Ruiz");
    int pressed = 0;
    f.onAcknowledge = [&] { pressed = 1; };
    QueueRow row(f);
    row.resize(360, row.heightForWidth(360));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCoreApplication::processEvents();
    PaintCounter paints(&row, row.waitTimer());
    // Called before the baseline is read, so that the pass for this extra width isn't charged to
    // the loop below.
    row.minimumSizeHint(); // at a width of its own
    const int passes = row.layoutPasses();
    QVERIFY(passes >= 1);

    // A list asks again and again: sizes, heights, a repaint.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(row.heightForWidth(360), row.height());
        row.sizeHint();
        row.minimumSizeHint();
        row.resize(360, row.heightForWidth(360));
    }
    row.repaint();
    // The single paint is the one repaint() makes at once; resizing to the size the row already
    // has must not add another.
    QCOMPARE(paints.row, 1);
    QCOMPARE(row.layoutPasses(), passes);

    // The same fields again, with new actions: nothing is laid out or
    // painted, and the buttons call the new actions.
    paints.row = 0;
    QueueRowFields same = f;
    same.onAcknowledge = [&] { pressed = 2; };
    // The visible fields are equal, but the callbacks still have to be replaced: keeping the old
    // one would leave pressed at 1.
    row.setFields(same);
    QCoreApplication::processEvents();
    QCOMPARE(row.layoutPasses(), passes);
    QCOMPARE(paints.row, 0);
    row.buttons().first()->click();
    QCOMPARE(pressed, 2);

    // Another note: laid out again, once.
    QueueRowFields other = same;
    other.signal.note = QStringLiteral("Short note");
    row.setFields(other);
    row.heightForWidth(360);
    row.repaint();
    // Measuring at 360 and painting at 360 share one pass, so the new note costs one and not two.
    QCOMPARE(row.layoutPasses(), passes + 1);
    QVERIFY(paints.row >= 1);

    // Another width is laid out once, and the first is still known.
    row.heightForWidth(280);
    row.heightForWidth(280);
    row.heightForWidth(360);
    // Only the first request for 280 adds a pass. The second one and the return to 360 are
    // answered from kept results, so more than one width has to be remembered.
    QCOMPARE(row.layoutPasses(), passes + 2);
}

QTEST_MAIN(TestQueueRow)
#include "tst_queue_row.moc"
