// The one-time desktop defaults: show the window and start at login.
#include "store/app_store_p.h"

#include "platform/in_process_notifications.h"
#include "store/desktop_defaults.h"

namespace qbk {

void AppStorePrivate::applyDesktopDefaultsIfNeeded()
{
    Q_Q(AppStore);
    auto *desktop = q->findChild<DesktopDefaults *>(QString(), Qt::FindDirectChildrenOnly);
    if (!desktop) {
        DesktopDefaults::Settings settings;
        settings.setOpenAsWindow = [this](bool value) { setOpenAsWindow(value); };
        settings.setLaunchAtLogin = [this](bool value) { setLaunchAtLogin(value); };
        // A child: its registration ends with the store.
        desktop = new DesktopDefaults(m_defaults, m_services.loginItem, m_clock,
                                      InProcessNotificationCenter::defaultCenter(), std::move(settings), q);
    }
    desktop->applyIfNeeded();
}

} // namespace qbk
