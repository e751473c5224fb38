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
    void origin_data();
    void origin();
    void secondStartRaisesTheFirst();
};

void TestPanelPlacement::origin_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("expected");
    // Screen 1920 x 1080 with a 24-point bar at the top; panel 380 x 560.
    QTest::newRow("icon in a top bar: centred under it") << QRect(1000, 0, 24, 24) << QPoint(5, 5)
                                                         << QPoint(1011 - 190, 24 + 4);
    QTest::newRow("icon at the right end: kept on screen") << QRect(1890, 0, 24, 24) << QPoint(5, 5)
                                                           << QPoint(1920 - 380, 28);
    QTest::newRow("icon in a bottom-left bar: above it, kept on screen") << QRect(100, 1056, 24, 24) << QPoint(5, 5)
                                                    << QPoint(0, 1056 - 4 - 560);
    QTest::newRow("no geometry: at the pointer") << QRect() << QPoint(300, 200) << QPoint(300, 200);
    QTest::newRow("empty geometry: at the pointer, lower right")
        << QRect(0, 0, 0, 0) << QPoint(1800, 1000) << QPoint(1800 - 380, 1000 - 560);
    QTest::newRow("geometry off every screen: at the pointer")
        << QRect(-5000, -5000, 24, 24) << QPoint(10, 30) << QPoint(10, 30);
    QTest::newRow("pointer at the edge: kept on screen") << QRect() << QPoint(1919, 30) << QPoint(1919 - 380, 30);
}

void TestPanelPlacement::origin()
{
    QFETCH(QRect, icon);
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, expected);
    const QRect available(0, 24, 1920, 1056);
    const QSize panel(380, 560);
    const QPoint at = panelOrigin(icon, pointer, panel, available);
    QCOMPARE(at, expected);
    QVERIFY(available.contains(QRect(at, panel)));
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
    QVERIFY(raised.wait(5000));
    QCOMPARE(raised.size(), 1);
}

QTEST_GUILESS_MAIN(TestPanelPlacement)
#include "tst_panel_placement.moc"
