/*
 * Derives Qt's platform from the session's environment variables and passes it on through this
 * process's own environment, which Qt reads at startup.
 */
#include "shell/display_platform.h"

namespace qbk {

std::optional<QByteArray> displayPlatformFor(const QProcessEnvironment &environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return std::nullopt; // the user's choice
    // Either variable is enough: XDG_SESSION_TYPE=wayland with DISPLAY=:0 gives xcb even without
    // WAYLAND_DISPLAY; one set but empty counts as unset.
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
                      || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    const bool xwayland = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    if (wayland && xwayland)
        return QByteArrayLiteral("xcb");
    return std::nullopt; // X11 alone, or Wayland alone: Qt picks it
}

void chooseDisplayPlatform()
{
    if (const std::optional<QByteArray> platform = displayPlatformFor(QProcessEnvironment::systemEnvironment()))
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace qbk
