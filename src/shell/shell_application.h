#pragma once

// The client as the `quillbrook` executable runs it: the one store of the
// process with its desktop services, the tray icon and its panel, the main
// and settings windows, the session-end handling and the one-per-session
// guard. main() builds one after the QApplication and runs the event loop;
// the end-to-end test builds the same on its own display.

#include <memory>

namespace qbk {

class AppStore;
class CrashScreenNotes;
class DemoScreenshots;
class RepaintPacer;
class SessionEndHandler;
class SingleInstance;
class TrayController;

class ShellApplication {
public:
    ShellApplication();
    // The windows go before the store they read.
    ~ShellApplication();
    ShellApplication(const ShellApplication &) = delete;
    ShellApplication &operator=(const ShellApplication &) = delete;

    enum class Start {
        Running, // the client runs; enter the event loop
        AlreadyRunning, // another client of this session was asked to show its window
        Failed, // a build setting is unusable (said on standard error)
    };
    // Names the application, claims the session, reads the build's trust
    // settings, installs crash reporting and builds the store and the tray.
    Start start();

    AppStore *store() const { return m_store.get(); }
    TrayController *tray() const { return m_tray.get(); }

private:
    // First, so that it goes last: screens note their tags until they go.
    std::unique_ptr<CrashScreenNotes> m_screenNotes;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<RepaintPacer> m_pacer;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<SessionEndHandler> m_sessionEnd;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<DemoScreenshots> m_screenshots;
};

} // namespace qbk
