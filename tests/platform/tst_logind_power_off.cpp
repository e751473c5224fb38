/*
 * Follows the monitor's shutdown inhibitor through its life: taken once logind is there, kept
 * while a power-off is pending, given up when the work is reported done, and taken anew after a
 * cancelled power-off or a restart of logind. The fake logind keeps its inhibitors in the order
 * they were taken, so index 0 is the first and index 1 the one after a cancellation. What has to
 * cross the bus is waited for with the QTRY macros; what the monitor must know at once is checked
 * plainly.
 */
#include "platform/logind_power_off_monitor.h"
#include "support/fake_logind.h"
#include "support/test_main.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>

using namespace qbk;
using namespace qbk::test;

// Runs on the test's private session bus, which stands in for the system bus.
class TestLogindPowerOff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void takesADelayInhibitorFromLogind();
    void powerOffIsAnnouncedAndReleased();
    void signalFromAnotherSenderIsIgnored();
    void cancelledPowerOffTakesANewInhibitor();
    void newLogindGetsANewInhibitor();
    void handledWithoutPowerOffChangesNothing();

private:
    std::unique_ptr<FakeLogind> m_logind;
    std::unique_ptr<LogindPowerOffMonitor> m_monitor;
    void startMonitor();
};

// Qt Test runs this before each test function, so each begins with a logind that has no inhibitors
// yet. The monitor is left to startMonitor.
void TestLogindPowerOff::init()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_logind = std::make_unique<FakeLogind>();
    QVERIFY(m_logind->start());
}

void TestLogindPowerOff::cleanup()
{
    // The monitor goes first, so that it does not live to see logind vanish and react to it.
    m_monitor.reset();
    m_logind.reset();
}

void TestLogindPowerOff::startMonitor()
{
    m_monitor = std::make_unique<LogindPowerOffMonitor>(QDBusConnection::sessionBus(), QStringLiteral("Quillbrook"),
                                                        QStringLiteral("Signing the station member out"));
    m_monitor->start();
    // The inhibitor comes with a reply over the bus, after start has returned. Once this wait is
    // over, tests may look at index 0.
    QTRY_VERIFY(m_monitor->holdsInhibitor());
}

void TestLogindPowerOff::takesADelayInhibitorFromLogind()
{
    startMonitor();
    QCOMPARE(m_monitor->logindOwner(), m_logind->uniqueName());
    QCOMPARE(m_logind->inhibitors().size(), 1);
    const auto &inhibitor = m_logind->inhibitors().first();
    QCOMPARE(inhibitor.what, QStringLiteral("shutdown"));
    QCOMPARE(inhibitor.who, QStringLiteral("Quillbrook"));
    QCOMPARE(inhibitor.why, QStringLiteral("Signing the station member out"));
    // A delay inhibitor holds the shutdown up for a limited time only; it does not forbid it.
    QCOMPARE(inhibitor.mode, QStringLiteral("delay"));
    QVERIFY(!m_logind->isReleased(0));
}

void TestLogindPowerOff::powerOffIsAnnouncedAndReleased()
{
    startMonitor();
    QSignalSpy announced(m_monitor.get(), &PowerOffMonitor::willPowerOff);
    m_logind->prepareForShutdown(true);
    QTRY_COMPARE(announced.count(), 1);
    QVERIFY(m_monitor->isPowerOffPending());
    QVERIFY(!m_logind->isReleased(0)); // held until the work is done

    m_logind->prepareForShutdown(true); // repeated: still one announcement
    m_monitor->powerOffHandled();
    // The monitor's own state changes within the call, while logind learns of the release later,
    // hence the wait that follows.
    QVERIFY(!m_monitor->holdsInhibitor());
    QTRY_VERIFY(m_logind->isReleased(0));
    QCOMPARE(announced.count(), 1);
    // No new inhibitor is taken while the power-off is still going ahead.
    QCOMPARE(m_logind->inhibitors().size(), 1);
}

void TestLogindPowerOff::signalFromAnotherSenderIsIgnored()
{
    startMonitor();
    QSignalSpy announced(m_monitor.get(), &PowerOffMonitor::willPowerOff);
    QSignalSpy woke(m_monitor.get(), &PowerOffMonitor::didWake);
    const QString name = QStringLiteral("impostor");
    {
        // A connection of its own has its own unique name, so the signal differs from logind's in
        // its sender.
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QVERIFY(impostor.isConnected());
        FakeLogind::prepareForShutdownFrom(impostor, true);
        // The bus answers a call only after it has passed on what the same
        // connection sent before it ...
        QVERIFY(impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")));
    }
    // Closes the connection only when no QDBusConnection object refers to it any more, which is
    // why the block above ends first.
    QDBusConnection::disconnectFromBus(name);
    // ... so logind's own signal, sent now, reaches the monitor after the
    // impostor's: once it is heard, the impostor's has had its chance.
    m_logind->prepareForSleep(false);
    // The zero count below proves something only after this wait.
    QTRY_COMPARE(woke.count(), 1);
    QCOMPARE(announced.count(), 0);
    QVERIFY(!m_monitor->isPowerOffPending());
    QVERIFY(!m_logind->isReleased(0));
}

void TestLogindPowerOff::cancelledPowerOffTakesANewInhibitor()
{
    startMonitor();
    QSignalSpy announced(m_monitor.get(), &PowerOffMonitor::willPowerOff);
    m_logind->prepareForShutdown(true);
    QTRY_COMPARE(announced.count(), 1);
    m_monitor->powerOffHandled();
    QTRY_VERIFY(m_logind->isReleased(0));

    m_logind->prepareForShutdown(false);
    // The fake lists the inhibitor before the monitor has the reply, so the monitor is waited for
    // separately.
    QTRY_COMPARE(m_logind->inhibitors().size(), 2);
    QTRY_VERIFY(m_monitor->holdsInhibitor());
    QVERIFY(!m_monitor->isPowerOffPending());
    QVERIFY(!m_logind->isReleased(1));

    m_logind->prepareForShutdown(true);
    // A second announcement shows that the cancellation cleared the pending state; a repeat within
    // one power-off is not announced.
    QTRY_COMPARE(announced.count(), 2);
}

void TestLogindPowerOff::newLogindGetsANewInhibitor()
{
    startMonitor();
    // Read now, as the fake is destroyed on the next line.
    const QString firstOwner = m_logind->uniqueName();
    m_logind.reset(); // logind goes away...
    QTRY_VERIFY(m_monitor->logindOwner().isEmpty());
    // Checked without waiting: the inhibitor must be gone no later than the owner's name.
    QVERIFY(!m_monitor->holdsInhibitor());

    m_logind = std::make_unique<FakeLogind>(); // ...and comes back
    QVERIFY(m_logind->start());
    QTRY_COMPARE(m_monitor->logindOwner(), m_logind->uniqueName());
    QVERIFY(m_monitor->logindOwner() != firstOwner);
    QTRY_VERIFY(m_monitor->holdsInhibitor());
    // The new fake starts with an empty list, so one entry means the monitor asked it exactly
    // once.
    QCOMPARE(m_logind->inhibitors().size(), 1);

    QSignalSpy announced(m_monitor.get(), &PowerOffMonitor::willPowerOff);
    m_logind->prepareForShutdown(true);
    // The signal now comes from another unique name, so the monitor must have moved its sender
    // check to the new owner.
    QTRY_COMPARE(announced.count(), 1);
}

void TestLogindPowerOff::handledWithoutPowerOffChangesNothing()
{
    startMonitor();
    m_monitor->powerOffHandled();
    QVERIFY(m_monitor->holdsInhibitor());
    // A QTRY macro would pass at its first look and prove nothing here. Turning the event loop for
    // 20 ms gives a wrong release time to reach the fake.
    QTest::qWait(20);
    QVERIFY(!m_logind->isReleased(0));
}

QTEST_GUILESS_MAIN(TestLogindPowerOff)
#include "tst_logind_power_off.moc"
