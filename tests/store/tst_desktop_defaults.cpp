/*
 * Drives DesktopDefaults through virtual time with a manual clock, in-memory defaults and a
 * scripted login item, so that waits and retries lasting seconds run at once. init() builds fresh
 * fakes before each test, make() wires them into the object under test, applyIfNeeded() starts it,
 * and advancing the clock does the rest. The outcome is read from the stored keys, the recorded
 * registration times, the posted notifications and the number of sleepers left on the clock. The
 * settings callbacks write to the same store that DesktopDefaults is given.
 */
#include "platform/in_process_notifications.h"
#include "platform/login_item.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "store/desktop_defaults.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;
using namespace std::chrono_literals;

namespace {

const QString kApplied = QStringLiteral("didApplyDesktopDefaultsV1");
const QString kLaunch = QStringLiteral("launchAtLogin");
const QString kWindow = QStringLiteral("openAsWindow");

// A login item whose status turns enabled at a given time after the first
// registration (never, by default), recording when it was registered.
class TimedLoginItem final : public LoginItem {
public:
    explicit TimedLoginItem(ManualClock *clock) : m_clock(clock) { }
    Status status() const override
    {
        if (alreadyEnabled)
            return Status::Enabled;
        // Before the first registration there is no start time to count from, so the status cannot
        // turn enabled by waiting alone.
        if (!enableAfter || registeredAt.isEmpty())
            return Status::RequiresApproval;
        // Counted from the first registration, so a retry does not push the moment back:
        // registered at 0 ms with 300 ms set, it is still pending at 299 ms and enabled at 300 ms.
        return m_clock->monotonic() >= registeredAt.first() + *enableAfter ? Status::Enabled : Status::RequiresApproval;
    }
    bool registerItem(QString *) override
    {
        registeredAt.append(m_clock->monotonic());
        // Success here only means the request was taken; status() decides separately whether the
        // item is enabled.
        return true;
    }
    bool unregisterItem(QString *) override { return true; }

    std::optional<Millis> enableAfter;
    // Overrides the timing, so the item reports enabled without ever being registered.
    bool alreadyEnabled = false;
    QList<Millis> registeredAt;

private:
    ManualClock *m_clock;
};

} // namespace

class TestDesktopDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstLaunchRegistersAndSettles();
    void earlierChoiceSettlesAtOnce_data();
    void earlierChoiceSettlesAtOnce();
    void alreadyAppliedDoesNothing();
    void neverEnabledTriesThreeTimes();
    void choiceDuringRegistrationStopsAtNextCheck();
    void alreadyEnabledNeedsNoRegistration();
    void destroyedWhileWaitingChangesNothing();
    void withoutLoginItemNothingSettles();

private:
    // The result is owned by m_desktop and dangles after its reset or the next make().
    DesktopDefaults *make(LoginItem *item);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemoryUserDefaults> m_defaults;
    std::unique_ptr<InProcessNotificationCenter> m_center;
    std::unique_ptr<QSignalSpy> m_posted;
    std::unique_ptr<TimedLoginItem> m_item;
    std::unique_ptr<DesktopDefaults> m_desktop;
    // These count writes through the settings callbacks only; a test that sets a key directly on
    // m_defaults leaves them alone.
    int m_windowWrites = 0;
    int m_launchWrites = 0;
};

void TestDesktopDefaults::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_defaults = std::make_unique<MemoryUserDefaults>();
    m_center = std::make_unique<InProcessNotificationCenter>();
    // The spy has to exist before applyIfNeeded(), which can post before it returns when the item
    // is already enabled.
    m_posted = std::make_unique<QSignalSpy>(m_center.get(), &InProcessNotificationCenter::posted);
    m_item = std::make_unique<TimedLoginItem>(m_clock.get());
    // Qt Test runs all test functions on one object, so the counts would otherwise carry over from
    // the test before.
    m_windowWrites = m_launchWrites = 0;
}

void TestDesktopDefaults::cleanup()
{
    // Users go before what they use: the object under test holds plain pointers to the item,
    // clock, center and defaults, and the item holds one to the clock.
    m_desktop.reset();
    m_item.reset();
    m_posted.reset();
    m_center.reset();
    m_defaults.reset();
    m_clock.reset();
}

DesktopDefaults *TestDesktopDefaults::make(LoginItem *item)
{
    DesktopDefaults::Settings settings;
    settings.setOpenAsWindow = [this](bool v) {
        ++m_windowWrites;
        m_defaults->setValue(kWindow, v);
    };
    settings.setLaunchAtLogin = [this](bool v) {
        ++m_launchWrites;
        m_defaults->setValue(kLaunch, v);
    };
    // The new object is built before the old one is released, so a test that wants only one alive
    // resets m_desktop first.
    m_desktop = std::make_unique<DesktopDefaults>(m_defaults.get(), item, m_clock.get(), m_center.get(), settings);
    return m_desktop.get();
}

void TestDesktopDefaults::firstLaunchRegistersAndSettles()
{
    m_item->enableAfter = 300ms;
    auto *desktop = make(m_item.get());
    // Connected between make() and applyIfNeeded(), because the signal can be emitted inside that
    // call.
    QSignalSpy finished(desktop, &DesktopDefaults::registrationFinished);
    desktop->applyIfNeeded();
    QCOMPARE(m_defaults->value(kWindow), QVariant(true));
    QCOMPARE(m_item->registeredAt, QList<Millis>({0ms}));
    QVERIFY(desktop->isRegistering());
    // The window default is written at once, but the launch key waits until the item is really
    // enabled.
    QVERIFY(!m_defaults->contains(kLaunch));

    m_clock->advance(299ms);
    QVERIFY(!m_defaults->contains(kLaunch));
    m_clock->advance(1ms); // the check at 300 ms sees it enabled
    QCOMPARE(m_defaults->value(kLaunch), QVariant(true));
    QCOMPARE(m_defaults->value(kApplied), QVariant(true));
    QCOMPARE(m_posted->count(), 1);
    QCOMPARE(m_posted->at(0).at(0).toString(), QStringLiteral("QuillbrookLaunchAtLoginStatusDidChange"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(m_clock->sleeperCount(), 0);

    // Long enough for any leftover retry to show up as a second registration.
    m_clock->advance(10s);
    QCOMPARE(m_item->registeredAt.size(), 1);
    QCOMPARE(m_posted->count(), 1);

    desktop->applyIfNeeded(); // settled: the next launch does nothing
    QCOMPARE(m_item->registeredAt.size(), 1);
    QCOMPARE(m_windowWrites, 1);
}

void TestDesktopDefaults::earlierChoiceSettlesAtOnce_data()
{
    // A QVariant column lets an invalid value stand for a key that is not stored at all.
    QTest::addColumn<QVariant>("window");
    QTest::addColumn<bool>("expectedWindow");
    QTest::newRow("window key absent") << QVariant() << true;
    QTest::newRow("window chosen off") << QVariant(false) << false;
}

void TestDesktopDefaults::earlierChoiceSettlesAtOnce()
{
    QFETCH(QVariant, window);
    QFETCH(bool, expectedWindow);
    // The presence of the key is what counts as a choice, even when its value is false.
    m_defaults->setValue(kLaunch, false);
    if (window.isValid())
        m_defaults->setValue(kWindow, window);
    make(m_item.get())->applyIfNeeded();
    QVERIFY(m_item->registeredAt.isEmpty());
    QCOMPARE(m_defaults->value(kApplied), QVariant(true));
    QCOMPARE(m_defaults->value(kLaunch), QVariant(false));
    QCOMPARE(m_defaults->boolean(kWindow), expectedWindow);
    QCOMPARE(m_posted->count(), 0);
    QCOMPARE(m_clock->sleeperCount(), 0);
}

void TestDesktopDefaults::alreadyAppliedDoesNothing()
{
    // The marker alone stops everything, although both other keys are absent.
    m_defaults->setValue(kApplied, true);
    make(m_item.get())->applyIfNeeded();
    QVERIFY(!m_defaults->contains(kWindow));
    QVERIFY(!m_defaults->contains(kLaunch));
    QVERIFY(m_item->registeredAt.isEmpty());
}

void TestDesktopDefaults::neverEnabledTriesThreeTimes()
{
    auto *desktop = make(m_item.get());
    QSignalSpy finished(desktop, &DesktopDefaults::registrationFinished);
    desktop->applyIfNeeded();
    // Each attempt: register, 20 checks 100 ms apart, then 250 ms before the next.
    m_clock->advance(2249ms);
    QCOMPARE(m_item->registeredAt, QList<Millis>({0ms}));
    m_clock->advance(1ms);
    QCOMPARE(m_item->registeredAt, QList<Millis>({0ms, 2250ms}));
    m_clock->advance(2250ms);
    QCOMPARE(m_item->registeredAt, QList<Millis>({0ms, 2250ms, 4500ms}));
    // The third attempt starts at 4500 ms and its checks last 2000 ms, so 6499 ms is the last
    // moment before it gives up.
    m_clock->advance(1999ms);
    QCOMPARE(finished.count(), 0);
    m_clock->advance(1ms); // the 20th wait of the last attempt ends it
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(m_clock->sleeperCount(), 0);
    QVERIFY(!desktop->isRegistering());
    // Without the marker the next launch is free to try again.
    QVERIFY(!m_defaults->boolean(kApplied));
    QVERIFY(!m_defaults->contains(kLaunch));
    QCOMPARE(m_posted->count(), 0);

    // The next launch tries again.
    m_desktop.reset();
    make(m_item.get())->applyIfNeeded();
    // Three registrations from the first object and one made at once by the second, since both
    // share the same item.
    QCOMPARE(m_item->registeredAt.size(), 4);
    QCOMPARE(m_windowWrites, 1); // the window default was written once, the first time
}

void TestDesktopDefaults::choiceDuringRegistrationStopsAtNextCheck()
{
    auto *desktop = make(m_item.get());
    QSignalSpy finished(desktop, &DesktopDefaults::registrationFinished);
    desktop->applyIfNeeded();
    // 550 ms falls between the checks at 500 ms and 600 ms, so the choice below goes unnoticed for
    // another 50 ms.
    m_clock->advance(550ms);
    m_defaults->setValue(kLaunch, false); // the user chose in the settings screen
    QCOMPARE(finished.count(), 0);
    m_clock->advance(50ms);
    QCOMPARE(finished.count(), 1);
    // True means the matter is settled, not that the item was enabled: here the choice was off.
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(m_defaults->value(kApplied), QVariant(true));
    QCOMPARE(m_defaults->value(kLaunch), QVariant(false));
    // No write went through the callback, so the stored false is the user's own.
    QCOMPARE(m_launchWrites, 0);
    QCOMPARE(m_posted->count(), 0);
    QCOMPARE(m_clock->sleeperCount(), 0);
}

void TestDesktopDefaults::alreadyEnabledNeedsNoRegistration()
{
    m_item->alreadyEnabled = true;
    make(m_item.get())->applyIfNeeded();
    // The status is looked at before registering, and all of this settles without advancing the
    // clock.
    QVERIFY(m_item->registeredAt.isEmpty());
    QCOMPARE(m_defaults->value(kLaunch), QVariant(true));
    QCOMPARE(m_defaults->value(kApplied), QVariant(true));
    QCOMPARE(m_posted->count(), 1);
}

void TestDesktopDefaults::destroyedWhileWaitingChangesNothing()
{
    m_item->enableAfter = 300ms;
    make(m_item.get())->applyIfNeeded();
    m_clock->advance(150ms);
    // One wait is pending when the object is destroyed.
    QCOMPARE(m_clock->sleeperCount(), 1);
    m_desktop.reset();
    // Goes past 300 ms, when the item turns enabled and a surviving check would have stored the
    // keys.
    m_clock->advance(10s);
    QVERIFY(!m_defaults->contains(kLaunch));
    QVERIFY(!m_defaults->boolean(kApplied));
    QCOMPARE(m_posted->count(), 0);
    QCOMPARE(m_clock->sleeperCount(), 0);
}

void TestDesktopDefaults::withoutLoginItemNothingSettles()
{
    // With no item to register, the attempt ends as failed inside applyIfNeeded(), yet the window
    // default is still written.
    auto *desktop = make(nullptr);
    QSignalSpy finished(desktop, &DesktopDefaults::registrationFinished);
    desktop->applyIfNeeded();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(m_defaults->value(kWindow), QVariant(true));
    QVERIFY(!m_defaults->boolean(kApplied));
    QCOMPARE(m_clock->sleeperCount(), 0);
}

QTEST_GUILESS_MAIN(TestDesktopDefaults)
#include "tst_desktop_defaults.moc"
