// quillbrook: the desktop client. One per user session; lives in the tray
// with its panel, opens the main window and the settings on request.
#include "platform/memory_release.h"
#include "shell/display_platform.h"
#include "shell/shell_application.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // XWayland rather than Wayland where the session has both.
    qbk::chooseDisplayPlatform();
    QApplication app(argc, argv);
    qbk::ShellApplication shell;
    switch (shell.start()) {
    case qbk::ShellApplication::Start::Running: break;
    case qbk::ShellApplication::Start::AlreadyRunning: return 0;
    case qbk::ShellApplication::Start::Failed: return 1;
    }
    return app.exec();
}
