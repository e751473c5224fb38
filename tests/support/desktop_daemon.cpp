/*
 * Runs the helper programs a desktop test depends on and checks the session they run in. A
 * DesktopDaemon covers the long-lived ones: start() launches the program with its output sent to a
 * log in the object's temporary directory, and stop(), which the destructor also calls, ends it.
 * runTool() covers the short-lived ones, blocking until the command ends or its time runs out.
 * trayerHost() and trayerArea() describe the same strip, one as command line arguments and the
 * other as screen coordinates.
 */
#include "support/desktop_daemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace qbk::test {

namespace {

// The child goes when the test does, even when the test is killed.
void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Both the trayer arguments and trayerArea() use these two values, so the expected rectangle
// follows when the strip is resized.
constexpr int kTrayerLength = 160;
constexpr int kTrayerThickness = 32;

} // namespace

DesktopDaemon::DesktopDaemon(QString program, QStringList arguments)
    : m_program(std::move(program)), m_arguments(std::move(arguments))
{ }

DesktopDaemon::~DesktopDaemon() { stop(); }

bool DesktopDaemon::start()
{
    const QString path = QStandardPaths::findExecutable(m_program);
    if (path.isEmpty()) {
        m_error = m_program + QStringLiteral(" is missing (scripts/install-deps.sh installs it)");
        return false;
    }
    // Its output goes to a file: a daemon holding the test's pipes keeps
    // ctest waiting.
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Standard error joins standard output, so output() has both in one log. These settings apply
    // at launch and must come before start().
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("output.log")));
    m_process.setChildProcessModifier(dieWithParent);
    m_process.start(path, m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_program + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

// Asks with SIGTERM first and uses SIGKILL after five seconds, so a stuck daemon can hold the test
// up for about ten seconds. Does nothing if the process never started or has already ended.
void DesktopDaemon::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Reads the log afresh on each call, so it also works while the daemon runs. The log goes with the
// object's temporary directory, so read it before the object is destroyed.
QString DesktopDaemon::output() const
{
    QFile file(m_dir.filePath(QStringLiteral("output.log")));
    if (!file.open(QIODevice::ReadOnly))
        return m_error;
    return m_error + QString::fromLocal8Bit(file.readAll());
}

// The daemon comes back not yet started; the caller owns it and calls start().
std::unique_ptr<DesktopDaemon> trayerHost(const QString &edge)
{
    const bool vertical = edge == QLatin1String("left") || edge == QLatin1String("right");
    return std::make_unique<DesktopDaemon>(
        QStringLiteral("trayer"),
        QStringList{QStringLiteral("--edge"), edge, QStringLiteral("--align"),
                    vertical ? QStringLiteral("top") : QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("pixel"), QStringLiteral("--width"), QString::number(kTrayerLength),
                    QStringLiteral("--height"), QString::number(kTrayerThickness), QStringLiteral("--SetDockType"),
                    QStringLiteral("false"), QStringLiteral("--SetPartialStrut"), QStringLiteral("false")});
}

QRect trayerArea(const QString &edge)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (edge == QLatin1String("left"))
        return {screen.left(), screen.top(), kTrayerThickness, kTrayerLength};
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide at x = 0, right()
    // is 1919 and the strip starts at 1919 + 1 - 32 = 1888.
    if (edge == QLatin1String("right"))
        return {screen.right() + 1 - kTrayerThickness, screen.top(), kTrayerThickness, kTrayerLength};
    const int top = edge == QLatin1String("bottom") ? screen.bottom() + 1 - kTrayerThickness : screen.top();
    return {screen.right() + 1 - kTrayerLength, top, kTrayerLength, kTrayerThickness};
}

const char *desktopSessionProblem()
{
    // A test with only a QCoreApplication skips the platform check below, as the cast gives null.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return "no desktop session: run this test through tests/support/with-desktop-session.sh";
    // Widget tests show their windows on that display.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QGuiApplication::platformName() != QLatin1String("xcb"))
        return "the test needs the xcb platform (QT_QPA_PLATFORM=xcb)";
    if (!QDBusConnection::sessionBus().isConnected())
        return "the session bus cannot be reached";
    return nullptr;
}

bool waitForBusName(const QString &name, std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.interface())
        return false;
    QEventLoop loop;
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Asked once the watcher is in place, so that no registration is missed.
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    // A registration signal that arrived since the check above is delivered once the loop runs,
    // and ends it at once.
    deadline.start(timeout);
    loop.exec();
    // The loop ends on either the signal or the deadline, so the bus is asked again for the
    // answer.
    return bus.interface()->isServiceRegistered(name).value();
}

bool runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout, QString *output)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        if (output)
            *output = program + QStringLiteral(" is missing (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier(dieWithParent);
    process.start(path, arguments);
    const bool finished = process.waitForFinished(int(timeout.count()));
    // Also reached when the program could not be launched. After a timeout, what it printed before
    // the kill is still handed to the caller.
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace qbk::test
