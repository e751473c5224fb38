#pragma once

// The one door through which tests (and the gallery, which shows a store
// holding a made-up office) reach the store's private half: its internal
// steps and state.
#include "server/server_message.h"
#include "store/app_store_p.h"
#include "store/device_session.h"
#include "store/setup_qr_loop.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace qbk {

struct AppStoreTestAccess {
    // The reference points into the store and must not outlive it. The const overload below gives
    // readers a const view, so they cannot change the store by accident.
    static AppStorePrivate &d(AppStore &store) { return *AppStorePrivate::get(&store); }
    static const AppStorePrivate &d(const AppStore &store) { return *AppStorePrivate::get(&store); }

    // Private state.
    static void setRole(AppStore &store, DeviceRole role) { d(store).setRole(role); }
    static void setIsPaired(AppStore &store, bool paired) { d(store).setIsPaired(paired); }
    static void setConnectionState(AppStore &store, ConnectionState state) { d(store).setConnectionState(state); }
    static void setDevice(AppStore &store, const std::optional<Device> &device) { d(store).setDevice(device); }
    static void setKeychainNotice(AppStore &store, const std::optional<QString> &notice)
    {
        d(store).setKeychainNotice(notice);
    }
    static void setFlexibleRoomSession(AppStore &store, const FlexibleRoomSession &session)
    {
        d(store).setFlexibleRoomSession(session);
    }
    // The session's REST client (absent while unpaired) and socket.
    static std::shared_ptr<APIClient> apiClient(const AppStore &store) { return d(store).m_session->client(); }
    static std::shared_ptr<WebSocketClient> socket(const AppStore &store) { return d(store).m_session->socket(); }
    static bool setupQrRunning(const AppStore &store) { return d(store).m_setupQr->isRunning(); }
    static bool setupQrSleeping(const AppStore &store) { return d(store).m_setupQr->isSleeping(); }
    static bool keychainRetrying(const AppStore &store) { return d(store).m_keychainRetry.isRunning(); }
    static QList<DesktopSignalNotificationAction> pendingNotificationActions(const AppStore &store)
    {
        return d(store).m_pendingNotificationActions;
    }
    static QString storedRole(const AppStore &store) { return d(store).storedRole(); }
    static QString serverURLString(const AppStore &store) { return d(store).serverURLString(); }
    static PairDeviceInfo pairDeviceInfo(const AppStore &store) { return d(store).m_pairingDevice.info(); }

    // Internal steps, as the session, the socket and the shell drive them.
    static void startSession(AppStore &store, const QUrl &baseURL, const QString &token)
    {
        d(store).startSession(baseURL, token);
    }
    static QCoro::Task<> refreshState(AppStore &store, std::shared_ptr<APIClient> client, quint64 generation)
    {
        return d(store).refreshState(std::move(client), generation);
    }
    static void revalidateAfterUnauthorizedUpgrade(AppStore &store) { d(store).revalidateAfterUnauthorizedUpgrade(); }
    static void completePairing(AppStore &store, const PairRedeemResponse &response, const QUrl &serverURL)
    {
        d(store).completePairing(response, serverURL);
    }
    static void handleDeviceRevoked(AppStore &store) { d(store).handleDeviceRevoked(); }
    // A snapshot or live message as the socket hands it over.
    static void applySnapshot(AppStore &store, const StateSnapshot &snapshot) { d(store).applySnapshot(snapshot); }
    static void refreshDerivedState(AppStore &store) { d(store).refreshDerivedState(); }
    static void handle(AppStore &store, const ServerMessage &message) { d(store).handle(message); }
    // The live frame {"type": type, "data": {"signal": signal}}, decoded and
    // handed over; false when it does not decode.
    static bool handleSignalEvent(AppStore &store, const QString &type, const QJsonObject &signal)
    {
        const QJsonObject frame{{"type", type}, {"data", QJsonObject{{"signal", signal}}}};
        const std::optional<ServerMessage> message = decodeServerMessage(QJsonDocument(frame).toJson());
        if (message)
            d(store).handle(*message);
        return message.has_value();
    }
    static void beginFlexibleRoomSession(AppStore &store, const std::optional<QString> &memberId)
    {
        d(store).beginFlexibleRoomSession(memberId);
    }
    static void handleWillPowerOff(AppStore &store) { d(store).handleWillPowerOff(); }
};

} // namespace qbk
