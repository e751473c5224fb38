/*
 * Counts each call before deciding its outcome, so refused calls count too.
 */
#include "platform/testing/fake_login_item.h"

namespace qbk {

namespace {
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

bool FakeLoginItem::registerItem(QString *error)
{
    ++m_registerCount;
    // The hook runs before the failure check, so it can still decide this very call through
    // setFailing(). Success leaves the status alone; the hook or the test sets it.
    if (m_onRegister)
        m_onRegister();
    if (m_failing) {
        setError(error, QStringLiteral("registration refused"));
        return false;
    }
    return true;
}

bool FakeLoginItem::unregisterItem(QString *error)
{
    ++m_unregisterCount;
    if (m_failing) {
        setError(error, QStringLiteral("unregistration refused"));
        return false;
    }
    m_status = Status::NotRegistered;
    return true;
}

} // namespace qbk
