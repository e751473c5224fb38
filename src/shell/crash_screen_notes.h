#pragma once

// Hands the tags that screens give ScreenNotes ("send", "queue", ...) to a
// crash reporter, so that a crash report names the screen that showed. It
// installs itself as the process-wide ScreenNotes for as long as it lives.

#include "views/screen_notes.h"

#include <QPointer>

namespace qbk {

class CrashReporter;

class CrashScreenNotes final : public ScreenNotes {
public:
    // `reporter` is not owned; a reporter that is gone takes no more tags.
    explicit CrashScreenNotes(CrashReporter *reporter);
    ~CrashScreenNotes() override;
    CrashScreenNotes(const CrashScreenNotes &) = delete;
    CrashScreenNotes &operator=(const CrashScreenNotes &) = delete;

    void noteScreen(const QString &screen) override;

private:
    QPointer<CrashReporter> m_reporter;
};

} // namespace qbk
