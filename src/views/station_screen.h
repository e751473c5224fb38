#pragma once

#include "views/role_view_parts.h"

#include "views/queue_sections.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace qbk {

class AppStore;
class ComposeFab;
class ComposeView;
class StationSignInQrView;
class TextLabel;

// The base of the two station views, a room computer's and a shared
// workstation's: the store they read, the tab and the open composer they
// keep, and the parts both main columns have (the station header with the
// signed-in chip, the Received and Sent tabs, the error line and the
// compose button).
class StationScreen : public RoleScreen {
    Q_OBJECT
public:
    SignalTab tab() const { return m_tab; }
    bool showCompose() const { return m_showCompose; }

    // View actions.
    void setTab(SignalTab tab);
    void closeCompose();
    void signOut();

    // Parts, for tests and the gallery (absent when not shown).
    StationSignInQrView *signInView() const;
    ComposeView *composeView() const;
    QueueTabToggle *tabToggle() const { return m_tabs; }
    SignedInChip *signedInChip() const { return m_header ? m_header->chip() : nullptr; }
    TextLabel *errorLine() const { return m_error; }
    ComposeFab *composeButton() const { return m_fab; }

protected:
    // `store` must outlive the view; `tab` is the tab it starts on.
    StationScreen(AppStore *store, SignalTab tab, QWidget *parent);
    // Shows what the store and the view's own state call for.
    virtual void render() = 0;

    QPointer<AppStore> m_store;
    SignalTab m_tab;
    bool m_showCompose = false;
    std::optional<QString> m_lastSignedIn;

    // The main column's parts (valid while it is the content).
    StationHeader *m_header = nullptr;
    QueueTabToggle *m_tabs = nullptr;
    TextLabel *m_error = nullptr;
    ComposeFab *m_fab = nullptr;
};

} // namespace qbk
