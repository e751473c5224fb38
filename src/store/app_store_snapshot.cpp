// How a whole snapshot and each live message change the published office
// state, and the derived state that follows every change. The callers have
// already applied the generation rule.
#include "store/app_store_p.h"

#include "platform/memory_release.h"
#include "server/server_message.h"
#include "store/beacon_advertiser.h"
#include "store/device_session.h"
#include "store/notification_service.h"
#include "store/office_queries.h"
#include "store/station_sign_in_tracker.h"

#include <QMetaObject>
#include <QSet>
#include <QTimer>

namespace qbk {

namespace {

const QString &kActiveQueueNotes = NoteSource::activeQueueNotes;
// Free memory goes back to the system once no signal has ended for this
// long, or once this many have ended since the last time.
constexpr std::chrono::milliseconds kReleaseAfterEnds{500};
constexpr int kRemovalsPerRelease = 256;

QList<Signal> activeOnly(const QList<Signal> &signalList)
{
    QList<Signal> out;
    for (const Signal &s : signalList)
        if (s.isActive())
            out.append(s);
    return out;
}

template <class T>
QList<T> replacedOrAppended(QList<T> list, const T &record)
{
    for (T &item : list) {
        if (item.id == record.id) {
            item = record;
            return list;
        }
    }
    list.append(record);
    return list;
}

} // namespace

bool AppStorePrivate::officeChanges(const Office &incoming) const
{
    // Before the first state (or after a reset) nothing counts as a change.
    return m_state.office() && m_state.office()->id != incoming.id;
}

void AppStorePrivate::applySnapshot(const StateSnapshot &snapshot)
{
    Batch batch(this);
    const bool officeChanged = officeChanges(snapshot.office);
    if (officeChanged)
        m_session->advanceGeneration();
    // After a drop of the running session's socket (not the session's first
    // snapshot, nor another office's), the signals created meanwhile come
    // only with this snapshot.
    const bool offersMissed = m_hasAuthenticatedSnapshot && m_droppedSinceSnapshot && !officeChanged;
    m_droppedSinceSnapshot = false;
    QSet<QString> heldBefore;
    if (offersMissed) {
        heldBefore.reserve(m_state.signals().size());
        for (const Signal &s : m_state.signals())
            heldBefore.insert(s.id);
    }
    setOffice(snapshot.office);
    setMembers(snapshot.members);
    setRooms(snapshot.rooms);
    setSignalTypes(snapshot.signalTypes);
    setSignals(activeOnly(snapshot.signals));
    if (officeChanged) {
        m_services.crashReporter->resetActiveQueueNotes(m_state.signals().toList());
        m_notesRegistration = NotesRegistration::unknown;
    }
    setDevice(snapshot.device);
    reconcileFlexibleRoomSession();
    m_beacon->stop();
    m_stationSignIn->reconcile();
    m_hasAuthenticatedSnapshot = true;
    refreshDerivedState();
    if (offersMissed)
        offerMissedSignals(heldBefore);

    // Notification actions queued while no snapshot was held are replayed
    // once this snapshot has been applied.
    later(this, [](AppStorePrivate *d) { d->processPendingNotificationActions(); });

    if (snapshot.desktopRelease)
        m_services.updates->apply(*snapshot.desktopRelease);

    // A large office leaves many free pages behind, which go back to the
    // system once the previous state and the decoded snapshot are freed:
    // on the next turn of the event loop (the caller still holds the
    // snapshot now). Process-wide; touches no store.
    QTimer::singleShot(0, [] { releaseFreeMemory(); });

    // The socket is reopened for the new generation; this snapshot already
    // is the new office's state, so no second fetch.
    if (officeChanged)
        reconnectSession(false);
}

void AppStorePrivate::handle(const ServerMessage &message)
{
    using Type = ServerMessage::Type;
    switch (message.type()) {
    case Type::snapshot: applySnapshot(message.snapshot()); return;
    case Type::signalCreated: {
        Batch batch(this);
        upsertSignal(message.signal());
        postSignalNotification(message.signal());
        return;
    }
    case Type::signalUpdated: {
        Batch batch(this);
        const Signal *listed = m_state.signalWithId(message.signal().id);
        const std::optional<Signal> previous = listed ? std::optional<Signal>(*listed) : std::nullopt;
        upsertSignal(message.signal());
        notifySignalTransition(message.signal(), previous);
        return;
    }
    case Type::memberUpdated: {
        Batch batch(this);
        setMembers(replacedOrAppended(m_state.members(), message.member()));
        refreshDerivedState();
        return;
    }
    case Type::officeUpdated: {
        Batch batch(this);
        const Office &office = message.office();
        if (officeChanges(office)) {
            m_session->advanceGeneration();
            m_hasAuthenticatedSnapshot = false;
            setMembers({});
            setRooms({});
            setSignalTypes({});
            setSignals({});
            setDevice(std::nullopt);
            setOffice(office);
            m_services.crashReporter->resetActiveQueueNotes(m_state.signals().toList());
            m_notesRegistration = NotesRegistration::unknown;
            refreshDerivedState();
            reconnectSession(true);
        } else {
            setOffice(office);
            refreshDerivedState();
        }
        return;
    }
    case Type::roomsUpdated: {
        Batch batch(this);
        setRooms(message.rooms());
        reconcileFlexibleRoomSession();
        m_beacon->stop();
        return;
    }
    case Type::typesUpdated: setSignalTypes(message.signalTypes()); return;
    case Type::sessionStarted: {
        Batch batch(this);
        const ServerMessage::SessionStarted &started = message.session();
        beginFlexibleRoomSession(started.device.signedInMemberId ? started.device.signedInMemberId
                                                                 : std::optional<QString>(started.member.id));
        setDevice(started.device);
        setMembers(replacedOrAppended(m_state.members(), started.member));
        m_stationSignIn->recordSignIn();
        m_stationSignIn->reconcile();
        refreshDerivedState();
        setLastError(std::nullopt);
        return;
    }
    case Type::desktopRelease: m_services.updates->apply(message.release()); return;
    case Type::sessionEnded: {
        Batch batch(this);
        endStationSession();
        if (std::shared_ptr<APIClient> client = m_session->client())
            refreshLater(client, m_session->generation());
        return;
    }
    case Type::pong: return;
    }
}

void AppStorePrivate::dropSignedInMember()
{
    if (!m_state.device() || !m_state.device()->signedInMemberId)
        return;
    Device device = *m_state.device();
    device.signedInMemberId.reset();
    setDevice(device);
}

void AppStorePrivate::endStationSession()
{
    m_stationSignIn->clearRecord();
    dropStationMember();
}

void AppStorePrivate::dropStationMember()
{
    Batch batch(this);
    dropSignedInMember();
    clearFlexibleRoomSession();
    refreshDerivedState();
}

QCoro::Task<> AppStorePrivate::releaseMemorySoon()
{
    // The store owns the sleep: its end destroys this frame while it waits.
    // Once signals have stopped ending for a moment (or many have ended),
    // the pages their records, rows and notifications freed go back to the
    // system. Process-wide; touches no store.
    int seen = 0;
    OwnedSleep::Awaiter pause = m_releaseWait.sleep(m_clock, kReleaseAfterEnds);
    do {
        seen = m_removedSinceRelease;
        co_await pause;
    } while (m_removedSinceRelease != seen && m_removedSinceRelease < kRemovalsPerRelease);
    m_removedSinceRelease = 0;
    releaseFreeMemory();
}

void AppStorePrivate::upsertSignal(const Signal &signal)
{
    Batch batch(this);
    // One signal changes in place; the crash reporter hears of it as of any
    // assignment of the list (setSignals), the list before built only if it
    // asks for it.
    const quint64 notesBefore = m_state.notesRevision();
    OfficeState::SignalChange change = m_state.upsertSignal(signal);
    if (change.kind != OfficeState::SignalChange::Kind::none) {
        m_services.crashReporter->noteActiveSignalChange(
            change.notes, [&] { return m_state.signalsBefore(change); }, [&] { return m_state.signals().toList(); });
        if (!change.notes.isEmpty())
            followNoteChange(change.notes, notesBefore);
        if (change.kind == OfficeState::SignalChange::Kind::removed && ++m_removedSinceRelease == 1)
            releaseMemorySoon();
        if (change.changed()) {
            // The queue lists follow entry by entry when the batch ends.
            change.entry.serial = m_queueChangeSerial++;
            m_queueChanges.append(std::move(change.entry));
            markChanged(FSignals);
        }
    }
    refreshDerivedState();
}

void AppStorePrivate::followNoteChange(const ShownNoteChange &notes, quint64 notesBefore)
{
    // Registered and in step with the notes before: the registry is told of
    // the one note that came or went. Otherwise (retired, or behind) the
    // next updateActiveQueueNotes() registers the whole list or retires it
    // again, since the crash reporter's feed may have put the change in.
    if (m_notesRegistration == NotesRegistration::registered && m_registeredNotesRevision == notesBefore) {
        m_services.noteRegistry->applyChange(notes, kActiveQueueNotes);
        m_registeredNotesRevision = m_state.notesRevision();
    } else {
        m_notesRegistration = NotesRegistration::unknown;
    }
}

void AppStorePrivate::refreshDerivedState()
{
    updateActiveQueueNotes();
    const std::optional<Member> &acting = m_state.actingMember();
    // The ids that came and left since the last time, where the state knows
    // them: the service follows those alone, and its reconciliation looks
    // only at those that left.
    const OfficeState::ReceivedIdChanges idChanges = m_state.takeReceivedIdChanges();
    if (idChanges.rebuilt)
        m_notifications->setLatestActiveSignalIds(m_state.actingReceivedIds());
    else if (!idChanges.changes.isEmpty())
        m_notifications->updateLatestActiveSignalIds(idChanges.changes);
    m_notifications->setLatestActiveMemberId(acting ? std::optional<QString>(acting->id) : std::nullopt);
    m_notifications->reconcile();
}

void AppStorePrivate::updateActiveQueueNotes()
{
    // The registry is told again only when something changed since: most
    // live messages leave the notes as they were.
    if (m_isPaired && m_hasAuthenticatedSnapshot && !queries::needsStationSignIn(m_state)) {
        if (m_notesRegistration == NotesRegistration::registered
            && m_state.notesRevision() == m_registeredNotesRevision)
            return;
        const QStringList notes = m_state.activeNotes();
        m_services.noteRegistry->appendHistory(notes, kActiveQueueNotes);
        m_services.noteRegistry->replace(notes, kActiveQueueNotes);
        m_registeredNotesRevision = m_state.notesRevision();
        m_notesRegistration = NotesRegistration::registered;
    } else {
        if (m_notesRegistration == NotesRegistration::retired)
            return;
        m_services.noteRegistry->retire(kActiveQueueNotes);
        m_notesRegistration = NotesRegistration::retired;
    }
}

} // namespace qbk
