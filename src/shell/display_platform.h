#pragma once

// Which of Qt's display platforms the client runs on. On a Wayland session
// a client cannot put a window at screen coordinates, so the tray panel
// would land wherever the compositor puts it; most such sessions also run
// XWayland, an X server of their own, where the panel opens next to the tray
// icon as on X11. So: XWayland (the xcb platform) when the session has both,
// Wayland when it has only that, and the user's own choice
// (QT_QPA_PLATFORM) always.

#include <QByteArray>
#include <QProcessEnvironment>

#include <optional>

namespace qbk {

// The platform to ask Qt for, or none to leave Qt's own choice.
std::optional<QByteArray> displayPlatformFor(const QProcessEnvironment &environment);

// Sets QT_QPA_PLATFORM for this process as displayPlatformFor() says; to
// be called before the QApplication is made.
void chooseDisplayPlatform();

} // namespace qbk
