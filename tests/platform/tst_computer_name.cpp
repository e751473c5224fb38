// The computer's name for pairing: hostnamed's pretty host name on the bus,
// else /etc/machine-info, else the host name. The bus part runs against a
// fake hostnamed on the test's private session bus, served from a thread of
// its own because the question is asked with a blocking call.
#include "platform/computer_name.h"
#include "support/test_main.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSemaphore>
#include <QThread>

#include <utility>

using namespace qbk;
using namespace qbk::computer_name_detail;

namespace {

const QString kService = QStringLiteral("org.freedesktop.hostname1");
const QString kPath = QStringLiteral("/org/freedesktop/hostname1");

// hostnamed's one property we read.
class FakeHostnamed : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname READ prettyHostname)
public:
    explicit FakeHostnamed(QString pretty) : m_pretty(std::move(pretty)) { }
    QString prettyHostname() const { return m_pretty; }

private:
    QString m_pretty;
};

// The fake on its own thread and bus connection. A silent one owns the name
// but its thread is kept busy, so no call is ever answered.
class HostnamedThread {
public:
    HostnamedThread(const QString &pretty, bool silent = false)
    {
        m_thread.start();
        m_fake = new FakeHostnamed(pretty);
        m_fake->moveToThread(&m_thread);
        if (silent)
            QMetaObject::invokeMethod(m_fake, [this] { m_busy.acquire(); });
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-hostnamed"));
        m_bus.registerObject(kPath, m_fake, QDBusConnection::ExportAllProperties);
        m_bus.registerService(kService);
    }
    ~HostnamedThread()
    {
        m_busy.release();
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-hostnamed"));
        // Deleted on its thread before that thread is told to quit: a
        // deleteLater posted there could still be queued when the thread's
        // loop ends, and the fake would never go.
        FakeHostnamed *fake = std::exchange(m_fake, nullptr);
        QMetaObject::invokeMethod(
            fake, [fake] { delete fake; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QSemaphore m_busy;
    FakeHostnamed *m_fake = nullptr;
    QDBusConnection m_bus{QString()};
};

} // namespace

class TestComputerName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void machineInfo_data();
    void machineInfo();
    void choice_data();
    void choice();
    void overTheBus_data();
    void overTheBus();
    void busThatDoesNotAnswer();
    void thisComputer();
};

void TestComputerName::machineInfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("pretty");
    QTest::newRow("absent") << QByteArray("CHASSIS=desktop\n") << QString();
    QTest::newRow("plain") << QByteArray("PRETTY_HOSTNAME=Reception\n") << "Reception";
    QTest::newRow("double quotes") << QByteArray("CHASSIS=desktop\nPRETTY_HOSTNAME=\"Front Desk 2\"\n")
                                   << "Front Desk 2";
    QTest::newRow("single quotes keep backslashes") << QByteArray("PRETTY_HOSTNAME='Room \\4'") << "Room \\4";
    QTest::newRow("escapes in double quotes")
        << QByteArray(R"(PRETTY_HOSTNAME="Dr \"Lee\" \\ \$5 \n")") << R"(Dr "Lee" \ $5 \n)";
    QTest::newRow("unquoted escapes and trailing blanks") << QByteArray("PRETTY_HOSTNAME=Room\\ 4   \n") << "Room 4";
    QTest::newRow("blanks around the key") << QByteArray("  PRETTY_HOSTNAME =  Lab\n") << "Lab";
    QTest::newRow("last assignment wins") << QByteArray("PRETTY_HOSTNAME=Old\nPRETTY_HOSTNAME=New\n") << "New";
    QTest::newRow("comments") << QByteArray("# PRETTY_HOSTNAME=No\n;PRETTY_HOSTNAME=Nor\n") << QString();
    QTest::newRow("blank value") << QByteArray("PRETTY_HOSTNAME=\"  \"\n") << QString();
    QTest::newRow("another key that ends alike") << QByteArray("XPRETTY_HOSTNAME=No\n") << QString();
    QTest::newRow("UTF-8") << QByteArray("PRETTY_HOSTNAME=\"Zimmer Für 3 ☀\"") << "Zimmer Für 3 ☀";
    QTest::newRow("CR LF lines") << QByteArray("PRETTY_HOSTNAME=Desk\r\nX=1\r\n") << "Desk";
}

void TestComputerName::machineInfo()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, pretty);
    const std::optional<QString> name = prettyHostNameFromMachineInfo(text);
    QCOMPARE(name, pretty.isNull() ? std::nullopt : std::optional<QString>(pretty));
}

void TestComputerName::choice_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QByteArray>("machineInfo");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("the bus first") << "Reception" << QByteArray("PRETTY_HOSTNAME=File") << "localhost"
                                   << "Reception";
    QTest::newRow("then the file") << QString() << QByteArray("PRETTY_HOSTNAME=File") << "localhost"
                                   << "File";
    QTest::newRow("blank bus answer") << "  " << QByteArray("PRETTY_HOSTNAME=File") << "localhost"
                                      << "File";
    QTest::newRow("then the host name") << QString() << QByteArray("CHASSIS=vm") << "desk-7"
                                        << "desk-7";
    QTest::newRow("no file") << QString() << QByteArray() << "desk-7"
                             << "desk-7";
}

void TestComputerName::choice()
{
    QFETCH(QString, bus);
    QFETCH(QByteArray, machineInfo);
    QFETCH(QString, host);
    QFETCH(QString, name);
    const std::optional<QString> busName = bus.isNull() ? std::nullopt : std::optional<QString>(bus);
    const std::optional<QByteArray> file = machineInfo.isNull() ? std::nullopt : std::optional<QByteArray>(machineInfo);
    QCOMPARE(computerNameFrom(busName, file, host), name);
}

void TestComputerName::overTheBus_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << true << "Front Desk"
                         << "Front Desk";
    QTest::newRow("trimmed") << true << "  Room 4 "
                             << "Room 4";
    QTest::newRow("not set") << true << "" << QString();
    QTest::newRow("no hostnamed") << false << "" << QString();
}

void TestComputerName::overTheBus()
{
    QFETCH(bool, running);
    QFETCH(QString, pretty);
    QFETCH(QString, expected);
    std::unique_ptr<HostnamedThread> fake;
    if (running)
        fake = std::make_unique<HostnamedThread>(pretty);
    const std::optional<QString> name = prettyHostNameOverBus(QDBusConnection::sessionBus());
    QCOMPARE(name, expected.isNull() ? std::nullopt : std::optional<QString>(expected));
}

void TestComputerName::busThatDoesNotAnswer()
{
    // The bus's own time limit ends the question; the name then comes from
    // the other sources.
    HostnamedThread fake(QStringLiteral("Never"), true);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(prettyHostNameOverBus(QDBusConnection::sessionBus(), 200), std::nullopt);
    QVERIFY(timer.elapsed() < 5000);
}

void TestComputerName::thisComputer()
{
    // Whatever this machine says, the name is never blank where the host
    // name is not.
    if (!QSysInfo::machineHostName().trimmed().isEmpty())
        QVERIFY(!computerName().trimmed().isEmpty());
    QCOMPARE(prettyHostNameOverBus(QDBusConnection(QStringLiteral("qbk-no-such-connection"))), std::nullopt);
}

QTEST_GUILESS_MAIN(TestComputerName)
#include "tst_computer_name.moc"
