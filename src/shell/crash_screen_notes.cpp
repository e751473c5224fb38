#include "shell/crash_screen_notes.h"

#include "crash/crash_reporter.h"

namespace qbk {

CrashScreenNotes::CrashScreenNotes(CrashReporter *reporter) : m_reporter(reporter) { ScreenNotes::setShared(this); }

CrashScreenNotes::~CrashScreenNotes()
{
    // Only this one: a later adapter installed over it stays.
    if (&ScreenNotes::shared() == this)
        ScreenNotes::setShared(nullptr);
}

void CrashScreenNotes::noteScreen(const QString &screen)
{
    if (m_reporter)
        m_reporter->noteScreen(screen);
}

} // namespace qbk
