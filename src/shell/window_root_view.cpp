#include "shell/window_root_view.h"

#include "shell/role_content.h"
#include "store/app_store.h"
#include "views/pairing_view.h"
#include "views/palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qbk {

WindowRootView::WindowRootView(AppStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(store, &AppStore::isPairedChanged, this, [this] { rebuild(false); });
    connect(store, &AppStore::roleChanged, this, [this] { rebuild(false); });
    rebuild(true);
}

WindowRoute WindowRootView::route(bool paired, DeviceRole role) { return screenRoute(paired, role); }

void WindowRootView::rebuild(bool force)
{
    if (!m_store)
        return;
    const WindowRoute next = route(m_store->isPaired(), m_store->role());
    if (!force && m_built && next == m_route)
        return;
    m_route = next;
    m_built = true;
    delete m_content;
    if (next == WindowRoute::pairing)
        m_content = new PairingView(m_store, this);
    else
        m_content = makeRoleView(m_store, m_store->role(), this);
    m_layout->addWidget(m_content);
}

} // namespace qbk
