#pragma once

#include "platform/login_session.h"

namespace qbk {

// A login session whose state the test sets.
class MemoryLoginSession final : public LoginSessionState {
    Q_OBJECT
public:
    using LoginSessionState::LoginSessionState;
    void setClosing(bool closing) { m_closing = closing; }
    int questions() const { return m_questions; }
    QCoro::Task<bool> isClosing() override
    {
        ++m_questions;
        co_return m_closing;
    }

private:
    bool m_closing = false;
    int m_questions = 0;
};

} // namespace qbk
