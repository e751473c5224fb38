#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace qbk {

// What a room beacon announces: its service UUID and the local name.
struct BeaconAdvertisement {
    QList<QUuid> serviceUuids;
    QString localName;

    friend bool operator==(const BeaconAdvertisement &, const BeaconAdvertisement &) = default;
};

// The Bluetooth Low Energy peripheral whose advertising a beacon controls.
// The client ships no implementation: nothing ever supplies one, so the
// computer never advertises (tests supply a fake to exercise the start path).
class BeaconPeripheralManager {
public:
    enum class State { Unknown = 0, Resetting = 1, Unsupported = 2, Unauthorized = 3, PoweredOff = 4, PoweredOn = 5 };

    virtual ~BeaconPeripheralManager() = default;
    virtual State state() const = 0;
    virtual bool isAdvertising() const = 0;
    virtual void startAdvertising(const BeaconAdvertisement &advertisement) = 0;
    virtual void stopAdvertising() = 0;
};

// Would announce this computer as a room beacon. The store creates one, keeps
// it and stops it; it is idle for its whole life unless someone attaches a
// manager and a service UUID. Main thread only.
class BeaconAdvertiser {
public:
    static constexpr const char *localName = "Quillbrook";

    BeaconAdvertiser() = default;
    BeaconAdvertiser(const BeaconAdvertiser &) = delete;
    BeaconAdvertiser &operator=(const BeaconAdvertiser &) = delete;
    ~BeaconAdvertiser() = default;

    // Stops advertising (when a manager exists) and drops the manager and the
    // UUID. Safe to call any number of times.
    void stop();
    // Starts advertising when a powered-on manager and a UUID exist and the
    // manager is not already advertising.
    void startIfReady();
    // The manager's state changed: powered on starts, anything else idles.
    void peripheralManagerDidUpdateState();

    // Not used by the client; the start path's only way in.
    void attach(std::unique_ptr<BeaconPeripheralManager> manager, std::optional<QUuid> serviceUuid);

    bool isAdvertising() const { return m_isAdvertising; }
    bool hasManager() const { return m_manager != nullptr; }
    std::optional<QUuid> serviceUuid() const { return m_serviceUuid; }

private:
    std::unique_ptr<BeaconPeripheralManager> m_manager;
    std::optional<QUuid> m_serviceUuid;
    bool m_isAdvertising = false;
};

} // namespace qbk
