#include "store/pairing_device.h"

#include "model/text_clamp.h"
#include "platform/computer_name.h"
#include "platform/machine_info.h"
#include "server/api_client.h"

namespace qbk {

PairingDevice::PairingDevice(std::function<QString()> computerName) : m_computerName(std::move(computerName)) { }

PairDeviceInfo PairingDevice::info() const
{
    PairDeviceInfo info;
    const QString name = (m_computerName ? m_computerName() : computerName()).trimmed();
    info.name = limitedToScalars(name.isEmpty() ? QStringLiteral("Mac") : name, kPairDeviceNameScalarLimit);
    info.model = deviceModel();
    info.appVersion = appVersion();
    // The REST client's one definition of the current locale ("en-US"); the
    // short BCP 47 name would drop an implied region ("en" for en_US).
    info.locale = APIClient::currentLocaleIdentifier();
    return info;
}

} // namespace qbk
