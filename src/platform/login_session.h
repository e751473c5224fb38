#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

namespace qbk {

// Whether the desktop login session this process belongs to is ending (the
// user logs out). Main thread; the answer never takes long and never fails:
// a session that cannot be asked counts as not closing.
class LoginSessionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<bool> isClosing() = 0;
};

// logind's view: the Session object's State is "closing". The session is the
// one logind files this process under (GetSessionByPID), else the one named
// by the environment's session id (GetSession). Every call is asynchronous
// and given `timeoutMs`; the bus is given so tests run a fake logind.
class LogindLoginSession final : public LoginSessionState {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 1000;

    LogindLoginSession(QDBusConnection bus, uint pid, QString sessionId, int timeoutMs = kTimeoutMs,
                       QObject *parent = nullptr);

    // This process on the system bus, with $XDG_SESSION_ID.
    static LogindLoginSession *forSystem();

    QCoro::Task<bool> isClosing() override;

private:
    QCoro::Task<QString> sessionPath();
    // Asks the Manager's `method`; the session path of the answer, or empty.
    QCoro::Task<QString> askSessionPath(QString method, QVariant argument);

    QDBusConnection m_bus;
    uint m_pid;
    QString m_sessionId;
    int m_timeoutMs;
};

} // namespace qbk
