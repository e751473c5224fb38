// The store's side of the device session (DeviceSession holds its clients
// and generation): restore at launch, start and re-binding of a session,
// completion of a pairing, unpairing, revocation and reset.
#include "store/app_store_p.h"

#include "platform/clock.h"
#include "platform/localization.h"
#include "server/api_client.h"
#include "server/device_token_store.h"
#include "store/beacon_advertiser.h"
#include "store/device_session.h"
#include "store/notification_service.h"
#include "store/setup_qr_loop.h"
#include "store/station_sign_in_tracker.h"

#include <QMetaObject>

namespace qbk {

namespace {

using namespace std::chrono_literals;

// The keyring at restore: how long the store waits for a Secret Service that
// is not up or still locked before it offers a new pairing (it keeps
// retrying after that), and the back-off between reads.
constexpr std::chrono::milliseconds kKeychainPatience = 120s;
constexpr std::chrono::milliseconds kKeychainFirstRetry = 2s;
constexpr std::chrono::milliseconds kKeychainLongestRetry = 30s;

constexpr std::chrono::milliseconds kRevalidateInterval = 10s;

QCoro::Task<CrashUploadResult> sendCrashReports(QPointer<AppStore> store, std::weak_ptr<APIClient> weakClient,
                                                quint64 generation, QList<QByteArray> reports)
{
    std::shared_ptr<APIClient> client = weakClient.lock();
    if (!store || !client)
        co_return CrashUploadResult::notConnected();
    auto current = [&] { return store && AppStorePrivate::get(store.data())->isCurrentSession(client, generation); };
    if (!current())
        co_return CrashUploadResult::cancelled();
    QCoro::Task<ApiResult<qint64>> call = client->uploadCrashReports(std::move(reports));
    ApiResult<qint64> result = co_await std::move(call);
    if (!current())
        co_return CrashUploadResult::cancelled();
    if (!result)
        co_return CrashUploadResult::failed(result.error().errorDescription());
    co_return CrashUploadResult::acceptedCount(int(*result));
}

} // namespace

// ---- the generation rule ----------------------------------------------------

bool AppStorePrivate::isCurrentSession(const std::shared_ptr<APIClient> &client, quint64 generation) const
{
    return m_isPaired && m_session->isCurrent(client, generation);
}

CrashReportSender AppStorePrivate::makeCrashReportSender(std::weak_ptr<APIClient> client, quint64 generation)
{
    QPointer<AppStore> self(q_func());
    return [self, client, generation](QList<QByteArray> reports) {
        return sendCrashReports(self, client, generation, std::move(reports));
    };
}

// ---- restore ----------------------------------------------------------------

QCoro::Task<> AppStorePrivate::restoreSession()
{
    QPointer<AppStore> self(q_func());
    QCoro::Task<TokenRead> call = m_tokenStore->load();
    const TokenRead read = co_await std::move(call);
    if (!self || m_isPaired)
        co_return;
    switch (read.status) {
    case TokenRead::Status::found: applyRestoredToken(read.token); co_return;
    case TokenRead::Status::absent: beginSetupQr(); co_return;
    case TokenRead::Status::unavailable:
        // A keyring that is not up yet (or still locked at login) is no
        // reason to unpair: wait for it and say why.
        setKeychainNotice(L(QStringLiteral("Waiting for the keyring to unlock…")));
        retryKeychain(m_keychainRetry.begin());
        co_return;
    }
}

void AppStorePrivate::applyRestoredToken(const QString &token)
{
    const std::optional<QUrl> url = serverURL();
    if (!url) {
        // A token without a usable address stays in the keyring.
        beginSetupQr();
        return;
    }
    Batch batch(this);
    setIsPaired(true);
    setRole(deviceRoleFromRawValue(storedRole()).value_or(DeviceRole::room));
    startSession(*url, token);
}

QCoro::Task<> AppStorePrivate::retryKeychain(quint64 loop)
{
    QPointer<AppStore> self(q_func());
    const std::chrono::milliseconds startedAt = m_clock->monotonic();
    std::chrono::milliseconds wait = kKeychainFirstRetry;
    // Declared outside the loop: they live across a suspension.
    TokenRead read;
    std::optional<QCoro::Task<TokenRead>> call;
    for (;;) {
        co_await m_keychainRetry.sleep(m_clock, wait);
        if (!self || !m_keychainRetry.isCurrent(loop) || m_isPaired)
            co_return;
        call.emplace(m_tokenStore->load());
        read = co_await std::move(*call);
        call.reset();
        if (!self || !m_keychainRetry.isCurrent(loop) || m_isPaired)
            co_return;
        if (read.status == TokenRead::Status::found) {
            m_keychainRetry.cancel();
            Batch batch(this);
            setKeychainNotice(std::nullopt);
            m_setupQr->cancel();
            applyRestoredToken(read.token);
            co_return;
        }
        if (read.status == TokenRead::Status::absent) {
            m_keychainRetry.cancel();
            setKeychainNotice(std::nullopt);
            if (!m_setupQr->isRunning())
                beginSetupQr();
            co_return;
        }
        if (!m_setupQr->isRunning() && m_clock->monotonic() - startedAt >= kKeychainPatience) {
            // Still locked: offer a new pairing meanwhile, keep trying.
            setKeychainNotice(L(QStringLiteral("The keyring is still locked. Unlock it to reconnect this computer, or "
                                               "scan the code to set it up again.")));
            beginSetupQr();
        }
        wait = std::min(wait * 2, kKeychainLongestRetry);
    }
}

// ---- session ----------------------------------------------------------------

void AppStorePrivate::startSession(const QUrl &baseURL, const QString &token)
{
    Batch batch(this);
    const quint64 generation = m_session->start(baseURL, token);
    m_services.crashReporter->clearSender();
    // Paired: no setup code is up any more, and the token is this session's.
    m_services.crashReporter->setSecrets(CrashSecretKind::setupCode, {});
    m_services.crashReporter->setSecrets(CrashSecretKind::deviceToken, {token});
    m_hasAuthenticatedSnapshot = false;
    updateActiveQueueNotes();
    CrashContextService *context = m_services.crashContext;
    if (!context->lastPaired())
        context->writeContext(context->lastScreen(), context->lastLaunchedAt(), true);
    std::shared_ptr<APIClient> client = m_session->client();
    m_services.crashReporter->setSender(makeCrashReportSender(client, generation));
    later(this, [](AppStorePrivate *store) { store->flushCrashQueue(); });
    refreshLater(client, generation);
    m_session->connectSocket();
}

QCoro::Task<> AppStorePrivate::flushCrashQueue()
{
    QCoro::Task<> flushed = m_services.crashReporter->flushQueue();
    co_await std::move(flushed);
}

QCoro::Task<> AppStorePrivate::refreshState(std::shared_ptr<APIClient> client, quint64 generation)
{
    if (!client)
        co_return;
    QPointer<AppStore> self(q_func());
    QCoro::Task<ApiResult<StateSnapshot>> call = client->fetchState();
    ApiResult<StateSnapshot> result = co_await std::move(call);
    if (!self || !result || !isCurrentSession(client, generation))
        co_return;
    applySnapshot(*result);
}

void AppStorePrivate::refreshLater(std::shared_ptr<APIClient> client, quint64 generation)
{
    later(this, [client, generation](AppStorePrivate *store) { store->refreshState(client, generation); });
}

void AppStorePrivate::revalidateAfterUnauthorizedUpgrade()
{
    std::shared_ptr<APIClient> client = m_session->client();
    if (!m_isPaired || !client)
        return;
    const std::chrono::milliseconds now = m_clock->monotonic();
    if (m_lastRevalidateAt && now - *m_lastRevalidateAt <= kRevalidateInterval)
        return;
    m_lastRevalidateAt = now;
    const quint64 generation = m_session->generation();
    refreshLater(client, generation);
}

void AppStorePrivate::handleConnectionState(ConnectionState state)
{
    // A drop of a session that holds its state: what is created meanwhile
    // arrives with the next snapshot.
    if (state == ConnectionState::disconnected && m_hasAuthenticatedSnapshot)
        m_droppedSinceSnapshot = true;
    setConnectionState(state);
}

void AppStorePrivate::reconnectSession(bool refresh)
{
    if (!m_session->reconnect())
        return;
    std::shared_ptr<APIClient> client = m_session->client();
    const quint64 generation = m_session->generation();
    m_services.crashReporter->setSender(makeCrashReportSender(client, generation));
    if (refresh)
        refreshLater(client, generation);
}

// ---- pairing complete, unpair, reset ----------------------------------------

void AppStorePrivate::completePairing(const PairRedeemResponse &response, const QUrl &serverURL)
{
    Batch batch(this);
    m_setupQr->cancel();
    m_keychainRetry.cancel();
    setServerURLString(serverURL.toString(QUrl::FullyEncoded));
    setStoredRole(rawValue(response.role));
    setRole(response.role);
    setOffice(response.office);
    setDevice(response.device);
    if (response.room)
        setRooms({*response.room});
    if (response.member)
        setMembers({*response.member});
    reconcileFlexibleRoomSession();
    setIsPaired(true);
    if (!m_notifications->permissionRequested()) {
        m_notifications->setPermissionRequested(true);
        later(this, [](AppStorePrivate *store) { store->requestNotificationPermission(); });
    }
    startSession(serverURL, response.deviceToken);
    // The keychain write runs in the background; the session does not wait.
    saveToken(response.deviceToken);
}

QCoro::Task<> AppStorePrivate::saveToken(QString token)
{
    QPointer<AppStore> self(q_func());
    QCoro::Task<TokenWrite> call = m_tokenStore->save(token);
    const TokenWrite written = co_await std::move(call);
    if (!self)
        co_return;
    // The pairing is identified by its token, not by the session generation:
    // an office change starts a fresh generation within the same pairing,
    // and a failed save must still be reported then.
    const bool stillThisPairing = m_isPaired && m_session->token() == token;
    if (!stillThisPairing) {
        // Reset while the save ran: the reset's delete may have gone first.
        if (written.ok && !m_isPaired)
            deleteToken();
        co_return;
    }
    if (written.ok) {
        setKeychainNotice(std::nullopt);
        co_return;
    }
    // The pairing stands: the session runs from memory, and the user learns
    // that it will not survive a restart.
    Batch batch(this);
    const QString notice = L(QStringLiteral("This computer is linked, but its key could not be saved in the keyring. "
                                            "It will have to be set up again after the app restarts."));
    setKeychainNotice(notice);
    setLastError(notice);
}

void AppStorePrivate::deleteToken()
{
    [](DeviceTokenStore *tokens) -> QCoro::Task<> {
        QCoro::Task<TokenWrite> call = tokens->deleteToken();
        co_await std::move(call);
    }(m_tokenStore);
}

QCoro::Task<> AppStorePrivate::requestNotificationPermission()
{
    QCoro::Task<> asked = m_notifications->requestAuthorization();
    co_await std::move(asked);
}

void AppStore::unpair() { d_func()->unpair(); }

void AppStore::resetPairing() { d_func()->resetPairing(); }

void AppStorePrivate::unpair()
{
    std::shared_ptr<APIClient> client = m_session->client();
    if (!client)
        return;
    const quint64 generation = m_session->generation();
    later(this, [client, generation](AppStorePrivate *store) { store->unpairTask(client, generation); });
}

QCoro::Task<> AppStorePrivate::unpairTask(std::shared_ptr<APIClient> client, quint64 generation)
{
    QPointer<AppStore> self(q_func());
    QCoro::Task<ApiResult<EmptyResponse>> call = client->deleteThisDevice();
    ApiResult<EmptyResponse> result = co_await std::move(call);
    if (!self || !isCurrentSession(client, generation))
        co_return;
    if (result || (result.error().is(APIError::Kind::badStatus) && result.error().code() == 401)) {
        resetPairing();
        co_return;
    }
    setLastError(result.error().errorDescription());
}

void AppStorePrivate::resetPairing()
{
    Batch batch(this);
    m_session->end();
    m_services.crashReporter->clearSender();
    m_services.crashReporter->setSecrets(CrashSecretKind::deviceToken, {});
    CrashContextService *context = m_services.crashContext;
    if (context->lastPaired())
        context->writeContext(context->lastScreen(), context->lastLaunchedAt(), false);
    m_beacon->stop();
    setBeaconEnabled(false);
    deleteToken();
    m_stationSignIn->clearRecord();
    clearFlexibleRoomSession();
    setStoredRole(QString());
    setIsPaired(false);
    setOffice(std::nullopt);
    setDevice(std::nullopt);
    setMembers({});
    setRooms({});
    setSignalTypes({});
    setSignals({});
    setConnectionState(ConnectionState::stopped);
    m_hasAuthenticatedSnapshot = false;
    m_pendingNotificationActions.clear();
    // A failed token save belongs to the pairing that just ended: its notice
    // and the error line it set go with it. Another operation's error stays,
    // and so does the keyring-locked notice of a restore still waiting.
    if (!m_keychainRetry.isRunning()) {
        if (m_keychainNotice && m_lastError == m_keychainNotice)
            setLastError(std::nullopt);
        setKeychainNotice(std::nullopt);
    }
    refreshDerivedState();
    beginSetupQr();
}

void AppStorePrivate::handleDeviceRevoked()
{
    if (!m_isPaired)
        return;
    Batch batch(this);
    resetPairing();
    setSetupQrNotice(L(QStringLiteral("This computer is no longer linked. Scan the code to set it up again.")));
}

} // namespace qbk
