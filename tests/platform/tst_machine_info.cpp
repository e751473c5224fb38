/*
 * Checks the facts the application gathers about its machine, boot, login session and version, and
 * the notification centre inside the process. The parsing functions get raw bytes as a file would
 * hold them, with an empty optional for a file that could not be read, so their results do not
 * depend on the host. The functions that ask the real system are held only to what is true on any
 * machine: a plausible value that stays the same when asked again.
 */
#include "platform/bundle_info.h"
#include "platform/in_process_notifications.h"
#include "platform/machine_info.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;
using namespace qbk::machine_info_detail;

class TestMachineInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceModelFromProductName_data();
    void deviceModelFromProductName();
    void bootTimeFromTimeval_data();
    void bootTimeFromTimeval();
    void bootTimeFromProcStat_data();
    void bootTimeFromProcStat();
    void bootTimeIsStableWithinOneBoot();
    void loginSession_data();
    void loginSession();
    void loginSessionOfThisProcess();
    void appVersionFromTheBundle();
    void notificationCenterPostsNames();
};

void TestMachineInfo::deviceModelFromProductName_data()
{
    QTest::addColumn<std::optional<QByteArray>>("bytes");
    QTest::addColumn<QString>("model");
    // Unreadable, empty and blank all fall back to the same generic model.
    QTest::newRow("unreadable") << std::optional<QByteArray>() << "PC";
    QTest::newRow("empty") << std::optional<QByteArray>("") << "PC";
    QTest::newRow("newline only") << std::optional<QByteArray>("\n") << "PC";
    QTest::newRow("name") << std::optional<QByteArray>("ThinkPad X1 Carbon Gen 9\n") << "ThinkPad X1 Carbon Gen 9";
    // The length is given because a plain C string would end at the NUL: 8 characters, the NUL and
    // 4 more make 13.
    QTest::newRow("up to the first NUL") << std::optional<QByteArray>(QByteArray("OptiPlex\0junk", 13)) << "OptiPlex";
    // The stray byte becomes U+FFFD, which is EF BF BD in UTF-8.
    QTest::newRow("invalid UTF-8 repaired")
        << std::optional<QByteArray>("Box\xff") << QString::fromUtf8("Box\xef\xbf\xbd");
}

void TestMachineInfo::deviceModelFromProductName()
{
    QFETCH(std::optional<QByteArray>, bytes);
    QFETCH(QString, model);
    QCOMPARE(deviceModelFrom(bytes), model);
}

void TestMachineInfo::bootTimeFromTimeval_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<double>("expected");
    // 250000 microseconds are 0.25 s, added to the whole seconds.
    QTest::newRow("with microseconds") << qint64(1700000000) << qint64(250000) << 1700000000.25;
    QTest::newRow("whole") << qint64(1700000000) << qint64(0) << 1700000000.0;
    // Zero seconds means the boot time is unknown, so the microseconds are dropped too: 0.0, not
    // 0.5.
    QTest::newRow("zero seconds") << qint64(0) << qint64(500000) << 0.0;
    QTest::newRow("negative") << qint64(-5) << qint64(0) << 0.0;
}

void TestMachineInfo::bootTimeFromTimeval()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, micros);
    QFETCH(double, expected);
    // The namespace is needed because this slot has the same name as the function under test and
    // would hide it. QCOMPARE allows doubles a relative difference of about 1e-12, here under 2
    // ms, so a lost quarter second still fails.
    QCOMPARE(machine_info_detail::bootTimeFromTimeval(seconds, micros), expected);
}

void TestMachineInfo::bootTimeFromProcStat_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<double>("expected");
    // The btime line stands between others, so it has to be found by its key and not by its
    // position.
    QTest::newRow("btime line") << QByteArray("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n") << 1700000000.0;
    QTest::newRow("missing") << QByteArray("cpu  1 2 3\n") << 0.0;
    QTest::newRow("malformed") << QByteArray("btime soon\n") << 0.0;
    QTest::newRow("zero") << QByteArray("btime 0\n") << 0.0;
}

void TestMachineInfo::bootTimeFromProcStat()
{
    QFETCH(QByteArray, stat);
    QFETCH(double, expected);
    QCOMPARE(machine_info_detail::bootTimeFromProcStat(stat), expected);
}

void TestMachineInfo::bootTimeIsStableWithinOneBoot()
{
    const double first = bootTime();
    // 1e9 seconds falls in 2001, so the 0.0 that stands for an unknown boot time fails here.
    QVERIFY(first > 1e9);
    QVERIFY(first <= double(QDateTime::currentSecsSinceEpoch()));
    QCOMPARE(bootTime(), first);
}

void TestMachineInfo::loginSession_data()
{
    QTest::addColumn<std::optional<QByteArray>>("audit");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    const QString boot = QStringLiteral("0f1e2d3c-aaaa-bbbb-cccc-000000000001");
    QTest::newRow("audit session") << std::optional<QByteArray>("42\n") << "c7"
                                   << "42";
    // 4294967295 is 2^32 - 1, the kernel's mark for an unset audit session, so it must not be
    // taken as an id.
    QTest::newRow("no audit session: logind") << std::optional<QByteArray>("4294967295") << "c7"
                                              << "logind:c7";
    // The spaces around the session id are trimmed before the prefix is added.
    QTest::newRow("unreadable: logind") << std::optional<QByteArray>() << " 3 "
                                        << "logind:3";
    QTest::newRow("garbage: logind") << std::optional<QByteArray>("x") << "3"
                                     << "logind:3";
    // With neither source, the boot id and the user id together form the name, so it changes with
    // each boot.
    QTest::newRow("neither: this boot and user") << std::optional<QByteArray>() << ""
                                                 << "boot:" + boot + ":uid:1000";
}

void TestMachineInfo::loginSession()
{
    QFETCH(std::optional<QByteArray>, audit);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    // The boot id is passed with a trailing newline, as read from a file, and expected without it.
    QCOMPARE(loginSessionIdFrom(audit, xdg, QStringLiteral("0f1e2d3c-aaaa-bbbb-cccc-000000000001\n"), 1000), expected);
    // With the boot id missing as well, there is still a usable name rather than an empty string.
    QCOMPARE(loginSessionIdFrom(std::nullopt, QString(), QString(), 7), QStringLiteral("boot:unknown:uid:7"));
}

void TestMachineInfo::loginSessionOfThisProcess()
{
    const QString id = loginSessionId();
    QVERIFY(!id.isEmpty());
    QCOMPARE(loginSessionId(), id);
}

void TestMachineInfo::appVersionFromTheBundle()
{
    // The main bundle is shared by the whole process, so a later test that needs a version must
    // set its own.
    BundleInfo::setMain(BundleInfo({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.4")}}));
    QCOMPARE(appVersion(), QStringLiteral("2.3.4"));
    BundleInfo::setMain(BundleInfo({{QStringLiteral("CFBundleVersion"), QStringLiteral("77")}}));
    // Without the short version string the fixed default is returned; the build number 77 is not
    // used in its place.
    QCOMPARE(appVersion(), QStringLiteral("1.0.1"));
}

void TestMachineInfo::notificationCenterPostsNames()
{
    QCOMPARE(QString(NotificationName::launchAtLoginStatusDidChange),
             QStringLiteral("QuillbrookLaunchAtLoginStatusDidChange"));
    QCOMPARE(QString(NotificationName::debugOpenCompose), QStringLiteral("QuillbrookDebugOpenCompose"));
    auto *center = InProcessNotificationCenter::defaultCenter();
    // Every caller must get the same centre, or a listener would miss what another part of the
    // program posts.
    QCOMPARE(InProcessNotificationCenter::defaultCenter(), center);
    QSignalSpy spy(center, &InProcessNotificationCenter::posted);
    center->post(NotificationName::debugOpenCompose);
    // No event loop runs in between, so post must emit before it returns.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("QuillbrookDebugOpenCompose"));
}

QTEST_GUILESS_MAIN(TestMachineInfo)
#include "tst_machine_info.moc"
