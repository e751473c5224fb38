#pragma once

// The daemons of a test's own desktop session (see with-desktop-session.sh):
// a tray host, a notification daemon. Each is started by the test, on the
// test's display and bus, and stopped when its object goes; the kernel stops
// it too when the test process dies first, so a failing or crashing test
// leaves nothing running.

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace qbk::test {

class DesktopDaemon {
public:
    DesktopDaemon(QString program, QStringList arguments);
    ~DesktopDaemon();
    DesktopDaemon(const DesktopDaemon &) = delete;
    DesktopDaemon &operator=(const DesktopDaemon &) = delete;

    // The environment it starts with (by default the test's).
    void setEnvironment(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    // Starts it; false (with why in error()) when the program is missing or
    // does not start.
    bool start();
    // Stops it and waits for its end.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    QString program() const { return m_program; }
    // Why start() failed, or what the daemon printed, for failure messages.
    QString error() const { return m_error; }
    QString output() const;

private:
    QString m_program;
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

// trayer, an XEmbed tray host, along `edge` ("top", "bottom", "left" or
// "right"): a strip 160 pixels long and 32 across, reserving no room, at
// the right end of a top or bottom edge and the top end of a left or right
// one (on a display without a window manager trayer keeps to the top).
std::unique_ptr<DesktopDaemon> trayerHost(const QString &edge = QStringLiteral("top"));
// Where trayerHost(edge) puts itself on the primary screen.
QRect trayerArea(const QString &edge = QStringLiteral("top"));

// Null when the test runs on a desktop session of its own (an X display and
// a session bus that with-desktop-session.sh made), else why not.
const char *desktopSessionProblem();

// Waits (bounded) until a peer owns `name` on the session bus.
bool waitForBusName(const QString &name, std::chrono::milliseconds timeout);

// Runs a short command (xdotool and the like) to its end; false when it is
// missing, fails or does not end within `timeout`.
bool runTool(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeout,
             QString *output = nullptr);

} // namespace qbk::test
