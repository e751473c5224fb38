/*
 * Settles the one-time defaults by writing stored settings and, where needed, driving the login
 * item from a coroutine. applyIfNeeded() either finishes at once or starts that coroutine, which
 * asks settleCheck() for the state between sleeps and ends through succeed(), a user's choice or
 * used-up attempts. The applied key is the lasting record; m_registering guards the time before it
 * is written.
 */
#include "store/desktop_defaults.h"

#include "platform/in_process_notifications.h"
#include "platform/login_item.h"
#include "platform/user_defaults.h"
#include "store/stored_settings.h"

namespace qbk {

namespace {
const QString &kAppliedKey = StoredSettings::didApplyDesktopDefaults.key;
const QString &kLaunchAtLoginKey = StoredSettings::launchAtLogin.key;
const QString &kOpenAsWindowKey = StoredSettings::openAsWindow.key;
} // namespace

DesktopDefaults::DesktopDefaults(UserDefaults *defaults, LoginItem *loginItem, Clock *clock,
                                 InProcessNotificationCenter *notifications, Settings settings, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_loginItem(loginItem), m_clock(clock), m_notifications(notifications),
      m_settings(std::move(settings))
{ }

DesktopDefaults::~DesktopDefaults() = default;

void DesktopDefaults::applyIfNeeded()
{
    // Without the m_registering test a second call during the sleeps would start a parallel
    // registration.
    if (m_registering || m_defaults->boolean(kAppliedKey))
        return;
    // Only the key's presence counts: a stored false is a choice too and stays.
    if (!m_defaults->contains(kOpenAsWindowKey))
        m_settings.setOpenAsWindow(true);
    if (m_defaults->contains(kLaunchAtLoginKey)) {
        m_defaults->setValue(kAppliedKey, true);
        return;
    }
    // Detached: the coroutine frees itself when it ends, and the destructor
    // ends it while it sleeps.
    registerLaunchAtLoginDefault();
}

DesktopDefaults::Check DesktopDefaults::settleCheck() const
{
    // The stored choice is tested before the login item, so a user who decides while the coroutine
    // sleeps wins over a registration that has taken.
    if (m_defaults->contains(kLaunchAtLoginKey))
        return Check::SettledByChoice;
    if (m_loginItem && m_loginItem->status() == LoginItem::Status::Enabled)
        return Check::Enabled;
    return Check::Continue;
}

void DesktopDefaults::succeed()
{
    m_settings.setLaunchAtLogin(true);
    m_defaults->setValue(kAppliedKey, true);
    // Posted last, so listeners run after both writes above.
    m_notifications->post(NotificationName::launchAtLoginStatusDidChange);
}

QCoro::Task<> DesktopDefaults::registerLaunchAtLoginDefault()
{
    m_registering = true;
    bool settled = false;
    // Declared at function scope: the frame may be destroyed while it sleeps.
    QString ignored; // a failed registration shows in the status checks
    // This first sleep is not awaited: each co_await below follows a fresh assignment.
    OwnedSleep::Awaiter pause = m_sleep.sleep(m_clock, checkInterval);
    for (int attempt = 1; attempt <= attempts && !settled; ++attempt) {
        Check check = settleCheck();
        if (check == Check::Continue && m_loginItem) {
            m_loginItem->registerItem(&ignored);
            // Up to 20 checks with 100 ms after each make about 2 s per attempt; three attempts
            // with two pauses of 250 ms take about 6.5 s.
            for (int i = 0; i < checksPerAttempt && check == Check::Continue; ++i) {
                check = settleCheck();
                if (check == Check::Continue) {
                    pause = m_sleep.sleep(m_clock, checkInterval);
                    co_await pause;
                }
            }
        }
        if (check == Check::SettledByChoice) {
            m_defaults->setValue(kAppliedKey, true);
            settled = true;
        } else if (check == Check::Enabled) {
            succeed();
            settled = true;
        } else if (!m_loginItem) {
            break; // no way to register on this desktop
        } else if (attempt < attempts) {
            pause = m_sleep.sleep(m_clock, attemptPause);
            co_await pause;
        }
    }
    // Cleared before the signal, so a slot sees isRegistering() false and may call applyIfNeeded()
    // again.
    m_registering = false;
    Q_EMIT registrationFinished(settled);
}

} // namespace qbk
