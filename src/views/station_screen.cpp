/*
 * Keeps the tab and composer state that the station views share. Each setter changes its field
 * before calling the virtual render(), so the subclass draws from the new state.
 */
#include "views/station_screen.h"

#include "store/app_store.h"
#include "views/compose_view.h"
#include "views/station_sign_in_qr_view.h"

namespace qbk {

StationScreen::StationScreen(AppStore *store, SignalTab tab, QWidget *parent)
    : RoleScreen(parent), m_store(store), m_tab(tab)
{ }

void StationScreen::setTab(SignalTab tab)
{
    m_tab = tab;
    render();
}

void StationScreen::closeCompose()
{
    m_showCompose = false;
    render();
}

void StationScreen::signOut() { startStationSignOut(m_store); }

// The cast gives null while the content is another widget.
StationSignInQrView *StationScreen::signInView() const { return qobject_cast<StationSignInQrView *>(content()); }

ComposeView *StationScreen::composeView() const { return qobject_cast<ComposeView *>(content()); }

} // namespace qbk
