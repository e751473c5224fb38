#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

namespace qbk::test {

// A stand-in for logind's Manager on the test's private session bus, on a
// connection of its own (so it has its own unique name, like the real one).
// It hands out "delay" inhibitors as pipes and can tell whether the client
// has let go of one (its read end sees the hang-up). It also files one
// login session, found by process id or by session id, whose State property
// the test sets.
class FakeLoginSessionObject;
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Inhibitor {
        QString what, who, why, mode;
        int readFd = -1;
    };

    explicit FakeLogind(QObject *parent = nullptr);
    ~FakeLogind() override;

    // Takes org.freedesktop.login1 on a new connection to the session bus.
    bool start();
    QDBusConnection connection() const { return m_connection; }
    QString uniqueName() const;

    // Emits PrepareForShutdown(start) as logind.
    void prepareForShutdown(bool start);
    // Emits the same signal from another connection that does not own the name.
    static void prepareForShutdownFrom(const QDBusConnection &impostor, bool start);
    // Emits PrepareForSleep(start) as logind (false: the computer woke up).
    void prepareForSleep(bool start);

    const QList<Inhibitor> &inhibitors() const { return m_inhibitors; }
    // Whether every copy of inhibitor `index`'s descriptor was closed.
    bool isReleased(int index) const;
    int heldCount() const;

    // The one session: its id, the processes in it and its State
    // ("online", "active", "closing"). Without one, every lookup fails.
    void setSession(const QString &id, const QList<uint> &pids, const QString &state);
    void setSessionState(const QString &state);
    // Session lookups are never answered.
    void setSilent(bool silent) { m_silent = silent; }
    int sessionLookups() const { return m_sessionLookups; }
    static QString sessionPath() { return QStringLiteral("/org/freedesktop/login1/session/c1"); }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);
    QDBusObjectPath GetSessionByPID(uint pid);
    QDBusObjectPath GetSession(const QString &id);

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QList<Inhibitor> m_inhibitors;
    FakeLoginSessionObject *m_session = nullptr;
    QString m_sessionId;
    QList<uint> m_sessionPids;
    bool m_silent = false;
    int m_sessionLookups = 0;
};

// The session object logind publishes (org.freedesktop.login1.Session).
class FakeLoginSessionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(QString State READ state)
public:
    using QObject::QObject;
    QString state() const { return m_state; }
    void setState(const QString &state) { m_state = state; }

private:
    QString m_state = QStringLiteral("active");
};

} // namespace qbk::test
