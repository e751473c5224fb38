// The client on a Wayland session. Where the session also runs XWayland the
// client asks for the xcb platform, so that its panel opens next to the tray
// icon; on Wayland alone it runs there. The real executable, on a headless
// weston with no tray host (with-wayland-session.sh): it starts, shows its
// window in place of the tray, and quits cleanly when asked to.
#include "shell/display_platform.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace qbk;

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestWaylandSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void platformChoice_data();
    void platformChoice();
    void clientRunsWithoutTrayAndQuits();
};

void TestWaylandSession::platformChoice_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<QByteArray>("platform"); // "" for Qt's own choice
    QTest::newRow("X11 session") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << QByteArray();
    QTest::newRow("Wayland with XWayland: xcb")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "XDG_SESSION_TYPE=wayland"} << QByteArray("xcb");
    QTest::newRow("Wayland display without a session type, with XWayland: xcb")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"} << QByteArray("xcb");
    QTest::newRow("Wayland alone: Qt's choice (Wayland)")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << QByteArray();
    QTest::newRow("the user's own choice stays")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"} << QByteArray();
    QTest::newRow("nothing at all") << QStringList{} << QByteArray();
}

void TestWaylandSession::platformChoice()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, platform);
    QProcessEnvironment env;
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QCOMPARE(displayPlatformFor(env).value_or(QByteArray()), platform);
}

void TestWaylandSession::clientRunsWithoutTrayAndQuits()
{
    const QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    if (session.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() || session.contains(QStringLiteral("DISPLAY")))
        QFAIL("no Wayland session: run this test through tests/support/with-wayland-session.sh");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The build's own settings, with the client's state written every few
    // seconds where this test reads it (as the demo has it).
    QJsonObject info = readJson(QStringLiteral(QBK_CLIENT_INFO));
    QVERIFY(!info.isEmpty());
    const QString shots = home.filePath(QStringLiteral("shots"));
    info.insert(QStringLiteral("QBKDemoScreenshotFolder"), shots);
    QFile infoFile(home.filePath(QStringLiteral("Info.json")));
    QVERIFY(infoFile.open(QIODevice::WriteOnly));
    infoFile.write(QJsonDocument(info).toJson());
    infoFile.close();

    QProcessEnvironment env = session;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QBK_INFO_FILE"), infoFile.fileName());
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the client's own choice
    // Under the sanitizers: Qt's Wayland platform leaves the compositor
    // library's objects behind at exit, so the client's exit is judged
    // without the leak check (the client's own code is checked in process
    // by the other tests).
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")).replace(QStringLiteral("detect_leaks=1"),
                                                                     QStringLiteral("detect_leaks=0")));
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setStandardOutputFile(home.filePath(QStringLiteral("client.log")));
    client.start(QStringLiteral(QBK_CLIENT), {});
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
    const auto log = [&home] {
        QFile file(home.filePath(QStringLiteral("client.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };

    // On Wayland, no tray host on the bus: the window stands in.
    const QString stateFile = QDir(shots).filePath(QStringLiteral("state.json"));
    QTRY_VERIFY2_WITH_TIMEOUT(readJson(stateFile).value(QStringLiteral("windowShown")).toBool()
                                  || client.state() == QProcess::NotRunning,
                              qPrintable(log()), 30000);
    QVERIFY2(client.state() == QProcess::Running, qPrintable(log()));
    const QJsonObject state = readJson(stateFile);
    QCOMPARE(state.value(QStringLiteral("platform")).toString(), QStringLiteral("wayland"));
    QCOMPARE(state.value(QStringLiteral("trayShown")).toBool(), false);

    // Asked to end (as the session does), it quits by itself, at once.
    ::kill(pid_t(client.processId()), SIGTERM);
    QVERIFY2(client.waitForFinished(20000), qPrintable(log()));
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, qPrintable(log()));
}

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "tst_wayland_session.moc"
