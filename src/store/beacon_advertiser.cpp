/*
 * Holds an optional peripheral manager and service UUID: attach() supplies both, a powered-on
 * state starts advertising, and stop() releases them, so a later start needs a new attach().
 */
#include "store/beacon_advertiser.h"

namespace qbk {

void BeaconAdvertiser::stop()
{
    if (m_manager)
        m_manager->stopAdvertising();
    m_isAdvertising = false;
    m_serviceUuid.reset();
    m_manager.reset();
}

void BeaconAdvertiser::startIfReady()
{
    if (!m_manager || m_manager->state() != BeaconPeripheralManager::State::PoweredOn || !m_serviceUuid
        || m_manager->isAdvertising())
        return;
    m_manager->startAdvertising({{*m_serviceUuid}, QString::fromLatin1(localName)});
    m_isAdvertising = true;
}

void BeaconAdvertiser::peripheralManagerDidUpdateState()
{
    // Leaving powered-on clears only the flag; the manager and UUID stay, so powering on again can
    // restart advertising.
    if (m_manager && m_manager->state() == BeaconPeripheralManager::State::PoweredOn)
        startIfReady();
    else
        m_isAdvertising = false;
}

void BeaconAdvertiser::attach(std::unique_ptr<BeaconPeripheralManager> manager, std::optional<QUuid> serviceUuid)
{
    m_manager = std::move(manager);
    m_serviceUuid = serviceUuid;
}

} // namespace qbk
