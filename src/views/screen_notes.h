#pragma once

#include <QString>

namespace qbk {

// Where screens say which of them is showing ("send", "queue", "pairing"),
// so that a crash report can name the screen. The crash reporter takes this
// over once it exists; until then, and in tests that do not look, the
// process-wide instance does nothing.
class ScreenNotes {
public:
    virtual ~ScreenNotes() = default;
    virtual void noteScreen(const QString &screen) = 0;

    // The process-wide instance (a no-op unless one was installed).
    static ScreenNotes &shared();
    // Installs `notes` (not owned; nullptr restores the no-op).
    static void setShared(ScreenNotes *notes);
};

} // namespace qbk
