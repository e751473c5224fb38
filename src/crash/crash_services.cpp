#include "crash/crash_services.h"

#include "crash/note_registry.h"

namespace qbk {

void ProcessNoteRegistry::appendHistory(const QStringList &notes, const QString &source)
{
    NoteRegistry::appendHistory(notes, source);
}

void ProcessNoteRegistry::replace(const QStringList &notes, const QString &source)
{
    NoteRegistry::replace(notes, source);
}

void ProcessNoteRegistry::retire(const QString &source) { NoteRegistry::retire(source); }

void ProcessNoteRegistry::clearSendingNote() { NoteRegistry::clearSendingNote(); }

ProcessNoteRegistry *ProcessNoteRegistry::shared()
{
    static ProcessNoteRegistry registry;
    return &registry;
}

void installCrashReporting()
{
    StoreServices::setDesktopCrashServices(nullptr, nullptr, ProcessNoteRegistry::shared());
}

} // namespace qbk
