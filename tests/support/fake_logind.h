#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

namespace qbk::test {

// A stand-in for logind's Manager on the test's private session bus, on a
// connection of its own (so it has its own unique name, like the real one).
// It hands out "delay" inhibitors as pipes and can tell whether the client
// has let go of one (its read end sees the hang-up).
class FakeLogind : public QObject {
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

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QList<Inhibitor> m_inhibitors;
};

} // namespace qbk::test
