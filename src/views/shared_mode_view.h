#pragma once

#include "views/station_screen.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QVBoxLayout;

namespace qbk {

class AppStore;
class OverlayHost;
class TextLabel;

// What the panel shows on a shared workstation, in three states of the
// store: nobody signed in (the sign-in QR screen); a member signed in
// without a confirmed room (the room choice and a card asking for a room,
// no sending); a member with a confirmed room (that room's queues and the
// compose button, or the composer for that room).
//
// The current-room picker shows the store's confirmed room: choosing a room
// asks the store, and a room the store refuses leaves the picker on what
// the store holds. The view keeps only the tab and the open composer, reset
// when it is shown or hidden, when the signed-in member changes and when the
// confirmed room goes.
class SharedModeView : public StationScreen {
    Q_OBJECT
public:
    enum class Screen { signedOut, composing, noRoom, roomChosen };

    // `store` must outlive the view.
    explicit SharedModeView(AppStore *store, QWidget *parent = nullptr);

    Screen screen() const { return m_screen; }

    QString stationName() const;
    QString officeLine() const;
    // The composer's identity: the signed-in member's id (else
    // "workstation"), ":", the confirmed room's id.
    QString composerIdentity() const;
    std::optional<QString> lastUsedLine() const;

    // View actions (and those of StationScreen).
    void openCompose();
    // The picker's setter: an empty id is ignored; any other asks the store.
    void chooseRoom(const QString &roomId);
    void resetPresentation();

    // Parts, for tests and the gallery (absent when not shown), besides
    // those of StationScreen.
    QComboBox *roomPicker() const { return m_picker; }
    QWidget *chooseRoomCard() const { return m_card; }
    TextLabel *lastUsedLabel() const { return m_lastUsed; }
    QueueSection *queueSection() const { return m_section; }

private:
    void dropParts() override;
    void appearanceChanged() override;
    void render() override;
    QWidget *buildColumn();
    void updateColumn();
    void syncPicker();
    void setBody(const QString &key);
    // The queue section of the current tab, for `room`.
    void showSection(const QString &room);

    Screen m_screen = Screen::signedOut;
    std::optional<QString> m_lastConfirmed;

    // The main column's own parts (valid while it is the content).
    QComboBox *m_picker = nullptr;
    QList<QPair<QString, QString>> m_pickerRooms;
    QVBoxLayout *m_bodyHost = nullptr;
    QWidget *m_body = nullptr;
    QString m_bodyKey;
    QueueSection *m_section = nullptr;
    // Where the section of the current tab goes, and its tab: a new tab
    // replaces the section, not the tabs (which ease to the new one).
    QVBoxLayout *m_sectionHost = nullptr;
    SignalTab m_sectionTab = SignalTab::received;
    QWidget *m_card = nullptr;
    TextLabel *m_lastUsed = nullptr;
    OverlayHost *m_host = nullptr;
};

} // namespace qbk
