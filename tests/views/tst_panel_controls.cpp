/*
 * Tests the small controls of the panel: the connection banner, the QR code card with its
 * countdown, the round compose button and the quit button. The widgets are real and are checked
 * through size hints, visibility, simulated clicks and pixels grabbed from a rendering. All slots
 * share one hand-driven clock and one appearance override, both installed before the first slot,
 * so time moves only when a test advances it and a slot that changes the appearance must put light
 * back.
 */
#include "model/server_date.h"
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "views/panel_controls.h"
#include "views/ticker.h"
#include "views/typography.h"

#include <QVBoxLayout>

using namespace qbk;
using namespace std::chrono_literals;

namespace {
QString hexOf(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

// A neighbour of known size, so that whatever the layout's height has beyond 30 comes from the
// banner.
class Box : public QWidget {
public:
    QSize sizeHint() const override { return {50, 30}; }
};
} // namespace

class TestPanelControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bannerTakesNoSpaceWhenConnected();
    void bannerStates_data();
    void bannerStates();
    void countdown_data();
    void countdown();
    void qrCardCountdownTicks();
    void qrCardIsWhiteInDark();
    void qrImageIsNotSmoothed();
    void qrCardWithoutImageShowsSpinner();
    void composeFabCallsItsAction();
    void quitButtonForms();

private:
    // Installed by pointer as the shared clock, so it has to live as long as anything may ask for
    // the time; cleanupTestCase() withdraws it before this object goes.
    ManualClock m_clock;
};

void TestPanelControls::initTestCase()
{
    Clock::setShared(&m_clock);
    // Fixes the appearance, so that the system's own setting cannot change the colours under test.
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestPanelControls::cleanupTestCase()
{
    m_clock.advance(2000ms);
    Clock::setShared(nullptr);
}

void TestPanelControls::bannerTakesNoSpaceWhenConnected()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins and spacing the layout's height is just the sum of its visible items, which
    // makes the exact 30 below possible.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *banner = new ConnectionBanner(ConnectionState::connected);
    layout->addWidget(banner);
    layout->addWidget(new Box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // isHidden() is the stricter check: showing the window also shows children that were not
    // hidden explicitly, so the banner must have hidden itself.
    QVERIFY(banner->isHidden());
    QCOMPARE(banner->sizeHint(), QSize(0, 0));
    QCOMPARE(layout->sizeHint().height(), 30);

    banner->setState(ConnectionState::connecting);
    QVERIFY(banner->isVisible());
    QVERIFY(layout->sizeHint().height() > 30);
    banner->setState(ConnectionState::connected);
    QVERIFY(banner->isHidden());
    QCOMPARE(layout->sizeHint().height(), 30);

    // Connected before it had a parent, then the connection drops.
    auto *late = new ConnectionBanner(ConnectionState::connected);
    // Showing a widget that has no parent opens it as a window of its own. The banner must
    // therefore only remember that it wants to be seen until a layout takes it in.
    late->setState(ConnectionState::connecting);
    QVERIFY(!late->isVisible());
    layout->addWidget(late);
    // A layout shows a widget added to a visible window through the event loop, not at once, hence
    // the waiting form.
    QTRY_VERIFY(late->isVisible());
}

void TestPanelControls::bannerStates_data()
{
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spinner");
    QTest::newRow("connecting") << ConnectionState::connecting << QString::fromUtf8("Connecting…") << true;
    QTest::newRow("disconnected") << ConnectionState::disconnected << QString::fromUtf8("Offline, retrying…") << true;
    QTest::newRow("stopped") << ConnectionState::stopped << "Not connected" << false;
    QTest::newRow("connected") << ConnectionState::connected << "" << false;
}

void TestPanelControls::bannerStates()
{
    QFETCH(ConnectionState, state);
    QFETCH(QString, text);
    QFETCH(bool, spinner);
    ConnectionBanner banner(state);
    QCOMPARE(ConnectionBanner::text(state), text);
    QCOMPARE(banner.spinnerShown(), spinner);
    // A banner without a parent is never shown as a window of its own; once
    // placed in a window it shows, except while connected.
    QVERIFY(!banner.isVisible());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(&banner);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(banner.isVisible(), state != ConnectionState::connected);
    // The layout made the window the banner's parent. The window is destroyed first, being
    // declared later, and would delete its child, which lives on the stack; so the banner is
    // detached before that.
    layout->removeWidget(&banner);
    banner.setParent(nullptr);
}

void TestPanelControls::countdown_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<QString>("text");
    // Seconds are rounded to the nearest whole and then split: 125.4 gives 125, which is 2:05, and
    // 59.5 gives 60, which is 1:00. Times in the past stop at 0:00, and minutes run on past 59
    // instead of turning into hours.
    QTest::newRow("125.4 s") << qint64(125400) << "Code refreshes in 2:05";
    QTest::newRow("59.5 s rounds up") << qint64(59500) << "Code refreshes in 1:00";
    QTest::newRow("0.4 s") << qint64(400) << "Code refreshes in 0:00";
    QTest::newRow("past") << qint64(-30000) << "Code refreshes in 0:00";
    QTest::newRow("an hour: no hours") << qint64(3600000) << "Code refreshes in 60:00";
    QTest::newRow("270 s") << qint64(270000) << "Code refreshes in 4:30";
}

void TestPanelControls::countdown()
{
    QFETCH(qint64, aheadMs);
    QFETCH(QString, text);
    const QDateTime now = m_clock.now();
    QCOMPARE(qrCountdownText(now.addMSecs(aheadMs), now), text);
}

void TestPanelControls::qrCardCountdownTicks()
{
    QrCodeCard card(120);
    QCOMPARE(card.countdownText(), std::optional<QString>());
    // Text that is not a server date counts as no expiry, so no countdown appears.
    card.setExpiresAt(QStringLiteral("tomorrow"));
    QCOMPARE(card.countdownText(), std::optional<QString>());
    // The height without a countdown line, kept as the baseline: a valid expiry must make the card
    // taller.
    const int without = card.heightForWidth(300);
    card.setExpiresAt(formatServerDatePlain(m_clock.now().addSecs(3)));
    QVERIFY(card.heightForWidth(300) > without);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // The card listens to the ticker only while shown; hiding it ends the subscription, as checked
    // at the end.
    QVERIFY(Ticker::seconds().isSubscribed(&card));
    QCOMPARE(card.countdownText(), std::optional<QString>("Code refreshes in 0:03"));
    // Jumps past the expiry in one go: 3 seconds ahead becomes 2 seconds ago, which still reads
    // 0:00.
    m_clock.advance(5000ms);
    QCOMPARE(card.countdownText(), std::optional<QString>("Code refreshes in 0:00"));
    card.hide();
    QVERIFY(!Ticker::seconds().isSubscribed(&card));
}

void TestPanelControls::qrCardIsWhiteInDark()
{
    Appearance::shared().setOverride(ColorScheme::dark);
    QrCodeCard card(100);
    // One black pixel stretched over the whole code area, so the centre must be black and any
    // white comes from the card itself.
    QImage code(1, 1, QImage::Format_RGB32);
    code.fill(Qt::black);
    card.setImage(code);
    card.resize(200, card.heightForWidth(200));
    const QImage img = card.grab().toImage();
    const QRectF r = card.cardRect();
    // The padding around the code.
    QCOMPARE(hexOf(img.pixelColor(int(r.left()) + 5, int(r.center().y()))), QStringLiteral("#FFFFFF"));
    QCOMPARE(hexOf(img.pixelColor(int(r.center().x()), int(r.top()) + 5)), QStringLiteral("#FFFFFF"));
    QCOMPARE(hexOf(img.pixelColor(int(r.center().x()), int(r.center().y()))), QStringLiteral("#000000"));
    // The override is shared with the slots that follow, so light is restored here.
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestPanelControls::qrImageIsNotSmoothed()
{
    QrCodeCard card(100);
    // A checkerboard of two by two modules. Drawn 100 pixels wide, each module covers 50, with a
    // black to white edge in the middle of the top row.
    QImage code(2, 2, QImage::Format_RGB32);
    code.setPixel(0, 0, qRgb(0, 0, 0));
    code.setPixel(1, 0, qRgb(255, 255, 255));
    code.setPixel(0, 1, qRgb(255, 255, 255));
    code.setPixel(1, 1, qRgb(0, 0, 0));
    card.setImage(code);
    card.resize(120, card.heightForWidth(120));
    const QImage img = card.grab().toImage();
    const QRectF inner = card.cardRect().adjusted(10, 10, -10, -10);
    // The first pixel column of the right-hand module: mid - 1 is the last black one. Smooth
    // scaling would leave greys on both sides of this edge.
    const int mid = int(inner.left() + 50);
    const int top = int(inner.top()) + 2;
    // Either side of the module edge: pure black, then pure white.
    QCOMPARE(hexOf(img.pixelColor(mid - 1, top)), QStringLiteral("#000000"));
    QCOMPARE(hexOf(img.pixelColor(mid, top)), QStringLiteral("#FFFFFF"));
}

void TestPanelControls::qrCardWithoutImageShowsSpinner()
{
    QrCodeCard card(100);
    // The card is never shown in this test, so isVisible() would be false throughout; isHidden()
    // reports the spinner's own flag.
    QVERIFY(!card.findChild<ProgressSpinner *>()->isHidden());
    QImage code(4, 4, QImage::Format_RGB32);
    code.fill(Qt::black);
    card.setImage(code);
    QVERIFY(card.findChild<ProgressSpinner *>()->isHidden());
    // A null image takes the code away again and must bring the spinner back.
    card.setImage(QImage());
    QVERIFY(!card.findChild<ProgressSpinner *>()->isHidden());
}

void TestPanelControls::composeFabCallsItsAction()
{
    int pressed = 0;
    ComposeFab fab([&] { ++pressed; });
    // The click positions below assume the full 80 by 80 size: (40, 40) is the centre, and (4, 4)
    // lies in a corner outside the circle.
    fab.resize(fab.sizeHint());
    QCOMPARE(fab.sizeHint(), QSize(80, 80));
    QCOMPARE(fab.toolTip(), QStringLiteral("Send a request"));
    fab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fab));
    QTest::mouseClick(&fab, Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(pressed, 1);
    // The padding around the circle is not the button.
    QTest::mouseClick(&fab, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(pressed, 1);
}

void TestPanelControls::quitButtonForms()
{
    int quits = 0;
    QuitButton compact(false);
    compact.setTerminate([&] { ++quits; });
    QuitButton wide(true);
    QCOMPARE(compact.label(), QStringLiteral("Quit Quillbrook"));
    // The compact form has no vertical padding: only its text line.
    const QFontMetricsF fm(Typography::font(TextStyle::caption));
    // An upper bound, not an exact height: one caption line or 11.5, whichever is larger, rounded
    // up. The wide form below is exact, at 14 more than the font's height.
    QVERIFY(compact.sizeHint().height() <= qCeil(std::max(fm.height(), 11.5)));
    QCOMPARE(wide.sizeHint().height(), qCeil(fm.height() + 14));
    QCOMPARE(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    compact.resize(compact.sizeHint());
    compact.show();
    QVERIFY(QTest::qWaitForWindowExposed(&compact));
    // Without a position, the click goes to the widget's centre.
    QTest::mouseClick(&compact, Qt::LeftButton);
    QCOMPARE(quits, 1);
}

QTEST_MAIN(TestPanelControls)
#include "tst_panel_controls.moc"
