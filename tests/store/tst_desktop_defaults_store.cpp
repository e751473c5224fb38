/*
 * Checks the same defaults through a whole AppStore, including the main window it shows and the
 * signal it emits. Each test sets up the fakes and stored keys before f.makeStore(), because
 * building the store already starts the registration. The fixture's clock then plays the waits,
 * and resetting f.store ends the store midway.
 */
#include "platform/in_process_notifications.h"
#include "store/desktop_defaults.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

// The store's constructor applies the one-time desktop defaults: the window
// default, then the login item registered in virtual time.
class TestDesktopDefaultsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLaunchShowsTheWindowAndRegisters();
    void laterLaunchKeepsTheUsersChoice();
    void storeGoneDuringRegistration();
};

void TestDesktopDefaultsStore::firstLaunchShowsTheWindowAndRegisters()
{
    StoreFixture f;
    // The store posts to the shared default center, so the spy listens there and is in place
    // before the store exists.
    QSignalSpy posted(InProcessNotificationCenter::defaultCenter(), &InProcessNotificationCenter::posted);
    int registrations = 0;
    f.fakes.loginItem.setOnRegister([&] {
        // The first registration leaves the status as it was, which forces the store through a
        // full attempt and the pause before the retry.
        if (++registrations == 2)
            f.fakes.loginItem.setStatus(LoginItem::Status::Enabled);
    });
    AppStore &store = f.makeStore();
    // Can only attach once the store is built, which is early enough as the first attempt is still
    // waiting.
    QSignalSpy launchChanged(&store, &AppStore::launchAtLoginChanged);
    QVERIFY(store.openAsWindow());
    QCOMPARE(registrations, 1);
    QVERIFY(!store.launchAtLogin());
    QTRY_COMPARE(f.fakes.mainWindow.shown, QList<AppStore *>({&store})); // on the next turn

    // One attempt takes 20 × 100 ms plus a 250 ms pause, so the retry is due at 2250 ms.
    f.clock.advance(2249ms);
    QCOMPARE(registrations, 1);
    f.clock.advance(1ms); // the second attempt registers, and its first check sees it
    QCOMPARE(registrations, 2);
    QVERIFY(store.launchAtLogin());
    QCOMPARE(launchChanged.count(), 1);
    QVERIFY(f.defaults.boolean(QStringLiteral("didApplyDesktopDefaultsV1")));
    QCOMPARE(posted.count(), 1);
    QCOMPARE(posted.at(0).at(0).toString(), QStringLiteral("QuillbrookLaunchAtLoginStatusDidChange"));
}

void TestDesktopDefaultsStore::laterLaunchKeepsTheUsersChoice()
{
    StoreFixture f;
    f.defaults.setValue(QStringLiteral("openAsWindow"), false);
    f.defaults.setValue(QStringLiteral("launchAtLogin"), false);
    AppStore &store = f.makeStore();
    QVERIFY(!store.openAsWindow());
    QVERIFY(!store.launchAtLogin());
    QCOMPARE(f.fakes.loginItem.registerCount(), 0);
    // A stored choice settles the defaults without any registration.
    QVERIFY(f.defaults.boolean(QStringLiteral("didApplyDesktopDefaultsV1")));
    // The window is shown on a later turn, so an empty list would prove nothing before this.
    f.settle();
    QVERIFY(f.fakes.mainWindow.shown.isEmpty());
}

void TestDesktopDefaultsStore::storeGoneDuringRegistration()
{
    StoreFixture f;
    f.makeStore();
    QCOMPARE(f.fakes.loginItem.registerCount(), 1);
    // Midway through the first attempt, with the retry still 1750 ms off.
    f.clock.advance(500ms);
    f.store.reset();
    // Passes the times of both retries, 2250 ms and 4500 ms, so the count of 1 shows that they
    // ended with the store.
    f.clock.advance(10s);
    QCOMPARE(f.fakes.loginItem.registerCount(), 1);
    QVERIFY(!f.defaults.contains(QStringLiteral("launchAtLogin")));
    QVERIFY(!f.defaults.boolean(QStringLiteral("didApplyDesktopDefaultsV1")));
}

QTEST_GUILESS_MAIN(TestDesktopDefaultsStore)
#include "tst_desktop_defaults_store.moc"
