#pragma once

namespace qbk {

// Makes the process's crash services (the crash reporter, the crash context
// file, the note registry) the ones every desktop store gets
// (StoreServices::desktop()). Called once at start-up, before the first store.
void installCrashReporting();

} // namespace qbk
