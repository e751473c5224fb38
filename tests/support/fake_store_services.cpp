/*
 * Records what the store asks of its services, mostly by appending to public lists that a test
 * compares afterwards. Only flushQueue() does more: it passes the queued reports to the sender the
 * store installed and waits for the result. services() ties the fakes together as the set of
 * pointers the store takes.
 */
#include "support/fake_store_services.h"

namespace qbk::test {

void FakeCrashReporter::start()
{
    calls.append(QStringLiteral("start"));
    ++startCount;
}

void FakeCrashReporter::setSender(CrashReportSender s)
{
    calls.append(QStringLiteral("setSender"));
    sender = std::move(s);
}

void FakeCrashReporter::clearSender()
{
    calls.append(QStringLiteral("clearSender"));
    sender = nullptr;
}

QCoro::Task<> FakeCrashReporter::flushQueue()
{
    // Logged before the early return, so a flush with no reports or no sender still shows up in
    // calls.
    calls.append(QStringLiteral("flushQueue"));
    if (queued.isEmpty() || !sender)
        co_return;
    // A copy, because reports may join the queue while the upload is awaited.
    const QList<QByteArray> batch = queued;
    // Keep the sender alive across the await even if it is replaced meanwhile.
    CrashReportSender send = sender;
    const CrashUploadResult result = co_await send(batch);
    uploadResults.append(result);
    // All or nothing: if 2 of 3 reports are accepted, all 3 stay queued for the next flush.
    if (result.ok() && result.accepted == batch.size()) {
        // Removes one entry per report sent, so reports added during the upload remain.
        for (const QByteArray &r : batch)
            queued.removeOne(r);
    }
}

void FakeCrashReporter::noteActiveQueueNotes(const QList<Signal> &oldSignals, const QList<Signal> &newSignals)
{
    calls.append(QStringLiteral("noteActiveQueueNotes"));
    noted.append({oldSignals, newSignals});
}

void FakeCrashReporter::replaceActiveQueueNotes(const QList<Signal> &signalList)
{
    calls.append(QStringLiteral("replaceActiveQueueNotes"));
    replaced.append(signalList);
}

void FakeCrashReporter::resetActiveQueueNotes(const QList<Signal> &signalList)
{
    calls.append(QStringLiteral("resetActiveQueueNotes"));
    reset.append(signalList);
}

void FakeCrashContext::writeContext(const QString &screen, const QDateTime &launchedAt, bool paired)
{
    m_screen = screen;
    m_launchedAt = launchedAt;
    m_paired = paired;
    // The members above hold only the latest context; this list keeps each write in order.
    writes.append({screen, launchedAt, paired});
}

void FakeNoteRegistry::appendHistory(const QStringList &notes, const QString &source)
{
    calls.append({QStringLiteral("appendHistory"), notes, source});
}

void FakeNoteRegistry::replace(const QStringList &notes, const QString &source)
{
    calls.append({QStringLiteral("replace"), notes, source});
}

void FakeNoteRegistry::applyChange(const ShownNoteChange &change, const QString &source)
{
    calls.append({QStringLiteral("applyChange"), {}, source, change});
}

void FakeNoteRegistry::retire(const QString &source) { calls.append({QStringLiteral("retire"), {}, source}); }

void FakeNoteRegistry::clearSendingNote() { calls.append({QStringLiteral("clearSendingNote"), {}, {}}); }

StoreServices FakeStoreServices::services()
{
    // The pointers lead into this object, so it must outlive their use. powerOff is copied as it
    // is now, so set it before calling services().
    StoreServices s;
    s.crashReporter = &crashReporter;
    s.crashContext = &crashContext;
    s.noteRegistry = &noteRegistry;
    s.updates = &updates;
    s.mainWindow = &mainWindow;
    s.loginItem = &loginItem;
    s.powerOff = powerOff;
    return s;
}

} // namespace qbk::test
