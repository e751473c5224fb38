// quillbrook: the desktop client. One per user session; lives in the tray
// with its panel, opens the main window and the settings on request.
#include "platform/memory_release.h"
#include "shell/command_line.h"
#include "shell/display_platform.h"
#include "shell/shell_application.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    // The command line before anything starts: --help, --version and a
    // wrong option need no display, and leave the user's settings alone.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const qbk::CommandLine commandLine = qbk::CommandLine::parse(arguments);
    if (commandLine.action != qbk::CommandLine::Action::Run) {
        // Only for the build settings' version.
        QCoreApplication core(argc, argv);
        return commandLine.answer();
    }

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
