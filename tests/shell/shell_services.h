#pragma once

// What the shell's windows need besides the store, in virtual time: the
// defaults, a crash reporter, an update service and a login item.
#include "crash/crash_reporter.h"
#include "platform/testing/fake_login_item.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "shell/settings_view.h"
#include "update/desktop_update_service.h"

#include <memory>

namespace qbk::test {

struct ShellServices {
    MemoryUserDefaults defaults;
    ManualClock clock;
    FakeLoginItem login;
    CrashReporter crash{{&defaults, &clock, [](bool) { }}};
    std::unique_ptr<DesktopUpdateService> updates;

    ShellServices()
    {
        DesktopUpdateService::Environment env;
        env.clock = &clock;
        env.defaults = &defaults;
        env.managedBySystem = [] { return false; };
        updates = std::make_unique<DesktopUpdateService>(env);
    }

    // The settings' services over these, with `main` as the main window;
    // whether a tray is there is asked of Qt unless the caller says.
    SettingsView::Services settings(MainWindowPresenter *main)
    {
        SettingsView::Services s;
        s.updates = updates.get();
        s.crashReporter = &crash;
        s.loginItem = &login;
        s.mainWindow = main;
        return s;
    }
};

} // namespace qbk::test
