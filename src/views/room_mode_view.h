#pragma once

#include "views/role_view_parts.h"

#include "views/queue_sections.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qbk {

class AppStore;
class ComposeFab;
class ComposeView;
class OverlayHost;
class SignedInChip;
class StationHeader;
class StationSignInQrView;
class TextLabel;

// What the panel shows on a room computer: the sign-in QR screen while the
// office requires a signed-in sender and nobody is signed in (or when the
// user asked for it), the composer for this room, or the main column with
// the room's header, the signed-in member's chip, the Received and Sent
// tabs and the compose button.
//
// Everything it shows is read from the store on each change; it keeps only
// the tab, the open composer and the requested sign-in screen, which reset
// whenever the view is shown or hidden.
class RoomModeView : public RoleScreen {
    Q_OBJECT
public:
    enum class Screen { signInRequired, signInRequested, composer, mainColumn };

    // `store` must outlive the view.
    explicit RoomModeView(AppStore *store, QWidget *parent = nullptr);

    Screen screen() const { return m_screen; }
    SignalTab tab() const { return m_tab; }
    bool showCompose() const { return m_showCompose; }
    bool showSignInQr() const { return m_showSignInQr; }

    // The header's texts as shown.
    QString title() const;
    QString officeLine() const;
    // The home-room hint (none without a known device room).
    std::optional<QString> hint() const;
    // The composer's identity: the signed-in member's id, else
    // "autonomous-room".
    QString composerIdentity() const;
    // What the composer is opened with.
    std::optional<QString> composerFixedRoomId() const;
    std::optional<QString> composerHomeRoomId() const;
    qint64 receivedCount() const;
    qint64 sentCount() const;

    // View actions.
    void setTab(SignalTab tab);
    void openCompose();
    void closeCompose();
    void requestSignInQr();
    void signOut();
    void resetForAppearance();

    // Parts, for tests and the gallery (absent when not shown).
    StationSignInQrView *signInView() const;
    ComposeView *composeView() const;
    QueueTabToggle *tabToggle() const { return m_tabs; }
    SignedInChip *signedInChip() const { return m_header ? m_header->chip() : nullptr; }
    TextLabel *hintLine() const { return m_header ? m_header->hintLine() : nullptr; }
    TextLabel *errorLine() const { return m_error; }
    QWidget *queueWidget() const { return m_queue; }
    ComposeFab *composeButton() const { return m_fab; }

private:
    void dropParts() override;
    void appearanceChanged() override;
    void render();
    QWidget *buildColumn();
    void updateColumn();
    QString queueKey() const;

    QPointer<AppStore> m_store;
    SignalTab m_tab = SignalTab::sent;
    bool m_showCompose = false;
    bool m_showSignInQr = false;
    Screen m_screen = Screen::mainColumn;
    std::optional<QString> m_lastSignedIn;


    // The main column's parts (valid while it is the content).
    StationHeader *m_header = nullptr;
    QueueTabToggle *m_tabs = nullptr;
    QVBoxLayout *m_queueHost = nullptr;
    QWidget *m_queue = nullptr;
    QString m_queueKey;
    TextLabel *m_error = nullptr;
    ComposeFab *m_fab = nullptr;
};

} // namespace qbk
