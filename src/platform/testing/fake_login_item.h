#pragma once

#include "platform/login_item.h"

#include <functional>

namespace qbk {

// In memory, for tests: the status is whatever the test says.
class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return m_status; }
    bool registerItem(QString *error = nullptr) override;
    bool unregisterItem(QString *error = nullptr) override;

    void setStatus(Status status) { m_status = status; }
    // Runs on each registration (after it is counted), e.g. to change the status.
    void setOnRegister(std::function<void()> hook) { m_onRegister = std::move(hook); }
    void setFailing(bool failing) { m_failing = failing; }

    int registerCount() const { return m_registerCount; }
    int unregisterCount() const { return m_unregisterCount; }

private:
    Status m_status = Status::NotRegistered;
    std::function<void()> m_onRegister;
    bool m_failing = false;
    int m_registerCount = 0;
    int m_unregisterCount = 0;
};

} // namespace qbk
