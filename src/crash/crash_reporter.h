#pragma once

// The one object that coordinates crash reporting for the process. At start
// it finds the crash of the previous run, offers it for consent, arms
// capture for this run and uploads the reports already consented to. A
// report is uploaded only after the user pressed "Send report" for that one
// crash. Main thread only.

#include "crash/crash_payload.h"
#include "crash/crash_service_interfaces.h"
#include "crash/pending_crash.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace qbk {

class Clock;
class UserDefaults;

// What a reporter works with; tests hand in their own.
struct CrashReporterEnvironment {
    UserDefaults *defaults = nullptr; // the shared defaults when null
    Clock *clock = nullptr; // the shared clock when null
    // Arms capture for this run (CrashStore::arm when empty).
    std::function<void(bool paired)> arm;
};

class CrashReporter final : public QObject, public CrashReporterService {
    Q_OBJECT
public:
    using PendingCrash = qbk::PendingCrash;

    // The legacy policy setting of an earlier version ("never", "always").
    static inline const QString kLegacyPolicyKey = QStringLiteral("qbkCrashReportPolicy");

    using Environment = CrashReporterEnvironment;

    CrashReporter();
    explicit CrashReporter(Environment environment, QObject *parent = nullptr);
    ~CrashReporter() override;

    // The process's reporter (built on first use, never destroyed).
    static CrashReporter &shared();

    // Once: offers last run's crash, arms capture and schedules a flush,
    // which runs after start() has returned. Later calls do nothing.
    void start() override;
    void setSender(CrashReportSender sender) override;
    void clearSender() override;
    bool hasSender() const { return bool(m_sender); }
    // Hands every queued report to the sender at once; removes them only
    // when all were accepted. One flush at a time: a flush asked for while
    // one runs makes that one go round again once it is done.
    QCoro::Task<> flushQueue() override;

    // The crash waiting for the user's decision.
    const std::optional<PendingCrash> &awaitingConsent() const { return m_awaitingConsent; }
    // "Send report": queues the offered crash and flushes. When queuing
    // fails the crash stays offered.
    void sendConsented();
    // "Not now" or the sheet dismissed: the crash is dropped.
    void declineAwaiting();

    // The screen showing; the context file is rewritten only on a change.
    void noteScreen(const QString &tag);
    QString currentScreen() const { return m_currentScreen; }

    void noteActiveQueueNotes(const QList<Signal> &oldSignals, const QList<Signal> &newSignals) override;
    void replaceActiveQueueNotes(const QList<Signal> &signalList) override;
    void resetActiveQueueNotes(const QList<Signal> &signalList) override;
    // One signal changed: the registry is told of the one note that came or
    // went, never of the whole list.
    void noteActiveSignalChange(const ShownNoteChange &notes, const std::function<QList<Signal>()> &signalsBefore,
                                const std::function<QList<Signal>()> &signalsAfter) override;
    // Into the process's secrets (crash_secrets.h).
    void setSecrets(CrashSecretKind kind, const QStringList &secrets) override;

    // The report document of a crash, and the crash with its wire bytes.
    CrashReportPayload makePayload(const PendingCrash &crash) const;
    PendingCrash prepared(const PendingCrash &crash) const;
    static QString appVersionText();
    static QString osVersionText();

    bool isStarted() const { return m_started; }
    QDateTime launchedAt() const { return m_launchedAt; }

Q_SIGNALS:
    void awaitingConsentChanged();

private:
    enum class Offer { offered, failed, neverSavable };

    bool migrateLegacyPolicy();
    Offer offer(const PendingCrash &crash);
    void setAwaitingConsent(std::optional<PendingCrash> crash);
    void scheduleFlush();
    void arm();
    QCoro::Task<> flushOnce();

    UserDefaults *m_defaults;
    Clock *m_clock;
    std::function<void(bool)> m_arm;
    CrashReportSender m_sender;
    std::optional<PendingCrash> m_awaitingConsent;
    bool m_started = false;
    QDateTime m_launchedAt;
    QString m_currentScreen = QStringLiteral("unknown");
    bool m_flushing = false;
    bool m_flushAgain = false;
};

} // namespace qbk
