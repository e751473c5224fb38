/*
 * Turns requests to end the client into one asynchronous pass: it asks the login session whether
 * it is closing, hands the answer to the store, and finishes once the store calls back.
 */
#include "store/session_end.h"

#include "platform/login_session.h"
#include "store/app_store.h"

namespace qbk {

SessionEndHandler::SessionEndHandler(AppStore *store, LoginSessionState *session, QObject *parent)
    : QObject(parent), m_store(store), m_session(session)
{ }

void SessionEndHandler::handle(Request request)
{
    // Noted before the busy check, so a Terminate that arrives during a SessionCommit pass still
    // makes that pass emit mayQuit().
    if (request == Request::Terminate)
        m_quitWanted = true;
    if (m_busy)
        return;
    m_busy = true;
    run();
}

QCoro::Task<> SessionEndHandler::run()
{
    QPointer<SessionEndHandler> self(this);
    bool closing = false;
    if (m_session) {
        QCoro::Task<bool> asked = m_session->isClosing();
        closing = co_await std::move(asked);
        if (!self)
            co_return;
    }
    if (!m_store) {
        finish();
        co_return;
    }
    m_store->prepareToQuit(closing, [self] {
        if (self)
            self->finish();
    });
}

void SessionEndHandler::finish()
{
    m_busy = false;
    if (std::exchange(m_quitWanted, false))
        Q_EMIT mayQuit();
}

} // namespace qbk
