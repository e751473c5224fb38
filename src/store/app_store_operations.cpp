// The store's write operations on office data: acting on a signal, sending
// one, signing the station member out and setting the member's status. Each
// is one REST call whose answer is applied only while its session is current.
// The private half lives as long as the store: `d` is valid while `self` is.
#include "store/app_store_p.h"

#include "model/text_clamp.h"
#include "platform/localization.h"
#include "server/api_client.h"
#include "store/device_session.h"
#include "store/office_queries.h"

namespace qbk {

namespace {
// Names the registry source under which sendSignal() files the note being sent. A reference and
// not a copy, so it reads the one definition in NoteSource.
const QString &kSendingNote = NoteSource::sendingNote;
} // namespace

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// stored signal changes only from the server's answer. A failure reaches the caller through the
// store's last error alone, since the task returns nothing; the notification queue awaits it and
// moves on either way.
QCoro::Task<> AppStore::updateSignal(Signal signal, QString action)
{
    AppStorePrivate *d = d_func();
    std::shared_ptr<APIClient> client = d->m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    // Taken before the request, so the check after the await can tell whether the session that
    // asked is still the current one.
    const quint64 generation = d->m_session->generation();
    QCoro::Task<ApiResult<Signal>> call = client->act(signal.id, action);
    ApiResult<Signal> result = co_await std::move(call);
    // `self` must be tested first: once the store is gone, `d` dangles and isCurrentSession() may
    // not be called.
    if (!self || !d->isCurrentSession(client, generation))
        co_return;
    // Observers see the new signal and the cleared error as one change when the batch closes.
    AppStorePrivate::Batch batch(d);
    if (result) {
        d->upsertSignal(*result);
        d->setLastError(std::nullopt);
    } else {
        d->setLastError(result.error().errorDescription());
    }
}

// Sends at most one request. The note's registration and the sending flag are both taken back on
// the way out, as long as the store lives.
QCoro::Task<> AppStore::sendSignal(QString typeId, QList<QString> providerIds, std::optional<QString> toDepartment,
                                   std::optional<QString> roomId, QString note)
{
    AppStorePrivate *d = d_func();
    QPointer<AppStore> self(this);
    const quint64 generation = d->m_session->generation();
    // The note as typed is redacted from any crash report while it is sent.
    d->m_services.noteRegistry->replace({note}, kSendingNote);
    // The generation test keeps a late answer from clearing a note that a newer session has
    // registered. Capturing by reference works across the await because the locals live in the
    // coroutine's frame.
    auto finish = [&] {
        if (self && d->m_session->generation() == generation)
            d->m_services.noteRegistry->clearSendingNote();
    };

    if (d->m_state.role() == DeviceRole::shared) {
        const std::optional<QString> confirmed = queries::confirmedFlexibleRoomId(d->m_state, d->m_flexibleRoomSession);
        // A shared device sends only for the room confirmed at this sign-in. With room "a"
        // confirmed, a request for "b" or for no room stops here, before the sending flag is set
        // or a call is made.
        if (!confirmed || !roomId || *roomId != *confirmed) {
            d->setLastError(L(QStringLiteral("Choose a room for this sign-in before sending.")));
            finish();
            co_return;
        }
    }
    std::shared_ptr<APIClient> client = d->m_session->client();
    if (!client) {
        finish();
        co_return;
    }
    d->setIsSending(true);

    CreateSignalRequest body;
    body.typeId = typeId;
    body.toDepartment = toDepartment;
    // A department takes precedence and the listed providers are then ignored. Otherwise one id
    // goes into providerId, two or more go into providerIds, and an empty list leaves both unset.
    if (!toDepartment) {
        if (providerIds.size() == 1)
            body.providerId = providerIds.first();
        else if (providerIds.size() > 1)
            body.providerIds = providerIds;
    }
    const std::optional<Device> &device = d->m_state.device();
    // The caller's room wins; without one the device's own room is used, and without a device the
    // field stays absent.
    body.roomId = roomId ? roomId : (device ? device->roomId : std::nullopt);
    body.note = limitedToScalars(note, kSignalNoteScalarLimit);

    QCoro::Task<ApiResult<Signal>> call = client->createSignal(body);
    ApiResult<Signal> result = co_await std::move(call);
    if (!self)
        co_return;
    {
        AppStorePrivate::Batch batch(d);
        // Only the answer depends on the session. The sending flag below is reset even when the
        // session has changed, or it would stay set after a re-pairing.
        if (d->isCurrentSession(client, generation)) {
            if (result) {
                d->upsertSignal(*result);
                d->setLastError(std::nullopt);
            } else {
                d->setLastError(result.error().errorDescription());
            }
        }
        d->setIsSending(false);
    }
    // Runs after the batch has closed and observers have been told, which is why finish() tests
    // `self` once more.
    finish();
}

// The member stays signed in locally until the server confirms; on an error only the last error
// changes.
QCoro::Task<> AppStore::signOutStation()
{
    AppStorePrivate *d = d_func();
    std::shared_ptr<APIClient> client = d->m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 generation = d->m_session->generation();
    QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
    ApiResult<EmptyResponse> result = co_await std::move(call);
    if (!self || !d->isCurrentSession(client, generation))
        co_return;
    AppStorePrivate::Batch batch(d);
    if (!result) {
        d->setLastError(result.error().errorDescription());
        co_return;
    }
    // Drops the sign-in record, the device's member and the flexible room session, all inside the
    // batch so that no half-signed-out state is announced.
    d->endStationSession();
    d->setLastError(std::nullopt);
}

QCoro::Task<> AppStore::setMemberStatus(MemberStatus status)
{
    AppStorePrivate *d = d_func();
    std::shared_ptr<APIClient> client = d->m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 generation = d->m_session->generation();
    QCoro::Task<ApiResult<Member>> call = client->setMyStatus(status);
    ApiResult<Member> result = co_await std::move(call);
    if (!self || !d->isCurrentSession(client, generation))
        co_return;
    AppStorePrivate::Batch batch(d);
    if (!result) {
        d->setLastError(result.error().errorDescription());
        co_return;
    }
    // Works on a copy, so the change goes through setMembers() and is marked for observers. An
    // answer for a member not in the list leaves the list as it was.
    QList<Member> members = d->m_state.members();
    for (Member &m : members) {
        if (m.id == result->id) {
            m = *result;
            d->setMembers(members);
            break;
        }
    }
    // The status decides, among other things, whether a new signal raises a notification, so
    // derived state is refreshed once the member is replaced.
    d->refreshDerivedState();
    d->setLastError(std::nullopt);
}

} // namespace qbk
