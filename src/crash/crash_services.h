#pragma once

// The crash subsystem's side of the services the office state store drives
// (installCrashReporting(), store/crash_reporting.h, hands them to the store).

#include "crash/crash_service_interfaces.h"

namespace qbk {

// The store's view of the process-wide note registry.
class ProcessNoteRegistry final : public NoteRegistryService {
public:
    void appendHistory(const QStringList &notes, const QString &source) override;
    void replace(const QStringList &notes, const QString &source) override;
    void applyChange(const ShownNoteChange &change, const QString &source) override;
    void retire(const QString &source) override;
    void clearSendingNote() override;

    static ProcessNoteRegistry *shared();
};

// The store's view of the crash context file.
class CrashContextFile final : public CrashContextService {
public:
    void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired) override;
    QString lastScreen() const override;
    QDateTime lastLaunchedAt() const override;
    bool lastPaired() const override;

    static CrashContextFile *shared();
};

} // namespace qbk
