#pragma once

// The crash subsystem as the office state store drives it: the crash
// reporter, the crash context file and the registry of typed notes, each a
// narrow interface with a no-op default. The store holds them in its
// StoreServices; the crash subsystem implements them.

#include "model/signal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qbk {

// What one hand-over of crash reports to the service came to.
struct CrashUploadResult {
    enum class Status {
        Accepted, // the service took `accepted` of the reports
        NotConnected, // no store or client to send with
        Cancelled, // the session changed while the upload ran
        Failed, // the upload failed; `error` says why
    };
    Status status = Status::Failed;
    int accepted = 0;
    QString error;

    static CrashUploadResult acceptedCount(int n) { return {Status::Accepted, n, {}}; }
    static CrashUploadResult notConnected() { return {Status::NotConnected, 0, {}}; }
    static CrashUploadResult cancelled() { return {Status::Cancelled, 0, {}}; }
    static CrashUploadResult failed(QString why) { return {Status::Failed, 0, std::move(why)}; }
    bool ok() const { return status == Status::Accepted; }
};

// How one change of what a source shows moved its notes, in the texts as
// shown: a note that nothing of the source shows any more, and one that it
// shows now and did not before. Either may be absent.
struct ShownNoteChange {
    std::optional<QString> hidden;
    std::optional<QString> shown;

    bool isEmpty() const { return !hidden && !shown; }
    bool operator==(const ShownNoteChange &) const = default;
};

// Texts the client holds that no crash report may carry in any form, by
// what they are: the device token while the computer is paired with it,
// the pairing code while it is being redeemed, the setup code's tokens
// while the code is shown.
enum class CrashSecretKind { deviceToken, pairingCode, setupCode };

// Uploads a batch of report documents and says how many the service accepted.
using CrashReportSender = std::function<QCoro::Task<CrashUploadResult>(QList<QByteArray> reports)>;

// The crash reporter, as the store drives it. Main thread only.
class CrashReporterService {
public:
    virtual ~CrashReporterService() = default;

    // Once per process: offers last run's crash for consent, arms capture and
    // flushes the queue. Later calls do nothing.
    virtual void start() = 0;
    // The sender for queued reports; without one, reports stay queued.
    virtual void setSender(CrashReportSender sender) = 0;
    virtual void clearSender() = 0;
    // Hands all queued reports to the sender; removes them only when all were
    // accepted.
    virtual QCoro::Task<> flushQueue() = 0;
    // Notes of active signals are redacted from crash reports: before every
    // change of the store's signal list with the old and new lists, after it
    // with the new list, and afresh when the office changes.
    virtual void noteActiveQueueNotes(const QList<Signal> &oldSignals, const QList<Signal> &newSignals) = 0;
    virtual void replaceActiveQueueNotes(const QList<Signal> &signalList) = 0;
    virtual void resetActiveQueueNotes(const QList<Signal> &signalList) = 0;
    // One signal of the list changed in place: the same as the two calls
    // above around an assignment, with `signalsBefore` and `signalsAfter`
    // building the lists on demand, so that a reporter that does not need
    // them costs nothing. `notes` says how the notes of the active signals
    // moved; when it is empty, the two calls change nothing, and a reporter
    // may skip them.
    virtual void noteActiveSignalChange(const ShownNoteChange &notes,
                                        const std::function<QList<Signal>()> &signalsBefore,
                                        const std::function<QList<Signal>()> &signalsAfter)
    {
        Q_UNUSED(notes);
        const QList<Signal> after = signalsAfter();
        noteActiveQueueNotes(signalsBefore(), after);
        replaceActiveQueueNotes(after);
    }
    // The secrets of one kind become `secrets` (an empty list forgets them):
    // from then on every form of them in a crash text is redacted. Held in
    // memory only.
    virtual void setSecrets(CrashSecretKind kind, const QStringList &secrets)
    {
        Q_UNUSED(kind);
        Q_UNUSED(secrets);
    }
};

// The crash context file (screen, launch time, paired flag).
class CrashContextService {
public:
    virtual ~CrashContextService() = default;

    virtual void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired) = 0;
    // The values last written ("unknown", first use, false before any write).
    virtual QString lastScreen() const = 0;
    virtual QDateTime lastLaunchedAt() const = 0;
    virtual bool lastPaired() const = 0;
};

// The sources notes are filed under, as the service's other clients name
// them.
namespace NoteSource {
inline const QString composeNote = QStringLiteral("macos.compose-note");
inline const QString sendingNote = QStringLiteral("macos.sending-note");
inline const QString activeQueueNotes = QStringLiteral("macos.active-queue-notes");
} // namespace NoteSource

// The registry of typed notes that crash reports are redacted of. Safe to
// call from any thread.
class NoteRegistryService {
public:
    virtual ~NoteRegistryService() = default;

    virtual void appendHistory(const QStringList &notes, const QString &source) = 0;
    virtual void replace(const QStringList &notes, const QString &source) = 0;
    // The source's current list moved by `change` alone: the same as
    // appendHistory() and replace() with its whole lists before and after,
    // at the cost of the two notes. The same change twice is the same as
    // once.
    virtual void applyChange(const ShownNoteChange &change, const QString &source) = 0;
    virtual void retire(const QString &source) = 0;
    virtual void clearSendingNote() = 0;
};

// No-op services: what the store uses until the real ones are handed in.
class NoCrashReporter final : public CrashReporterService {
public:
    void start() override { }
    void setSender(CrashReportSender) override { }
    void clearSender() override { }
    QCoro::Task<> flushQueue() override { co_return; }
    void noteActiveQueueNotes(const QList<Signal> &, const QList<Signal> &) override { }
    void replaceActiveQueueNotes(const QList<Signal> &) override { }
    void resetActiveQueueNotes(const QList<Signal> &) override { }
    void noteActiveSignalChange(const ShownNoteChange &, const std::function<QList<Signal>()> &,
                                const std::function<QList<Signal>()> &) override
    { }
};

class NoCrashContext final : public CrashContextService {
public:
    void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired) override
    {
        m_screen = screen;
        m_launchedAt = launchedAt;
        m_paired = paired;
    }
    QString lastScreen() const override { return m_screen; }
    QDateTime lastLaunchedAt() const override { return m_launchedAt; }
    bool lastPaired() const override { return m_paired; }

private:
    QString m_screen = QStringLiteral("unknown");
    QDateTime m_launchedAt = QDateTime::currentDateTimeUtc();
    bool m_paired = false;
};

class NoNoteRegistry final : public NoteRegistryService {
public:
    void appendHistory(const QStringList &, const QString &) override { }
    void replace(const QStringList &, const QString &) override { }
    void applyChange(const ShownNoteChange &, const QString &) override { }
    void retire(const QString &) override { }
    void clearSendingNote() override { }
};

} // namespace qbk
