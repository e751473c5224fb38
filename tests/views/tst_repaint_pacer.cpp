// A window asked to repaint again within a beat of its last paint is painted
// once, on the next beat, for everything asked meanwhile; nothing asked is
// ever left unpainted.

#include "platform/testing/manual_clock.h"
#include "views/repaint_pacer.h"
#include "views/ticker.h"

#include <QPaintEvent>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

using namespace qbk;
using namespace std::chrono_literals;

namespace {

class CountingWindow : public QWidget {
public:
    int paints = 0;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        painted += event->region();
    }
};

} // namespace

class TestRepaintPacer : public QObject {
    Q_OBJECT

private:
    ManualClock m_clock;

    // Lets the posted requests of this turn through.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<CountingWindow> shownWindow()
    {
        auto window = std::make_unique<CountingWindow>();
        window->resize(200, 100);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        settle();
        window->paints = 0;
        window->painted = QRegion();
        return window;
    }

private Q_SLOTS:
    void init() { Clock::setShared(&m_clock); }
    void cleanup() { Clock::setShared(nullptr); }

    void requestsWithinABeatArePaintedOnceOnTheNext()
    {
        RepaintPacer pacer;
        const std::unique_ptr<CountingWindow> window = shownWindow();
        QVERIFY(window);
        const Millis beat = Ticker::animation().interval();

        // The first request after a quiet beat is painted at once.
        m_clock.advance(beat);
        window->update(0, 0, 10, 10);
        settle();
        QCOMPARE(window->paints, 1);

        // Three more within the beat: held, then one paint of all three.
        window->update(20, 0, 10, 10);
        settle();
        window->update(40, 0, 10, 10);
        window->update(60, 0, 10, 10);
        settle();
        QCOMPARE(window->paints, 1);
        QCOMPARE(pacer.heldCount(), 1);
        m_clock.advance(beat);
        settle();
        QCOMPARE(window->paints, 2);
        QCOMPARE(pacer.heldCount(), 0);
        QVERIFY(window->painted.contains(QRect(20, 0, 10, 10)));
        QVERIFY(window->painted.contains(QRect(60, 0, 10, 10)));

        // Nothing more was asked: the next beats paint nothing.
        m_clock.advance(3 * beat);
        settle();
        QCOMPARE(window->paints, 2);
    }

    void aHeldWindowThatGoesOrAPacerThatGoesLosesNothing()
    {
        const Millis beat = Ticker::animation().interval();
        auto pacer = std::make_unique<RepaintPacer>();
        std::unique_ptr<CountingWindow> gone = shownWindow();
        const std::unique_ptr<CountingWindow> kept = shownWindow();
        QVERIFY(gone && kept);
        m_clock.advance(beat);
        for (CountingWindow *w : {gone.get(), kept.get()}) {
            w->update();
            settle();
            w->update();
            settle();
        }
        QCOMPARE(pacer->heldCount(), 2);

        // A held window destroyed: dropped, and the beat touches nothing.
        gone.reset();
        QCOMPARE(pacer->heldCount(), 1);
        // The pacer ending with a paint held: the window is painted anyway.
        const int before = kept->paints;
        pacer.reset();
        settle();
        QCOMPARE(kept->paints, before + 1);
        m_clock.advance(beat);
        settle();
    }
};

QTEST_MAIN(TestRepaintPacer)
#include "tst_repaint_pacer.moc"
