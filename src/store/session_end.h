#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace qbk {

class AppStore;
class LoginSessionState;

// What the client does when it is asked to end. A termination request
// (SIGTERM) always ends in mayQuit(); first, when the login session is
// closing, the store signs a station member out as at power-off. A session
// manager's commit request (sent before a logout that may still be
// cancelled) only signs out, and only when the session is closing; it never
// quits by itself. Requests that arrive while one is handled join it.
// Main thread.
class SessionEndHandler final : public QObject {
    Q_OBJECT
public:
    enum class Request { Terminate, SessionCommit };

    SessionEndHandler(AppStore *store, LoginSessionState *session, QObject *parent = nullptr);

    void handle(Request request);
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // The client may quit now (once per termination request handled).
    void mayQuit();

private:
    QCoro::Task<> run();
    void finish();

    QPointer<AppStore> m_store;
    QPointer<LoginSessionState> m_session;
    bool m_busy = false;
    bool m_quitWanted = false;
};

} // namespace qbk
