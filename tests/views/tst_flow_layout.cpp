/*
 * Checks a layout that fills rows from left to right and starts a new row when the next child
 * would pass the width. The static functions are tested first with plain sizes: the total size,
 * the grouping into rows and the positions. The last test then puts real widgets into a FlowLayout
 * and expects the same arithmetic from the QLayout interface. A row is as wide as its children
 * plus the gaps between them, and as tall as its tallest child.
 */
#include "support/test_main.h"
#include "views/flow_layout.h"

#include <QWidget>

#include <limits>

using namespace qbk;

// Lets the optional width be a test data column. It specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<qreal>)

namespace {
QList<QSizeF> sizes(std::initializer_list<std::pair<qreal, qreal>> list)
{
    QList<QSizeF> out;
    for (auto [w, h] : list)
        out.append(QSizeF(w, h));
    return out;
}

// Has a fixed size hint and no content, so the expected geometry doesn't depend on fonts or style.
class Fixed : public QWidget {
public:
    Fixed(QSize size, QWidget *parent) : QWidget(parent), m_size(size) { }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};
} // namespace

class TestFlowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizeThatFits_data();
    void sizeThatFits();
    void rowsBreak_data();
    void rowsBreak();
    void placementsAreLeftAndTopAligned();
    void layoutPlacesWidgets();
};

void TestFlowLayout::sizeThatFits_data()
{
    QTest::addColumn<QList<QSizeF>>("children");
    QTest::addColumn<std::optional<qreal>>("proposed");
    QTest::addColumn<QSizeF>("expected");
    const auto three = sizes({{40, 20}, {40, 20}, {40, 20}});
    // The optional tells "no width offered" from a width of zero: the first gives a single row,
    // the second breaks after each child.
    QTest::newRow("no children") << QList<QSizeF>{} << std::optional<qreal>(100) << QSizeF(0, 0);
    QTest::newRow("no children, no width") << QList<QSizeF>{} << std::optional<qreal>() << QSizeF(0, 0);
    // 3 x 40 plus 2 gaps of 8 is 136. At 135 the third child wraps: the width is 40 + 8 + 40 = 88
    // and the height 20 + 8 + 20 = 48.
    QTest::newRow("exactly fits: 136") << three << std::optional<qreal>(136) << QSizeF(136, 20);
    QTest::newRow("one short: 135") << three << std::optional<qreal>(135) << QSizeF(88, 48);
    QTest::newRow("no width offered: one row") << three << std::optional<qreal>() << QSizeF(136, 20);
    // The first child is wider than the offer, so the result is capped at 100 instead of reporting
    // 120.
    QTest::newRow("narrower than the first child")
        << sizes({{120, 20}, {30, 20}}) << std::optional<qreal>(100) << QSizeF(100, 48);
    // 60 + 8 + 60 = 128 doesn't fit in 100, so the rows add up to 20 + 8 + 30 = 58.
    QTest::newRow("rows of 20 and 30") << sizes({{60, 20}, {60, 30}}) << std::optional<qreal>(100) << QSizeF(60, 58);
    QTest::newRow("zero width offered") << sizes({{10, 10}, {10, 10}}) << std::optional<qreal>(0) << QSizeF(0, 28);
}

void TestFlowLayout::sizeThatFits()
{
    QFETCH(QList<QSizeF>, children);
    QFETCH(std::optional<qreal>, proposed);
    QFETCH(QSizeF, expected);
    QCOMPARE(FlowLayout::sizeThatFits(children, 8, 8, proposed), expected);
}

void TestFlowLayout::rowsBreak_data()
{
    QTest::addColumn<QList<QSizeF>>("children");
    QTest::addColumn<qreal>("maxWidth");
    QTest::addColumn<QList<QList<int>>>("rows");
    QTest::newRow("all on one row") << sizes({{40, 20}, {40, 20}, {40, 20}}) << qreal(136)
                                    << QList<QList<int>>{{0, 1, 2}};
    QTest::newRow("third wraps") << sizes({{40, 20}, {40, 20}, {40, 20}}) << qreal(135)
                                 << QList<QList<int>>{{0, 1}, {2}};
    // A child wider than the limit still gets a row, and no empty row may come before it.
    QTest::newRow("wide child alone") << sizes({{20, 10}, {300, 10}, {20, 10}}) << qreal(100)
                                      << QList<QList<int>>{{0}, {1}, {2}};
    QTest::newRow("infinite") << sizes({{500, 10}, {500, 10}}) << std::numeric_limits<qreal>::infinity()
                              << QList<QList<int>>{{0, 1}};
}

void TestFlowLayout::rowsBreak()
{
    QFETCH(QList<QSizeF>, children);
    QFETCH(qreal, maxWidth);
    QFETCH(QList<QList<int>>, rows);
    const auto got = FlowLayout::rows(children, 8, maxWidth);
    QList<QList<int>> items;
    for (const auto &r : got) {
        QVERIFY(!r.items.isEmpty());
        items.append(r.items);
    }
    QCOMPARE(items, rows);
}

void TestFlowLayout::placementsAreLeftAndTopAligned()
{
    // The two gaps differ, so swapping them would show. In a width of 95 two children fit (88).
    // The second starts at 10 + 40 + 8 = 58, and the next row at 5 + 30 + 6 = 41, below the taller
    // child.
    const auto at = FlowLayout::placements(sizes({{40, 20}, {40, 30}, {40, 10}}), 8, 6, QRectF(10, 5, 95, 200));
    QCOMPARE(at, (QList<QPointF>{{10, 5}, {58, 5}, {10, 41}}));
}

void TestFlowLayout::layoutPlacesWidgets()
{
    QWidget host;
    auto *layout = new FlowLayout(8, 8, &host);
    QList<QWidget *> kids;
    for (int i = 0; i < 3; ++i) {
        kids.append(new Fixed(QSize(40, 20), &host));
        layout->addWidget(kids.last());
    }
    QCOMPARE(layout->sizeHint(), QSize(136, 20));
    QCOMPARE(layout->heightForWidth(135), 48);
    QCOMPARE(layout->heightForWidth(136), 20);
    // One child per row is the narrowest arrangement, so the minimum is one child's size, not the
    // full row.
    QCOMPARE(layout->minimumSize(), QSize(40, 20));
    layout->setGeometry(QRect(0, 0, 135, 48));
    QCOMPARE(kids[0]->geometry(), QRect(0, 0, 40, 20));
    QCOMPARE(kids[1]->geometry(), QRect(48, 0, 40, 20));
    QCOMPARE(kids[2]->geometry(), QRect(0, 28, 40, 20));
    // A hidden child takes no place.
    kids[1]->hide();
    // The host is never shown, so no child is visible, yet they counted until this explicit
    // hide(). Invalidating makes the hint be worked out anew: 40 + 8 + 40 = 88.
    layout->invalidate();
    QCOMPARE(layout->sizeHint(), QSize(88, 20));
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
