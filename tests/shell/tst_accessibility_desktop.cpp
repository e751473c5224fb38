// The client as a screen reader meets it: the quillbrook executable's
// application (ShellApplication) on a real X display (Xvfb) with its session
// bus, a Secret Service and the accessibility bus (at-spi-bus-launcher),
// against the loopback service's demo office. A driver built on pyatspi (the
// library Orca reads applications with, atspi_driver.py) dumps the real
// AT-SPI tree of the pairing screen and of a queue, and pairs by code,
// answers "On my way" and marks the signal done through AT-SPI actions
// alone; a wrong code first raises an alert it hears. The trees are kept in
// the build folder (tests/accessibility).
#include "demo_client.h"
#include "support/desktop_daemon.h"
#include "support/fake_notification_server.h"
#include "support/test_env.h"

#include "store/app_store.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 60000;

// "role "name"" for each node of a dumped tree, as the checks read it.
QStringList lines(const QJsonArray &tree)
{
    QStringList out;
    for (const QJsonValue &v : tree) {
        const QJsonObject node = v.toObject();
        out << node.value("role").toString() + QStringLiteral(" \"") + node.value("name").toString() + QLatin1Char('"');
    }
    return out;
}

int count(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

bool hasLine(const QStringList &lines, const QString &prefix)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
}

} // namespace

class TstAccessibilityDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void screenReaderPairsAndAnswersASignal();

private:
    // The driver's next answer (a JSON object a line), waited for while the
    // client runs.
    // (Every wait runs the event loop itself, as the executable does:
    // the keyring's answers come only to a running loop.)
    QJsonObject next();
    // The driver's next answer, which must be `step`.
    QJsonObject expect(const char *step);
    void keep(const QString &name, const QJsonArray &tree);
    QList<PeerHttpRequest> requests(const QByteArray &method, const QByteArray &endpointStart) const
    {
        return m_client.requests(method, endpointStart);
    }

    std::unique_ptr<DesktopDaemon> m_a11yBus;
    DemoClient m_client;
    FakeNotificationServer m_notifications;
    QProcess m_driver;
    QByteArray m_pending;
    QDir m_trees;
};

void TstAccessibilityDesktop::initTestCase()
{
    // Loudly, not a skip: CI gives this test a desktop of its own.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs the xcb platform on an X display");
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "needs a private session bus");
    QVERIFY(m_notifications.start());
    m_trees = QDir(QStringLiteral(QBK_ACCESSIBILITY_TREES));
    m_trees.removeRecursively();
    QVERIFY(QDir().mkpath(m_trees.path()));

    // The accessibility bus of this desktop; the client's bridge connects
    // once the bus is there (QT_LINUX_ACCESSIBILITY_ALWAYS_ON: no screen
    // reader announces itself on this bus).
    m_a11yBus = std::make_unique<DesktopDaemon>(QStringLiteral(QBK_AT_SPI_BUS_LAUNCHER),
                                                QStringList{QStringLiteral("--launch-immediately")});
    QVERIFY2(m_a11yBus->start(), qPrintable(m_a11yBus->error()));
    QVERIFY2(waitForBusName(QStringLiteral("org.a11y.Bus"), 20s), qPrintable(m_a11yBus->output()));
    QVERIFY(waitFor([] { return QAccessible::isActive(); }, kWaitMs));

    m_client.start(scratchDir(QStringLiteral("accessibility-desktop")));
    if (QTest::currentTestFailed())
        return;

    m_driver.setProgram(QStringLiteral(QBK_SYSTEM_PYTHON));
    m_driver.setArguments({QStringLiteral(QBK_ATSPI_DRIVER), QString::number(QCoreApplication::applicationPid())});
    m_driver.setProcessChannelMode(QProcess::SeparateChannels);
    m_driver.start();
    QVERIFY2(m_driver.waitForStarted(), qPrintable(m_driver.errorString()));
}

void TstAccessibilityDesktop::cleanupTestCase()
{
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.kill();
        m_driver.waitForFinished();
    }
    m_client.stop();
    m_a11yBus.reset();
}

QJsonObject TstAccessibilityDesktop::next()
{
    // The client answers the driver's questions from this event loop: wait
    // for the line while it runs.
    const bool got = waitFor(
        [this] {
            m_pending += m_driver.readAllStandardOutput();
            return m_pending.contains('\n') || m_driver.state() == QProcess::NotRunning;
        },
        kWaitMs);
    m_pending += m_driver.readAllStandardOutput();
    const qsizetype end = m_pending.indexOf('\n');
    if (!got || end < 0) {
        qWarning("driver: %s", m_driver.readAllStandardError().constData());
        return {{"step", "failed"}, {"why", "the driver said nothing more"}};
    }
    const QJsonObject answer = QJsonDocument::fromJson(m_pending.left(end)).object();
    m_pending.remove(0, end + 1);
    return answer;
}

QJsonObject TstAccessibilityDesktop::expect(const char *step)
{
    const QJsonObject answer = next();
    if (answer.value("step").toString() != QLatin1String(step))
        qWarning("driver, waiting for \"%s\": %s", step,
                 QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
    return answer;
}

void TstAccessibilityDesktop::keep(const QString &name, const QJsonArray &tree)
{
    QFile file(m_trees.filePath(name + QStringLiteral(".json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(tree).toJson());
}

void TstAccessibilityDesktop::screenReaderPairsAndAnswersASignal()
{
    AppStore *store = m_client.shell->store();
    // The first code is refused, as the web admin's expired code would be.
    m_client.peer->queueAnswer(
        "POST", "pair/redeem",
        PeerAnswer::json(400,
                         R"({"error":"invalid_code","message":"That code isn't valid. Check it and try again."})"));

    // The pairing screen, as AT-SPI serves it.
    QJsonObject answer = expect("pairing");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("pairing"));
    const QJsonArray pairing = answer.value("tree").toArray();
    keep(QStringLiteral("pairing"), pairing);
    const QStringList read = lines(pairing);
    // A frame named by its title; the header's tile and word one heading.
    QVERIFY2(read.first() == QStringLiteral("frame \"Quillbrook\""), qPrintable(read.join('\n')));
    QCOMPARE(count(read, QStringLiteral("heading \"Quillbrook\"")), 1);
    QCOMPARE(count(read, QStringLiteral("image \"\"")), 0);
    QCOMPARE(count(read, QStringLiteral("filler \"Quillbrook\"")), 0);
    QVERIFY(read.contains(QStringLiteral("heading \"Set up this computer\"")));
    QVERIFY(read.contains(QStringLiteral("image \"Setup QR code\"")));
    QVERIFY(read.contains(QStringLiteral("push button \"Pair with a code\"")));
    QVERIFY(hasLine(read, QStringLiteral("label \"Code refreshes in ")));
    QVERIFY(hasLine(read, QStringLiteral("label \"By pairing, you agree to the Terms of Service")));
    for (const QString &line : read)
        QVERIFY2(!line.contains(QStringLiteral("<p>")), qPrintable(line));

    // The wrong code: refused, and the refusal is an alert that was heard.
    answer = expect("refused");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("refused"));
    QVERIFY2(answer.value("alert").toString().contains(QStringLiteral("That code isn't valid")),
             qPrintable(answer.value("alert").toString()));
    QCOMPARE(answer.value("announced").toString(), answer.value("alert").toString());
    QVERIFY(!store->isPaired());

    // The right code pairs, through the field's text and the button's action.
    answer = expect("paired");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("paired"));
    QVERIFY(store->isPaired());
    QCOMPARE(requests("POST", "pair/redeem").size(), 2);
    QCOMPARE(QJsonDocument::fromJson(requests("POST", "pair/redeem").last().body).object().value("code").toString(),
             QStringLiteral("ABCD-1234"));
    QVERIFY(waitFor([store] { return store->hasAuthenticatedSnapshot(); }, kWaitMs));

    // A signal for Dr. Reyes: the queue, read and answered.
    DemoConsole console(m_client.peer.get());
    const QString id = console.sendSignal(2, QStringLiteral("seated"), QStringLiteral("ada"));
    QVERIFY(!id.isEmpty());
    m_driver.write("signal\n");
    answer = expect("queue");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("queue"));
    const QJsonArray queue = answer.value("tree").toArray();
    keep(QStringLiteral("queue"), queue);
    const QStringList queueRead = lines(queue);
    QVERIFY2(queueRead.contains(QStringLiteral("push button \"On my way\"")), qPrintable(queueRead.join('\n')));
    QVERIFY(queueRead.contains(QStringLiteral("push button \"Done\"")));

    answer = expect("acknowledged");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("acknowledged"));
    QCOMPARE(requests("PATCH", "signals/").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(requests("PATCH", "signals/").first().body).object().value("action").toString(),
             QStringLiteral("acknowledge"));
    answer = expect("done");
    QCOMPARE(answer.value("step").toString(), QStringLiteral("done"));
    QCOMPARE(requests("PATCH", "signals/").size(), 2);
    QCOMPARE(QJsonDocument::fromJson(requests("PATCH", "signals/").last().body).object().value("action").toString(),
             QStringLiteral("done"));
    QVERIFY(waitFor([this] { return m_driver.state() == QProcess::NotRunning; }, kWaitMs));
    QCOMPARE(m_driver.exitCode(), 0);
    QVERIFY2(m_client.peer->violations().isEmpty(), qPrintable(m_client.peer->violations().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstAccessibilityDesktop)
#include "tst_accessibility_desktop.moc"
