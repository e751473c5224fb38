/*
 * Passes calls made through the two service interfaces straight on to the NoteRegistry and
 * CrashStore functions, adding no state, lock or check. Both classes have no fields, so the
 * registry's lock and limits apply whichever object a call comes through.
 */
#include "crash/crash_services.h"

#include "crash/crash_capture.h"
#include "crash/crash_reporter.h"
#include "crash/note_registry.h"

namespace qbk {

void ProcessNoteRegistry::appendHistory(const QStringList &notes, const QString &source)
{
    // The namespace must be named: a bare appendHistory() here would find this method and recurse
    // without end.
    NoteRegistry::appendHistory(notes, source);
}

void ProcessNoteRegistry::replace(const QStringList &notes, const QString &source)
{
    NoteRegistry::replace(notes, source);
}

void ProcessNoteRegistry::applyChange(const ShownNoteChange &change, const QString &source)
{
    NoteRegistry::applyChange(change, source);
}

void ProcessNoteRegistry::retire(const QString &source) { NoteRegistry::retire(source); }

void ProcessNoteRegistry::clearSendingNote() { NoteRegistry::clearSendingNote(); }

ProcessNoteRegistry *ProcessNoteRegistry::shared()
{
    // Made on the first call and kept by this function, so callers must not delete the pointer.
    static ProcessNoteRegistry registry;
    return &registry;
}

void CrashContextFile::writeContext(const QString &screen, const QDateTime &launchedAt, bool paired)
{
    CrashStore::writeContext(screen, launchedAt, paired);
}

QString CrashContextFile::lastScreen() const { return CrashStore::lastScreen(); }

QDateTime CrashContextFile::lastLaunchedAt() const { return CrashStore::lastLaunchedAt(); }

bool CrashContextFile::lastPaired() const { return CrashStore::lastPaired(); }

CrashContextFile *CrashContextFile::shared()
{
    static CrashContextFile context;
    return &context;
}

} // namespace qbk
