#pragma once

#include "views/station_screen.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qbk {

class AppStore;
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
class RoomModeView : public StationScreen {
    Q_OBJECT
public:
    enum class Screen { signInRequired, signInRequested, composer, mainColumn };

    // `store` must outlive the view.
    explicit RoomModeView(AppStore *store, QWidget *parent = nullptr);

    Screen screen() const { return m_screen; }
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

    // View actions (and those of StationScreen).
    void openCompose();
    void requestSignInQr();
    void resetForAppearance();

    // Parts, for tests and the gallery (absent when not shown), besides
    // those of StationScreen.
    TextLabel *hintLine() const { return m_header ? m_header->hintLine() : nullptr; }
    QWidget *queueWidget() const { return m_queue; }

private:
    void dropParts() override;
    void appearanceChanged() override;
    void render() override;
    QWidget *buildColumn();
    void updateColumn();
    QString queueKey() const;

    bool m_showSignInQr = false;
    Screen m_screen = Screen::mainColumn;

    // The main column's own parts (valid while it is the content).
    QVBoxLayout *m_queueHost = nullptr;
    QWidget *m_queue = nullptr;
    QString m_queueKey;
};

} // namespace qbk
