#pragma once

#include "platform/clock.h"
#include "platform/owned_sleep.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace qbk {

class InProcessNotificationCenter;
class LoginItem;
class UserDefaults;

// The one-time desktop defaults of a new installation: show the application
// window, and start with the user's session (register the login item) unless
// the user already chose. Applied once; "didApplyDesktopDefaultsV1" is set
// only when settled (by an earlier choice, a choice made while registering,
// or a registration the login item reports enabled), so a launch whose
// registration never took tries again at the next launch. Main thread.
class DesktopDefaults : public QObject {
    Q_OBJECT
public:
    // How the store's stored settings are written (so its observers hear).
    struct Settings {
        std::function<void(bool)> setOpenAsWindow;
        std::function<void(bool)> setLaunchAtLogin;
    };

    static constexpr int attempts = 3;
    static constexpr int checksPerAttempt = 20;
    static constexpr Millis checkInterval{100};
    static constexpr Millis attemptPause{250};

    // `loginItem` may be null (nothing to register: never settles).
    DesktopDefaults(UserDefaults *defaults, LoginItem *loginItem, Clock *clock,
                    InProcessNotificationCenter *notifications, Settings settings, QObject *parent = nullptr);
    // Ends a registration that is still waiting, without any change.
    ~DesktopDefaults() override;

    // Applies the defaults unless already applied; may start the registration.
    void applyIfNeeded();
    bool isRegistering() const { return m_registering; }

Q_SIGNALS:
    // The registration ended: true when it settled the defaults.
    void registrationFinished(bool settled);

private:
    enum class Check { Continue, SettledByChoice, Enabled };
    Check settleCheck() const;
    void succeed();
    QCoro::Task<> registerLaunchAtLoginDefault();

    UserDefaults *m_defaults;
    LoginItem *m_loginItem;
    Clock *m_clock;
    InProcessNotificationCenter *m_notifications;
    Settings m_settings;
    bool m_registering = false;
    // Destroyed with this object, and the registration asleep in it with it.
    OwnedSleep m_sleep;
};

} // namespace qbk
