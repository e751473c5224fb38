#pragma once

#include "store/store_services.h"
#include "update/desktop_update_service.h"

#include <QPointer>

namespace qbk {

// Hands the store's release announcements to the self-update service.
class DesktopUpdateBridge final : public UpdateService {
public:
    explicit DesktopUpdateBridge(DesktopUpdateService *service) : m_service(service) { }
    void apply(const DesktopRelease &release) override
    {
        if (m_service)
            m_service->apply(release);
    }

private:
    QPointer<DesktopUpdateService> m_service;
};

} // namespace qbk
