#pragma once

#include "platform/appearance_portal.h"

class QDBusMessage;

namespace qbk {

// The freedesktop appearance portal on the session bus: the Settings
// interface's org.freedesktop.appearance color-scheme, read on refresh() and
// followed through SettingChanged. Without a session bus it stays silent.
class FreedesktopAppearancePortal final : public AppearancePortal {
    Q_OBJECT
public:
    explicit FreedesktopAppearancePortal(QObject *parent = nullptr);

    void refresh() override;

    // Maps the portal's color-scheme value (0 no preference, 1 prefer dark,
    // 2 prefer light); anything else is no preference.
    static ColorSchemePreference preferenceFromValue(uint value);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &message);
};

} // namespace qbk
