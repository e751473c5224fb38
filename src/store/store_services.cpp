/*
 * Builds the sets of service pointers a store works with, filling each gap with a shared no-op.
 * The crash services come from a process-wide record, which desktop() copies at the moment it is
 * called, so they must be installed before that call to reach the set.
 */
#include "store/store_services.h"

#include "store/desktop_update_bridge.h"

#include "platform/login_item.h"
#include "platform/logind_power_off_monitor.h"

namespace qbk {

namespace {
// One process-wide instance of each no-op service.
template <class T>
T *noService()
{
    static T s;
    return &s;
}

struct CrashServices {
    CrashReporterService *reporter = nullptr;
    CrashContextService *context = nullptr;
    NoteRegistryService *notes = nullptr;
};

CrashServices &desktopCrashServices()
{
    static CrashServices s;
    return s;
}
} // namespace

StoreServices::StoreServices()
    : crashReporter(noService<NoCrashReporter>()), crashContext(noService<NoCrashContext>()),
      noteRegistry(noService<NoNoteRegistry>()), updates(noService<NoUpdateService>()),
      mainWindow(noService<NoMainWindow>())
{ }

// Works on a copy, so the set it is called on keeps its nulls. loginItem and powerOff are left
// alone, as null is a valid value for them.
StoreServices StoreServices::completed() const
{
    StoreServices s = *this;
    if (!s.crashReporter)
        s.crashReporter = noService<NoCrashReporter>();
    if (!s.crashContext)
        s.crashContext = noService<NoCrashContext>();
    if (!s.noteRegistry)
        s.noteRegistry = noService<NoNoteRegistry>();
    if (!s.updates)
        s.updates = noService<NoUpdateService>();
    if (!s.mainWindow)
        s.mainWindow = noService<NoMainWindow>();
    return s;
}

StoreServices StoreServices::desktop()
{
    StoreServices s;
    s.loginItem = XdgLoginItem::forApplication();
    s.powerOff = LogindPowerOffMonitor::forSystem();
    const CrashServices &crash = desktopCrashServices();
    if (crash.reporter)
        s.crashReporter = crash.reporter;
    if (crash.context)
        s.crashContext = crash.context;
    if (crash.notes)
        s.noteRegistry = crash.notes;
    // A static, since the set holds a bare pointer to it: later calls hand out the same bridge.
    static DesktopUpdateBridge updates(&DesktopUpdateService::shared());
    s.updates = &updates;
    return s;
}

void StoreServices::setDesktopCrashServices(CrashReporterService *reporter, CrashContextService *context,
                                            NoteRegistryService *notes)
{
    desktopCrashServices() = {reporter, context, notes};
}

} // namespace qbk
