#pragma once

// The one door through which tests (and the gallery, which shows a store
// holding a made-up office) reach the store's internal steps and state.
#include "store/app_store.h"
#include "store/device_session.h"
#include "store/setup_qr_loop.h"

#include <memory>

namespace qbk {

struct AppStoreTestAccess {
    // Private state.
    static void setRole(AppStore &store, DeviceRole role) { store.setRole(role); }
    static void setIsPaired(AppStore &store, bool paired) { store.setIsPaired(paired); }
    static void setConnectionState(AppStore &store, ConnectionState state) { store.setConnectionState(state); }
    static void setDevice(AppStore &store, const std::optional<Device> &device) { store.setDevice(device); }
    static void setFlexibleRoomSession(AppStore &store, const FlexibleRoomSession &session)
    {
        store.setFlexibleRoomSession(session);
    }
    static std::shared_ptr<WebSocketClient> socket(const AppStore &store) { return store.m_session->socket(); }
    static bool setupQrRunning(const AppStore &store) { return store.m_setupQr->isRunning(); }
    static bool setupQrSleeping(const AppStore &store) { return store.m_setupQr->isSleeping(); }
    static bool keychainRetrying(const AppStore &store) { return store.m_keychainRetry.isRunning(); }
    static QList<DesktopSignalNotificationAction> pendingNotificationActions(const AppStore &store)
    {
        return store.m_pendingNotificationActions;
    }
    static QString storedRole(const AppStore &store) { return store.storedRole(); }
    static QString serverURLString(const AppStore &store) { return store.serverURLString(); }
    static PairDeviceInfo pairDeviceInfo(const AppStore &store) { return store.pairDeviceInfo(); }

    // Internal steps, as the session, the socket and the shell drive them.
    static void startSession(AppStore &store, const QUrl &baseURL, const QString &token)
    {
        store.startSession(baseURL, token);
    }
    static QCoro::Task<> refreshState(AppStore &store, std::shared_ptr<APIClient> client, quint64 generation)
    {
        return store.refreshState(std::move(client), generation);
    }
    static void revalidateAfterUnauthorizedUpgrade(AppStore &store) { store.revalidateAfterUnauthorizedUpgrade(); }
    static void completePairing(AppStore &store, const PairRedeemResponse &response, const QUrl &serverURL)
    {
        store.completePairing(response, serverURL);
    }
    static void handleDeviceRevoked(AppStore &store) { store.handleDeviceRevoked(); }
    // A snapshot or live message as the socket hands it over.
    static void applySnapshot(AppStore &store, const StateSnapshot &snapshot) { store.applySnapshot(snapshot); }
    static void refreshDerivedState(AppStore &store) { store.refreshDerivedState(); }
    static void handle(AppStore &store, const ServerMessage &message) { store.handle(message); }
    static void beginFlexibleRoomSession(AppStore &store, const std::optional<QString> &memberId)
    {
        store.beginFlexibleRoomSession(memberId);
    }
    static void handleWillPowerOff(AppStore &store) { store.handleWillPowerOff(); }
};

} // namespace qbk
