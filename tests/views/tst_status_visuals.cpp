/*
 * Checks the waiting-time texts and the colours, sizes and texts of the status widgets, with time
 * under the test's control. A manual clock is installed as the shared one for the whole run, and
 * the timer text and the ticker behind it move only when a test advances it. The ticker is shared
 * as well and outlives each test, so cleanup() lets its loop run out before the next test starts.
 */
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "views/status_visuals.h"
#include "views/text_label.h"
#include "views/ticker.h"

#include <limits>

using namespace qbk;
using namespace std::chrono_literals;

namespace {
// The name leaves out alpha, so a translucent colour compares equal to its solid form;
// chipColours() checks alpha on its own.
QString hexOf(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }
} // namespace

class TestStatusVisuals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void formatElapsed_data();
    void formatElapsed();
    void overdueThreshold_data();
    void overdueThreshold();
    void waitTimerTicksWhileShown();
    void tickerRunsOnlyWhileSubscribed();
    void chipColours_data();
    void chipColours();
    void waitingChipIsSolidYellow();
    void prominentChipIsLarger();
    void dotColours_data();
    void dotColours();
    void combinedBadgeText();
    void pillWithoutChevron();

private:
    void drainTicker();
    // The shared clock points at this member, so cleanupTestCase() has to clear it before the
    // object goes.
    ManualClock m_clock;
};

void TestStatusVisuals::initTestCase()
{
    Clock::setShared(&m_clock);
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestStatusVisuals::cleanup() { drainTicker(); }

void TestStatusVisuals::cleanupTestCase()
{
    // The loop has to end while the manual clock is still in place, since only advance() can wake
    // it.
    drainTicker();
    Clock::setShared(nullptr);
}

// Lets a loop that found nobody subscribed run to its end.
void TestStatusVisuals::drainTicker()
{
    // Two steps of one tick each: the first wakes a sleeping loop, the second covers one that went
    // to sleep once more.
    m_clock.advance(1000ms);
    m_clock.advance(1000ms);
}

void TestStatusVisuals::formatElapsed_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0:00";
    // Parts of a second are cut off, not rounded: 59.9 stays below a minute.
    QTest::newRow("59.9") << 59.9 << "0:59";
    QTest::newRow("60") << 60.0 << "1:00";
    QTest::newRow("75") << 75.0 << "1:15";
    QTest::newRow("3599") << 3599.0 << "59:59";
    QTest::newRow("3600") << 3600.0 << "1:00:00";
    // Hours run on past a day: 90061 is 25 times 3600 plus 61 seconds.
    QTest::newRow("25h 1m 1s") << 90061.0 << "25:01:01";
    QTest::newRow("a year") << 31536000.0 << "8760:00:00";
    QTest::newRow("negative") << -5.0 << "0:00";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0:00";
    // Infinity gives zero like nan, while the huge but finite value in the next row is held at a
    // limit.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0:00";
    // Held at the largest signed 64-bit number of seconds, 9223372036854775807, which is this many
    // hours, 30 minutes and 7 seconds.
    QTest::newRow("beyond 64 bits") << 1e30 << "2562047788015215:30:07";
}

void TestStatusVisuals::formatElapsed()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    // The qualifier is needed: inside this class the plain name means the test slot itself.
    QCOMPARE(qbk::formatElapsed(seconds), text);
}

void TestStatusVisuals::overdueThreshold_data()
{
    QTest::addColumn<qint64>("agoMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overdue");
    // Half a second short of the limit. Rounding up would show 5:00 and mark it overdue; the next
    // row shows that exactly 300 s counts as overdue.
    QTest::newRow("299.5 s") << qint64(299500) << "4:59" << false;
    QTest::newRow("300 s") << qint64(300000) << "5:00" << true;
    QTest::newRow("an hour") << qint64(3600000) << "1:00:00" << true;
    // A start time ahead of the clock, as with clocks that disagree, shows zero and not a negative
    // time.
    QTest::newRow("10 s in the future") << qint64(-10000) << "0:00" << false;
}

void TestStatusVisuals::overdueThreshold()
{
    QFETCH(qint64, agoMs);
    QFETCH(QString, text);
    QFETCH(bool, overdue);
    const QDateTime now = m_clock.now();
    const WaitTimerState state = waitTimerState(now.addMSecs(-agoMs), now);
    QCOMPARE(state.text, text);
    QCOMPARE(state.overdue, overdue);
    // No start time reads as zero and not overdue. The parentheses around the braces keep the
    // macro from splitting its arguments at the comma.
    QCOMPARE(waitTimerState(std::nullopt, now), (WaitTimerState{QStringLiteral("0:00"), false}));
}

void TestStatusVisuals::waitTimerTicksWhileShown()
{
    QWidget window;
    // Starts 298 s back, so two ticks bring it exactly to the 300 s limit, where text and colour
    // change together.
    auto *timer = new WaitTimerText(m_clock.now().addMSecs(-298000), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Ticker::seconds().isSubscribed(timer));
    QCOMPARE(timer->currentState().text, QStringLiteral("4:58"));
    QCOMPARE(hexOf(timer->currentColor()), hexOf(Palette::secondaryInk().resolve()));
    m_clock.advance(2000ms);
    QCOMPARE(timer->currentState().text, QStringLiteral("5:00"));
    QCOMPARE(hexOf(timer->currentColor()), QStringLiteral("#C41230"));
    // Equal-width digits: the width does not change from tick to tick.
    const int width = timer->sizeHint().width();
    // From 5:00 to 5:01: the digit 1 must take as much room as the 0, or the text beside it would
    // shift each second.
    m_clock.advance(1000ms);
    QCOMPARE(timer->sizeHint().width(), width);
    window.hide();
    // Hiding the window is enough to unsubscribe, so a timer nobody sees does not keep the ticker
    // running.
    QVERIFY(!Ticker::seconds().isSubscribed(timer));
}

void TestStatusVisuals::tickerRunsOnlyWhileSubscribed()
{
    Ticker &ticker = Ticker::seconds();
    // Starts from a stopped loop, whatever ran before.
    drainTicker();
    QVERIFY(!ticker.isRunning());
    int ticks = 0;
    auto connection = connect(&ticker, &Ticker::tick, this, [&] { ++ticks; });
    {
        QObject subscriber;
        ticker.subscribe(&subscriber);
        ticker.subscribe(&subscriber); // once is enough
        QCOMPARE(ticker.subscriberCount(), 1);
        QVERIFY(ticker.isRunning());
        m_clock.advance(3000ms);
        // One advance over three seconds gives three separate ticks, not a single late one.
        QCOMPARE(ticks, 3);
    } // destroyed: drops out
    QCOMPARE(ticker.subscriberCount(), 0);
    // The loop wakes once more, finds no subscriber and ends without emitting a tick, so the count
    // stays at 3.
    m_clock.advance(1000ms);
    QCOMPARE(ticks, 3);
    QVERIFY(!ticker.isRunning());
    QCOMPARE(m_clock.sleeperCount(), 0);
    // `ticks` is a local, but the ticker and the context object both live on, so the connection
    // has to be cut here.
    disconnect(connection);
}

void TestStatusVisuals::chipColours_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tint");
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<int>("fillAlphaPercent");
    QTest::newRow("waiting") << "waiting"
                             << "#FFE14D"
                             << "#1A1206" << 100;
    QTest::newRow("acknowledged") << "acknowledged"
                                  << "#5789F2"
                                  << "#3457C4" << 16;
    QTest::newRow("done") << "done"
                          << "#2FA24F"
                          << "#1E7A38" << 16;
    QTest::newRow("canceled") << "canceled"
                              << "#8A8170"
                              << "#6E6553" << 16;
    QTest::newRow("expired") << "expired"
                             << "#8A8170"
                             << "#6E6553" << 16;
    // Statuses are matched with case: this one falls through to the grey that canceled and expired
    // also have.
    QTest::newRow("Waiting is not waiting") << "Waiting"
                                            << "#8A8170"
                                            << "#6E6553" << 16;
}

void TestStatusVisuals::chipColours()
{
    QFETCH(QString, status);
    QFETCH(QString, tint);
    QFETCH(QString, foreground);
    QFETCH(int, fillAlphaPercent);
    QCOMPARE(hexOf(StatusChip::tint(status).resolve(ColorScheme::light)), tint);
    QCOMPARE(hexOf(StatusChip::foreground(status).resolve(ColorScheme::light)), foreground);
    // Compared as whole percent, so the rounding in how a colour stores its alpha does not matter.
    QCOMPARE(qRound(StatusChip::fill(status).resolve(ColorScheme::dark).alphaF() * 100), fillAlphaPercent);
}

void TestStatusVisuals::waitingChipIsSolidYellow()
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set before the chip is made and painted, so that each pass draws in its own scheme.
        Appearance::shared().setOverride(scheme);
        StatusChip chip(QStringLiteral("waiting"), true);
        chip.resize(chip.sizeHint());
        const QImage img = chip.grab().toImage();
        // Inside the capsule, left of the text.
        QCOMPARE(hexOf(img.pixelColor(5, img.height() / 2)), QStringLiteral("#FFE14D"));
    }
    // Back to light, which initTestCase() set for all tests.
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestStatusVisuals::prominentChipIsLarger()
{
    StatusChip small(QStringLiteral("done"), false);
    StatusChip large(QStringLiteral("done"), true);
    QCOMPARE(small.text(), large.text());
    QVERIFY(large.sizeHint().width() > small.sizeHint().width());
    QVERIFY(large.sizeHint().height() > small.sizeHint().height());
}

void TestStatusVisuals::dotColours_data()
{
    QTest::addColumn<std::optional<QString>>("status");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("color");
    QTest::newRow("none") << std::optional<QString>() << false << "#8A8170";
    QTest::newRow("available") << std::optional<QString>("available") << false << "#2FA24F";
    QTest::newRow("busy") << std::optional<QString>("busy") << false << "#FFE14D";
    // On a selected, yellow background a yellow dot would vanish, so busy turns dark there. The
    // row with "away" shows that selection leaves the grey of an unknown status alone.
    QTest::newRow("busy on yellow") << std::optional<QString>("busy") << true << "#1A1206";
    QTest::newRow("dnd") << std::optional<QString>("dnd") << false << "#8A8170";
    QTest::newRow("other") << std::optional<QString>("away") << true << "#8A8170";
    QTest::newRow("Busy") << std::optional<QString>("Busy") << false << "#8A8170";
}

void TestStatusVisuals::dotColours()
{
    QFETCH(std::optional<QString>, status);
    QFETCH(bool, selected);
    QFETCH(QString, color);
    QCOMPARE(hexOf(StatusDot::color(status, selected).resolve(ColorScheme::light)), color);
    QCOMPARE(StatusDot(status, selected).sizeHint(), QSize(8, 8));
}

void TestStatusVisuals::combinedBadgeText()
{
    QCOMPARE(CombinedBadge(3).text(), QString::fromUtf8("Combined \u00B7 3"));
    QCOMPARE(CombinedBadge(0).text(), QString::fromUtf8("Combined \u00B7 0"));
}

void TestStatusVisuals::pillWithoutChevron()
{
    // Made without a parent: the pill adopts the dot as its child and so deletes it.
    auto *dot = new StatusDot(QStringLiteral("busy"), false);
    StatusPillLabel plain(dot, QStringLiteral("R&D <b>busy</b>"), false);
    StatusPillLabel chevron(new StatusDot(QStringLiteral("busy"), false), QStringLiteral("R&D <b>busy</b>"), true);
    QCOMPARE(dot->parentWidget(), &plain);
    // The ampersand and the tags come back unchanged, so the text is taken neither as a shortcut
    // nor as markup.
    QCOMPARE(plain.text(), QStringLiteral("R&D <b>busy</b>"));
    QVERIFY(chevron.sizeHint().width() > plain.sizeHint().width());
    // Fixes the width at what the first text needs, so that the longer text set below no longer
    // fits.
    plain.resize(plain.sizeHint());
    QCOMPARE(dot->geometry().left(), 10);
    // A text cut at its width is whole in the tooltip, as plain text, and
    // the tooltip follows the text at the same width.
    plain.setText(QStringLiteral("R&D <b>busy</b> with a much longer status"));
    QCOMPARE(plain.toolTip(), plainToolTip(plain.text()));
    // Once the text fits again the tooltip has to go, or it would still show the old status.
    plain.setText(QStringLiteral("R&D"));
    QVERIFY(plain.toolTip().isEmpty());
}

QTEST_MAIN(TestStatusVisuals)
#include "tst_status_visuals.moc"
