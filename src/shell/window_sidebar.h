#pragma once

// The left column of the main window: the wordmark; the acting member's
// status menu, or a pill naming the station; the "Signals" and "Settings"
// rows; the office's rooms, each with a dot in the colour of its most
// urgent active signal, the current room ticked and room choice on a shared
// workstation; and a footer naming the acting member (with "Sign out" while
// a member is signed in on the station) or the station and its office.
//
// It keeps nothing of its own: every change of the store redraws it, and
// the selected row mirrors the window's page (setNav), which a row press
// asks to change through navChosen().

#include "model/records.h"
#include "shell/window_rules.h"
#include "views/keyed_widgets.h"
#include "views/palette.h"
#include "views/plain_buttons.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace qbk {

class AppStore;
class CapsuleTextButton;
class MemberStatusControl;
class StatusPillLabel;

// One navigation row: a symbol, a title and, from a count of 1, a badge.
// To assistive technology a page tab, selected while it is the window's
// page.
class SidebarNavRow : public PlainButton {
    Q_OBJECT
public:
    // `titleKey`: a localisation key.
    SidebarNavRow(QString symbol, QString titleKey, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadgeCount(qint64 count);
    qint64 badgeCount() const { return m_count; }
    QString title() const;
    // The badge's text ("%lld"), none below 1.
    static std::optional<QString> badgeText(qint64 count);
    // The badge's digits and capsule, selected or not.
    static Color badgeTextColor(bool selected);
    static Color badgeFill(bool selected);
    // The symbol's and title's colour.
    static Color contentColor(bool selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    QString m_titleKey;
    bool m_selected = false;
    qint64 m_count = 0;
};

// One room of the list: its dot, its name and, when current, a tick (and
// selected, to assistive technology).
class SidebarRoomRow : public PlainButton {
    Q_OBJECT
public:
    explicit SidebarRoomRow(QWidget *parent = nullptr);
    // Lays out and repaints the row only when it shows something else.
    void setRoom(const Room &room, const Color &dot, bool emphasised, bool current);
    const Room &room() const { return m_room; }
    Color dotColor() const { return m_dot; }
    bool isEmphasised() const { return m_emphasised; }
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont nameFont() const;
    Room m_room;
    Color m_dot;
    bool m_emphasised = false;
    bool m_current = false;
    bool m_set = false; // setRoom() has run, while enabled or not
    bool m_setEnabled = false;
};

class WindowSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 216;

    // `store` must outlive the sidebar. `onPickRoom` is called when the user
    // picks a room (only possible on a shared workstation).
    WindowSidebar(AppStore *store, WindowNav nav, std::function<void(const Room &)> onPickRoom,
                  QWidget *parent = nullptr);

    // The window's page as the window holds it.
    void setNav(WindowNav nav);
    WindowNav nav() const { return m_nav; }

    // The station's display name and the room this computer works for.
    QString stationTitle() const;
    std::optional<QString> currentRoomId() const;

    // A room's dot: the colour of its leading signal's type as the service
    // sent it (orange when it does not parse); a faint muted dot without a
    // signal or without a known type.
    static Color dotColor(const std::optional<Signal> &signal, const std::optional<SignalType> &type);
    // A room's name is emphasised when it is current or has a signal.
    static bool isEmphasised(bool current, bool hasSignal) { return current || hasSignal; }

    // Starts the station sign-out; what follows comes from the store.
    void signOut();

    // Parts, for tests and the gallery.
    SidebarNavRow *signalsRow() const { return m_signalsRow; }
    SidebarNavRow *settingsRow() const { return m_settingsRow; }
    MemberStatusControl *statusControl() const { return m_status; }
    StatusPillLabel *stationPill() const { return m_pill; }
    QString stationPillTag() const;
    QList<SidebarRoomRow *> roomRows() const;
    QScrollArea *roomList() const { return m_roomScroll; }
    // The footer's form, its two texts and the "Sign out" button (null
    // while not shown).
    bool showsMemberFooter() const { return m_memberFooter; }
    QStringList footerTexts() const;
    CapsuleTextButton *signOutButton() const { return m_signOut; }

Q_SIGNALS:
    // A navigation row was pressed.
    void navChosen(qbk::WindowNav nav);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshStatusSlot();
    // Touches only the rows whose room, dot, emphasis or tick changed.
    void refreshRooms();
    // The rows of the rooms whose signals changed, and nothing else.
    void refreshChangedRooms();
    void showRoom(SidebarRoomRow *row, const Room &room, const std::optional<QString> &current);
    void refreshFooter();

    QPointer<AppStore> m_store;
    WindowNav m_nav;
    std::function<void(const Room &)> m_onPickRoom;

    MemberStatusControl *m_status = nullptr;
    QWidget *m_pillHost = nullptr;
    StatusPillLabel *m_pill = nullptr;
    QString m_pillKey;
    SidebarNavRow *m_signalsRow = nullptr;
    SidebarNavRow *m_settingsRow = nullptr;
    QScrollArea *m_roomScroll = nullptr;
    QVBoxLayout *m_roomColumn = nullptr;
    KeyedWidgets<SidebarRoomRow> m_rooms;
    // Every room is looked at again after a change of the rooms, types,
    // device, role or room session, or when the queues were built anew;
    // after changes of single signals, only their rooms.
    bool m_roomsStale = true;
    quint64 m_roomsRevision = 0; // the store's queue revision they show
    QSet<QString> m_changedRooms;
    QHBoxLayout *m_footerRow = nullptr;
    QWidget *m_footer = nullptr;
    QString m_footerKey;
    bool m_memberFooter = false;
    QStringList m_footerTexts;
    CapsuleTextButton *m_signOut = nullptr;
    // Once shown, a hidden sidebar skips the store's changes and catches up
    // when it shows again.
    bool m_everShown = false;
    bool m_stale = false;
};

} // namespace qbk
