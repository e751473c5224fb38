/*
 * Carries one crash of the previous run from disk to upload, with the user's consent in between.
 * start() picks a candidate and offer() encodes and saves it before announcing it; sendConsented()
 * then moves it into the queue file, which flushQueue() hands to the sender. A crash is written to
 * its next file before it leaves the last one, so an exit midway leaves a duplicate rather than a
 * loss. Changes of notes, secrets and screen pass straight through to their own stores.
 */
#include "crash/crash_reporter.h"

#include "crash/crash_capture.h"
#include "crash/crash_secrets.h"
#include "crash/crash_store.h"
#include "crash/crash_text.h"
#include "crash/note_registry.h"
#include "model/signal.h"
#include "platform/bundle_info.h"
#include "platform/clock.h"
#include "platform/machine_info.h"
#include "platform/user_defaults.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

namespace qbk {

namespace {

// Signals in other states, or without a note, contribute nothing; equal notes are kept as often as
// they occur.
QStringList activeNotes(const QList<Signal> &signalList)
{
    QStringList notes;
    for (const Signal &s : signalList) {
        if ((s.status == QLatin1String("waiting") || s.status == QLatin1String("acknowledged")) && s.note)
            notes.append(*s.note);
    }
    return notes;
}

// A text the document's own checks would refuse as too long is cut to fit,
// so that an unusual machine model or version cannot make every report of
// this computer unsendable.
QString fitted(const QString &text, qsizetype limit) { return crash_text::firstScalars(text, limit); }

} // namespace

CrashReporter::CrashReporter() : CrashReporter(Environment{}) { }

// m_launchedAt is initialised from m_clock, so m_clock must stay declared before it in the class.
// The defaults and the clock are held as plain pointers and must outlive the reporter.
CrashReporter::CrashReporter(Environment environment, QObject *parent)
    : QObject(parent), m_defaults(environment.defaults ? environment.defaults : UserDefaults::shared()),
      m_clock(environment.clock ? environment.clock : Clock::shared()), m_arm(std::move(environment.arm)),
      m_launchedAt(m_clock->now())
{
    if (!m_arm)
        m_arm = [](bool paired) { CrashStore::arm(paired); };
}

CrashReporter::~CrashReporter() = default;

CrashReporter &CrashReporter::shared()
{
    static CrashReporter *reporter = new CrashReporter;
    return *reporter;
}

// ---- start --------------------------------------------------------------------

void CrashReporter::start()
{
    if (m_started)
        return;
    // Set before the work, since offer() emits a signal below and a slot that calls start() again
    // must find it done.
    m_started = true;
    m_launchedAt = m_clock->now();

    // Runs before the queue is looked at, because either legacy policy empties it.
    const bool never = migrateLegacyPolicy();
    std::optional<PendingCrash> awaiting = CrashStore::loadAwaitingConsent();
    // sendConsented() queues a crash before it deletes the consent file, so an exit between the
    // two leaves it in both. Consent was given then, and the user is not asked again.
    if (awaiting && CrashStore::isQueued(awaiting->id)) {
        CrashStore::deleteConsentFile();
        awaiting.reset();
    }
    // While a crash waits for consent, last run's capture is not read.
    std::optional<PendingCrash> harvested;
    if (!awaiting)
        harvested = CrashStore::harvestPendingCrash();

    // The setting is already removed, so it suppresses the offer on this launch only; capture is
    // armed all the same.
    if (never) {
        CrashStore::deleteConsentFile();
        CrashStore::deletePendingFile();
        arm();
    } else if (const std::optional<PendingCrash> candidate = awaiting ? awaiting : harvested; !candidate) {
        arm();
    } else {
        switch (offer(*candidate)) {
        case Offer::offered:
            // The consent file now holds the harvested crash, so its source can go. A crash that
            // was already waiting did not come from the capture file.
            if (harvested)
                CrashStore::deletePendingFile();
            arm();
            break;
        case Offer::neverSavable:
            // This crash can never be offered (its record is refused or the
            // folder will not take the file): keeping capture off would
            // lose every later crash too. Arming empties the capture file.
            arm();
            break;
        case Offer::failed:
            // Capture stays off, so the next launch offers this crash again.
            break;
        }
    }
    // Reached on every path, as reports queued in earlier runs do not depend on how this offer
    // went.
    scheduleFlush();
}

void CrashReporter::arm() { m_arm(false); }

// True only for "never". The key is removed before its value is judged, so a setting of any type
// takes effect at most once.
bool CrashReporter::migrateLegacyPolicy()
{
    if (!m_defaults->contains(kLegacyPolicyKey))
        return false;
    const QVariant value = m_defaults->value(kLegacyPolicyKey);
    m_defaults->remove(kLegacyPolicyKey);
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return false;
    const QString policy = value.toString();
    if (policy == QLatin1String("never")) {
        CrashStore::clearQueue();
        return true;
    }
    // False is still returned here, so last run's crash goes through the normal offer instead of
    // being sent unasked.
    if (policy == QLatin1String("always"))
        CrashStore::clearQueue();
    return false;
}

CrashReporter::Offer CrashReporter::offer(const PendingCrash &crash)
{
    const PendingCrash ready = prepared(crash);
    if (!ready.wireData)
        return Offer::neverSavable;
    bool permanent = false;
    // A permanent failure lets start() arm capture; any other keeps it off, so that the capture
    // file survives for another try.
    if (!CrashStore::saveAwaitingConsent(ready, &permanent))
        return permanent ? Offer::neverSavable : Offer::failed;
    setAwaitingConsent(ready);
    return Offer::offered;
}

void CrashReporter::setAwaitingConsent(std::optional<PendingCrash> crash)
{
    if (m_awaitingConsent == crash)
        return;
    // Assigned before the signal, so that a slot reading awaitingConsent() sees the new value.
    m_awaitingConsent = std::move(crash);
    Q_EMIT awaitingConsentChanged();
}

// ---- consent ------------------------------------------------------------------

void CrashReporter::sendConsented()
{
    if (!m_awaitingConsent)
        return;
    if (!CrashStore::enqueue(*m_awaitingConsent))
        return;
    CrashStore::deleteConsentFile();
    setAwaitingConsent(std::nullopt);
    scheduleFlush();
}

void CrashReporter::declineAwaiting()
{
    setAwaitingConsent(std::nullopt);
    CrashStore::deleteConsentFile();
}

// ---- upload -------------------------------------------------------------------

void CrashReporter::setSender(CrashReportSender sender) { m_sender = std::move(sender); }

// An upload already running goes on, as flushOnce() works with its own copy of the sender.
void CrashReporter::clearSender() { m_sender = nullptr; }

void CrashReporter::scheduleFlush()
{
    QPointer<CrashReporter> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->flushQueue();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> CrashReporter::flushQueue()
{
    // Callers that arrive during a flush return at once, before their reports are sent. If two
    // arrive while the first pass runs, both set the same flag and one further pass serves them.
    if (m_flushing) {
        m_flushAgain = true;
        co_return;
    }
    QPointer<CrashReporter> self(this);
    m_flushing = true;
    do {
        // Cleared before the pass, so that a request made during it is still set at the loop's
        // test.
        m_flushAgain = false;
        QCoro::Task<> pass = flushOnce();
        co_await std::move(pass);
        // The reporter may be destroyed while the pass is suspended, so no member may be touched
        // before this check, the loop's condition included.
        if (!self)
            co_return;
    } while (m_flushAgain);
    m_flushing = false;
}

QCoro::Task<> CrashReporter::flushOnce()
{
    QPointer<CrashReporter> self(this);
    const QList<PendingCrash> queued = CrashStore::loadQueue();
    if (queued.isEmpty() || !m_sender)
        co_return;
    QList<QByteArray> reports;
    QSet<QString> ids;
    for (const PendingCrash &c : queued) {
        const PendingCrash ready = prepared(c);
        // A crash that cannot be encoded is left out of the batch and of the count compared below.
        if (ready.wireData) {
            reports.append(*ready.wireData);
            ids.insert(ready.id);
        }
    }
    if (reports.isEmpty())
        co_return;
    // The sender is copied: the store may replace it while this one runs.
    const CrashReportSender sender = m_sender;
    // Counted before the list is moved into the sender.
    const qsizetype sent = reports.size();
    QCoro::Task<CrashUploadResult> upload = sender(std::move(reports));
    const CrashUploadResult result = co_await std::move(upload);
    if (!self)
        co_return;
    // The result gives a number, not which reports were taken: with 3 sent and 2 accepted, all 3
    // stay for a later flush. Only the ids handed over are removed, so a crash queued during the
    // upload stays.
    if (result.ok() && result.accepted == sent)
        CrashStore::removeFromQueue(ids);
}

// ---- context and notes --------------------------------------------------------

void CrashReporter::noteScreen(const QString &tag)
{
    m_currentScreen = tag;
    // The file is written as a whole, so the launch time and paired flag last written are passed
    // back in.
    if (tag != CrashStore::lastScreen())
        CrashStore::writeContext(tag, CrashStore::lastLaunchedAt(), CrashStore::lastPaired());
}

void CrashReporter::noteActiveQueueNotes(const QList<Signal> &oldSignals, const QList<Signal> &newSignals)
{
    // Old and new notes are both current until replaceActiveQueueNotes() narrows the list: a
    // change from A to B gives A and B, then B.
    const QStringList notes = activeNotes(oldSignals + newSignals);
    NoteRegistry::appendHistory(notes, NoteRegistry::kActiveQueueNotes);
    NoteRegistry::replace(notes, NoteRegistry::kActiveQueueNotes);
}

void CrashReporter::replaceActiveQueueNotes(const QList<Signal> &signalList)
{
    NoteRegistry::replace(activeNotes(signalList), NoteRegistry::kActiveQueueNotes);
}

void CrashReporter::noteActiveSignalChange(const ShownNoteChange &notes, const std::function<QList<Signal>()> &,
                                           const std::function<QList<Signal>()> &)
{
    // The two calls with the whole lists before and after come to this: the
    // history gets both notes, the current list loses one and gains the
    // other (every current note is in the history since it became current).
    NoteRegistry::applyChange(notes, NoteRegistry::kActiveQueueNotes);
}

void CrashReporter::resetActiveQueueNotes(const QList<Signal> &signalList)
{
    NoteRegistry::resetSession(activeNotes(signalList), NoteRegistry::kActiveQueueNotes);
}

void CrashReporter::setSecrets(CrashSecretKind kind, const QStringList &secrets) { CrashSecrets::set(kind, secrets); }

// ---- the document -------------------------------------------------------------

CrashReportPayload CrashReporter::makePayload(const PendingCrash &crash) const
{
    CrashReportPayload p;
    p.id = crash.id;
    p.at = CrashStore::isoText(crash.at);
    p.kind = crash.kind;
    p.consent = QStringLiteral("once");
    p.app = {QStringLiteral("macos"), fitted(appVersionText(), 40), QStringLiteral("release")};
    p.system = {fitted(osVersionText(), 80), fitted(deviceModel(), 80), fitted(QLocale().name(), 40)};
    // Copied as they are: no redaction or cutting happens at this step.
    p.reason = crash.reason;
    p.stack = crash.stack;
    p.context.screen = crash.screen;
    p.context.uptimeMs = crash.uptimeMs;
    p.context.lowMemory = crash.lowMemory;
    // Without a flag from the capture, a sender being set now stands in for it.
    p.context.paired = crash.pairedAtCapture.value_or(hasSender());
    return p;
}

CrashReporter::PendingCrash CrashReporter::prepared(const PendingCrash &crash) const
{
    // Bytes once made are reused, so the document saved for consent is the one uploaded, even if
    // the app or system version has changed since.
    if (crash.wireData)
        return crash;
    PendingCrash out = crash;
    out.wireData = encodeCrashReport(makePayload(crash));
    return out;
}

QString CrashReporter::appVersionText() { return crashAppVersionText(BundleInfo::main()); }

QString CrashReporter::osVersionText() { return crashOsVersionText(); }

} // namespace qbk
