#include "shell/panel_placement.h"
#include "shell/single_instance.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;

// Where the panel opens, and one client per session.
class TestPanelPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometry_data();
    void geometry();
    void secondStartRaisesTheFirst();
};

Q_DECLARE_METATYPE(qbk::TrayEdge)

void TestPanelPlacement::geometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<TrayEdge>("edge");
    QTest::addColumn<QRect>("expected");
    const QSize room(380, 633);
    // 1920 x 1080 with a 24-pixel bar at the top: the icon in the bar,
    // outside the free area.
    const QRect topBar(0, 24, 1920, 1056);
    QTest::newRow("top bar: centred under the icon")
        << topBar << QRect(1000, 0, 24, 24) << QPoint(5, 5) << room << TrayEdge::top << QRect(1011 - 190, 28, 380, 633);
    QTest::newRow("top bar, icon at the right end: kept on screen")
        << topBar << QRect(1890, 0, 24, 24) << QPoint(5, 5) << room << TrayEdge::top << QRect(1920 - 380, 28, 380, 633);
    // A bottom bar of 32 pixels.
    const QRect bottomBar(0, 0, 1920, 1048);
    QTest::newRow("bottom bar: above the icon") << bottomBar << QRect(1700, 1052, 24, 24) << QPoint(5, 5) << room
                                                << TrayEdge::bottom << QRect(1711 - 190, 1048 - 633, 380, 633);
    QTest::newRow("bottom bar at the left end: kept on screen")
        << bottomBar << QRect(100, 1052, 24, 24) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(0, 1048 - 633, 380, 633);
    // A bar that reserves no room: the icon inside the free area.
    const QRect whole(0, 0, 1280, 800);
    QTest::newRow("bottom, no reserved room: 4 above the icon")
        << whole << QRect(1200, 770, 22, 22) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(1280 - 380, 770 - 4 - 633, 380, 633);
    QTest::newRow("top right corner, no reserved room: under the icon")
        << whole << QRect(1257, 1, 22, 30) << QPoint(5, 5) << room << TrayEdge::top
        << QRect(1280 - 380, 1 + 30 + 4, 380, 633);
    QTest::newRow("right edge, well below the corner: beside the icon")
        << whole << QRect(1257, 400, 22, 22) << QPoint(5, 5) << room << TrayEdge::right
        << QRect(1257 - 4 - 380, 410 - 316, 380, 633);
    QTest::newRow("top, no reserved room: 4 under the icon")
        << whole << QRect(1200, 5, 22, 22) << QPoint(5, 5) << room << TrayEdge::top
        << QRect(1280 - 380, 5 + 22 + 4, 380, 633);
    // In a corner, with no reserved room: the bar runs along the edge the
    // icon is clearly closer to, else along the one its shape says (a
    // tray gives its icons the bar's thickness across it), else top or
    // bottom; the panel opens away from that edge, off the strip.
    QTest::newRow("left edge in the bottom corner (icon wider than tall): beside the icon")
        << whole << QRect(1, 777, 30, 22) << QPoint(5, 5) << room << TrayEdge::left
        << QRect(1 + 30 + 4, 800 - 633, 380, 633);
    QTest::newRow("right edge in the top corner (icon wider than tall): beside the icon")
        << whole << QRect(1249, 1, 30, 22) << QPoint(5, 5) << room << TrayEdge::right
        << QRect(1249 - 4 - 380, 0, 380, 633);
    QTest::newRow("left edge one icon up from the corner: beside the icon")
        << whole << QRect(3, 740, 24, 24) << QPoint(5, 5) << room << TrayEdge::left
        << QRect(3 + 24 + 4, 800 - 633, 380, 633);
    QTest::newRow("bottom edge in the left corner (icon taller than wide): above the icon")
        << whole << QRect(1, 769, 22, 30) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(0, 769 - 4 - 633, 380, 633);
    QTest::newRow("bottom edge one icon in from the corner: above the icon")
        << whole << QRect(25, 776, 24, 24) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(0, 776 - 4 - 633, 380, 633);
    QTest::newRow("square icon right in the corner: above it, as most trays are at the bottom")
        << whole << QRect(1, 775, 24, 24) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(0, 775 - 4 - 633, 380, 633);
    // Vertical bars.
    const QRect leftBar(48, 0, 1872, 1080);
    QTest::newRow("left bar: beside the icon, centred on it")
        << leftBar << QRect(12, 500, 24, 24) << QPoint(5, 5) << room << TrayEdge::left
        << QRect(48, 511 - 316, 380, 633);
    QTest::newRow("left bar, icon near the top: kept on screen")
        << leftBar << QRect(12, 10, 24, 24) << QPoint(5, 5) << room << TrayEdge::left << QRect(48, 0, 380, 633);
    const QRect rightBar(0, 0, 1872, 1080);
    QTest::newRow("right bar: beside the icon") << rightBar << QRect(1884, 1040, 24, 24) << QPoint(5, 5) << room
                                                << TrayEdge::right << QRect(1872 - 380, 1080 - 633, 380, 633);
    // Small screens: the panel keeps to its side of the icon and shrinks.
    const QRect small(0, 0, 1024, 568);
    QTest::newRow("small screen, bottom bar: as tall as the room above")
        << small << QRect(1000, 572, 24, 24) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(1024 - 380, 0, 380, 568);
    QTest::newRow("small screen, no reserved room: shorter than wanted")
        << QRect(0, 0, 1024, 600) << QRect(990, 575, 22, 22) << QPoint(5, 5) << room << TrayEdge::bottom
        << QRect(1024 - 380, 0, 380, 575 - 4);
    QTest::newRow("taller than the screen: the whole height")
        << whole << QRect(600, 0, 24, 24) << QPoint(5, 5) << QSize(380, 2000) << TrayEdge::top
        << QRect(611 - 190, 28, 380, 800 - 28);
    // No geometry (a StatusNotifier host gives none): next to a square
    // around the pointer, which is where the icon was clicked. (A centre is
    // QRect's: the lower of the two middle pixels.)
    QTest::newRow("no geometry, pointer in a bottom bar")
        << bottomBar << QRect() << QPoint(1700, 1064) << room << TrayEdge::bottom
        << QRect(1699 - 190, 1048 - 4 - 633, 380, 633);
    QTest::newRow("no geometry, pointer in a top bar")
        << topBar << QRect() << QPoint(1000, 12) << room << TrayEdge::top << QRect(999 - 190, 12 + 16 + 4, 380, 633);
    QTest::newRow("empty geometry: at the pointer")
        << topBar << QRect(0, 0, 0, 0) << QPoint(1000, 12) << room << TrayEdge::top << QRect(999 - 190, 32, 380, 633);
    QTest::newRow("geometry off every screen: at the pointer")
        << bottomBar << QRect(-5000, -5000, 24, 24) << QPoint(30, 1060) << room << TrayEdge::bottom
        << QRect(0, 1060 - 16 - 4 - 633, 380, 633);
}

void TestPanelPlacement::geometry()
{
    QFETCH(QRect, available);
    QFETCH(QRect, icon);
    QFETCH(QPoint, pointer);
    QFETCH(QSize, wanted);
    QFETCH(TrayEdge, edge);
    QFETCH(QRect, expected);
    const QRect anchor = panelAnchor(icon, pointer, available);
    QCOMPARE(trayEdge(anchor, available), edge);
    // Takes the raw icon and pointer, not the anchor above, so it has to settle on the same anchor
    // for the overlap check below to hold.
    const QRect panel = panelGeometry(icon, pointer, wanted, available);
    QCOMPARE(panel, expected);
    // On screen, never over the icon, and no larger than it wanted.
    QVERIFY(available.contains(panel));
    QVERIFY(!panel.intersects(anchor));
    QVERIFY(panel.width() <= wanted.width() && panel.height() <= wanted.height());
}

void TestPanelPlacement::secondStartRaisesTheFirst()
{
    const QString folder = test::scratchDir(QStringLiteral("single-instance"));
    SingleInstance first(folder);
    QVERIFY(first.claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    {
        SingleInstance second(folder);
        QVERIFY(!second.claim());
    }
    // The second instance is already destroyed here, so its request must outlive it. The wait runs
    // the event loop and counts only a signal that arrives meanwhile.
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.size(), 1);
}

QTEST_GUILESS_MAIN(TestPanelPlacement)
#include "tst_panel_placement.moc"
