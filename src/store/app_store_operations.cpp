// The store's write operations on office data: acting on a signal, sending
// one, signing the station member out and setting the member's status. Each
// is one REST call whose answer is applied only while its session is current.
#include "store/app_store.h"

#include "model/json_encode.h"
#include "model/text_clamp.h"
#include "platform/localization.h"
#include "server/api_client.h"
#include "store/device_session.h"

namespace qbk {

namespace {
const QString &kSendingNote = NoteSource::sendingNote;
} // namespace

QCoro::Task<> AppStore::updateSignal(Signal signal, QString action)
{
    std::shared_ptr<APIClient> client = m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 generation = m_session->generation();
    QCoro::Task<ApiResult<Signal>> call = client->act(signal.id, action);
    ApiResult<Signal> result = co_await std::move(call);
    if (!self || !isCurrentSession(client, generation))
        co_return;
    Batch batch(this);
    if (result) {
        upsertSignal(*result);
        setLastError(std::nullopt);
    } else {
        setLastError(result.error().errorDescription());
    }
}

QCoro::Task<> AppStore::sendSignal(QString typeId, QList<QString> providerIds, std::optional<QString> toDepartment,
                                   std::optional<QString> roomId, QString note)
{
    QPointer<AppStore> self(this);
    const quint64 generation = m_session->generation();
    // The note as typed is redacted from any crash report while it is sent.
    m_services.noteRegistry->replace({note}, kSendingNote);
    auto finish = [&] {
        if (self && m_session->generation() == generation)
            m_services.noteRegistry->clearSendingNote();
    };

    if (m_state.role() == DeviceRole::shared) {
        const std::optional<QString> confirmed = confirmedFlexibleRoomId();
        if (!confirmed || !roomId || *roomId != *confirmed) {
            setLastError(L(QStringLiteral("Choose a room for this sign-in before sending.")));
            finish();
            co_return;
        }
    }
    std::shared_ptr<APIClient> client = m_session->client();
    if (!client) {
        finish();
        co_return;
    }
    setIsSending(true);

    CreateSignalRequest body;
    body.typeId = typeId;
    body.toDepartment = toDepartment;
    if (!toDepartment) {
        if (providerIds.size() == 1)
            body.providerId = providerIds.first();
        else if (providerIds.size() > 1)
            body.providerIds = providerIds;
    }
    body.roomId = roomId ? roomId : (m_state.device() ? m_state.device()->roomId : std::nullopt);
    body.note = limitedToScalars(note, kSignalNoteScalarLimit);

    QCoro::Task<ApiResult<Signal>> call
        = client->send<Signal>("POST", client->endpointURL(QStringLiteral("signals")), encodeJson(body), false);
    ApiResult<Signal> result = co_await std::move(call);
    if (!self)
        co_return;
    {
        Batch batch(this);
        if (isCurrentSession(client, generation)) {
            if (result) {
                upsertSignal(*result);
                setLastError(std::nullopt);
            } else {
                setLastError(result.error().errorDescription());
            }
        }
        setIsSending(false);
    }
    finish();
}

QCoro::Task<> AppStore::signOutStation()
{
    std::shared_ptr<APIClient> client = m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 generation = m_session->generation();
    QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
    ApiResult<EmptyResponse> result = co_await std::move(call);
    if (!self || !isCurrentSession(client, generation))
        co_return;
    Batch batch(this);
    if (!result) {
        setLastError(result.error().errorDescription());
        co_return;
    }
    endStationSession();
    setLastError(std::nullopt);
}

QCoro::Task<> AppStore::setMemberStatus(MemberStatus status)
{
    std::shared_ptr<APIClient> client = m_session->client();
    if (!client)
        co_return;
    QPointer<AppStore> self(this);
    const quint64 generation = m_session->generation();
    QCoro::Task<ApiResult<Member>> call = client->setMyStatus(status);
    ApiResult<Member> result = co_await std::move(call);
    if (!self || !isCurrentSession(client, generation))
        co_return;
    Batch batch(this);
    if (!result) {
        setLastError(result.error().errorDescription());
        co_return;
    }
    QList<Member> members = m_state.members();
    for (Member &m : members) {
        if (m.id == result->id) {
            m = *result;
            setMembers(members);
            break;
        }
    }
    refreshDerivedState();
    setLastError(std::nullopt);
}

} // namespace qbk
