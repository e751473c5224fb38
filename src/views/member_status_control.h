#pragma once

#include "model/member_status.h"
#include "views/plain_buttons.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace qbk {

class AppStore;
class StatusDot;
class StatusPillLabel;

// One entry of the member status menu.
struct MemberStatusMenuItem {
    MemberStatus status;
    QString text; // the localised status label
    bool checked = false; // the member's status is exactly this one
    bool operator==(const MemberStatusMenuItem &) const = default;
};

// The menu of the member status control: a small popup of three rows
// (checkable menu items), the member's current status ticked. Each row calls `choose` with its status
// and closes the menu.
class MemberStatusMenu : public QWidget {
    Q_OBJECT
public:
    MemberStatusMenu(QList<MemberStatusMenuItem> items, std::function<void(MemberStatus)> choose,
                     QWidget *parent = nullptr);
    const QList<MemberStatusMenuItem> &items() const { return m_items; }
    QList<PlainButton *> rows() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<MemberStatusMenuItem> m_items;
    QList<PlainButton *> m_rows;
};

// The acting member's availability as a pill with its dot; pressing it opens
// a menu of available, busy and do not disturb (a menu button to assistive
// technology, whose child the menu is while it is open). A choice is sent to the
// service through the store; the pill keeps showing the store's status (not
// the choice) until the service's answer is applied. Without an acting
// member the control is hidden and takes no space.
class MemberStatusControl : public PlainButton {
    Q_OBJECT
public:
    // `store` must outlive the control.
    explicit MemberStatusControl(AppStore *store, QWidget *parent = nullptr);

    // Starts the status request and returns at once; the outcome is the
    // store's (its members, or lastError on failure).
    void setStatus(MemberStatus status);
    // The menu's entries for the acting member as it is now.
    QList<MemberStatusMenuItem> menuContent() const;
    // The pill's text and dot status as shown.
    QString pillText() const;
    std::optional<QString> dotStatus() const;
    // Opens the menu under the control (also what a press does); the menu
    // stays until a choice is made or it is dismissed.
    MemberStatusMenu *openMenu();
    MemberStatusMenu *menu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();

    QPointer<AppStore> m_store;
    StatusDot *m_dot = nullptr;
    StatusPillLabel *m_pill = nullptr;
    QWidget *m_ring = nullptr; // the focus ring, over the pill
    QPointer<MemberStatusMenu> m_menu;
};

} // namespace qbk
