/*
 * Hands the three process-wide crash objects to the store services in one static call and keeps no
 * state here.
 */
#include "store/crash_reporting.h"

#include "crash/crash_reporter.h"
#include "crash/crash_services.h"
#include "store/store_services.h"

namespace qbk {

void installCrashReporting()
{
    StoreServices::setDesktopCrashServices(&CrashReporter::shared(), CrashContextFile::shared(),
                                           ProcessNoteRegistry::shared());
}

} // namespace qbk
