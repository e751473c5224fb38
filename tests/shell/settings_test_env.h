#pragma once

// What a SettingsView under test works with: the shell's services, a
// main-window presenter that counts the windows it builds, and records of
// the links opened and the files shown.
#include "shell_services.h"

#include "shell/window_presenters.h"

#include <QUrl>

namespace qbk::test {

struct SettingsEnv : ShellServices {
    int built = 0;
    MainWindowPresenter main{[this](AppStore *, QWidget *parent) {
        ++built;
        return new QWidget(parent);
    }};
    QList<QUrl> opened;
    QStringList revealed;

    // `managedBySystem`: the updates come from the software centre.
    explicit SettingsEnv(bool managedBySystem = false)
    {
        if (managedBySystem) {
            DesktopUpdateService::Environment env;
            env.clock = &clock;
            env.defaults = &defaults;
            env.managedBySystem = [] { return true; };
            updates = std::make_unique<DesktopUpdateService>(env);
        }
    }
    SettingsView::Services services(bool tray = true)
    {
        SettingsView::Services s = settings(&main);
        s.trayAvailable = [tray] { return tray; };
        s.openUrl = [this](const QUrl &url) { opened.append(url); };
        s.showFile = [this](const QString &path) { revealed.append(path); };
        return s;
    }
};

} // namespace qbk::test
