#pragma once

// The process-wide services that the store drives at fixed points: the crash
// reporter, the crash context file, the registry of typed notes, the update
// service and the main-window presenter, plus the desktop facilities it
// needs (login item, power-off monitor). Each is a narrow interface with a
// no-op default, so the store builds and runs before the real services
// exist, and tests hand in recording fakes (tests/support/fake_store_services.h).

#include "crash/crash_service_interfaces.h"
#include "model/signal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace qbk {

struct DesktopRelease;
class AppStore;
class LoginItem;
class PowerOffMonitor;

// The self-update service: releases announced by the office service.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    virtual void apply(const DesktopRelease &release) = 0;
};

// Shows the main application window.
class MainWindowService {
public:
    virtual ~MainWindowService() = default;
    virtual void show(AppStore *store) = 0;
};

// No-op services: what the store uses until the real ones are handed in
// (the crash ones are beside their interfaces).
class NoUpdateService final : public UpdateService {
public:
    void apply(const DesktopRelease &) override { }
};

class NoMainWindow final : public MainWindowService {
public:
    void show(AppStore *) override { }
};

// The services one store works with. They are not owned: each lives as long
// as the process (or the test). A default-constructed set holds the no-op
// services; `loginItem` and `powerOff` may stay null (no login item, no
// power-off sign-out).
struct StoreServices {
    CrashReporterService *crashReporter = nullptr;
    CrashContextService *crashContext = nullptr;
    NoteRegistryService *noteRegistry = nullptr;
    UpdateService *updates = nullptr;
    MainWindowService *mainWindow = nullptr;
    LoginItem *loginItem = nullptr;
    PowerOffMonitor *powerOff = nullptr;

    StoreServices();
    // This set with every null service replaced by its no-op default.
    StoreServices completed() const;
    // The no-op services plus this desktop's own: the XDG autostart login
    // item, the power-off monitor over logind on the system bus, and the
    // crash services when they were installed.
    static StoreServices desktop();
    // The crash reporter, crash context and note registry of the process,
    // installed once at start-up (installCrashReporting(), store/crash_reporting.h) before the first store is made.
    static void setDesktopCrashServices(CrashReporterService *reporter, CrashContextService *context,
                                        NoteRegistryService *notes);
};

} // namespace qbk
