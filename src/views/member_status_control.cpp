/*
 * Shows the acting member's status as a pill and lets the user pick another from a popup menu. A
 * press opens the menu, a chosen row closes it and hands its status to the store, and nothing on
 * the pill changes at that point. The store's change signals lead to refresh(), which reads the
 * member again and updates the dot, text, accessible name, size and visibility together. The pill
 * and the focus ring are child widgets stacked over the control, which paints nothing itself.
 */
#include "views/member_status_control.h"

#include "model/labels.h"
#include "platform/localization.h"
#include "store/app_store.h"
#include "views/paint_util.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/typography.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

namespace {
constexpr QMarginsF kRowPadding(10, 5, 12, 5);
// Reserved in every row, ticked or not, so that the labels line up.
constexpr qreal kCheckColumn = 16;
QFont rowFont() { return Typography::font(TextStyle::callout); }

// One menu row: a tick column (the checkmark when ticked) and the label.
class MenuRow : public PlainButton {
public:
    MenuRow(MemberStatusMenuItem item, QWidget *parent) : PlainButton(parent), m_item(std::move(item))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        // A checkable menu item, ticked for the member's status; a press
        // chooses it and never unticks it.
        setAccessibleRole(QAccessible::MenuItem);
        setCheckable(true);
        setChecked(m_item.checked);
        setAccessibleName(m_item.text);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const QSizeF t = paint::textSize(rowFont(), m_item.text);
        // Rounded up so that a fractional text width is not cut: a label 60.2 wide needs 10 + 16 +
        // 60.2 + 12 = 98.2, so 99.
        return {int(std::ceil(kRowPadding.left() + kCheckColumn + t.width() + kRowPadding.right())),
                int(std::ceil(kRowPadding.top() + t.height() + kRowPadding.bottom()))};
    }

protected:
    // A click on a checkable button calls this to toggle it. Doing nothing keeps the tick as the
    // constructor set it.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(pressOpacity());
        const QRectF r(rect());
        const QPainterPath highlight = paint::roundedRect(r.adjusted(2, 0, -2, 0), 5);
        if (underMouse() || hasFocus())
            paint::fill(p, highlight, Palette::brandYellow().opacity(0.35).resolve());
        const QRectF content = r - kRowPadding;
        if (m_item.checked) {
            const qreal side = Symbols::sideForFontSize(Typography::pixelSize(TextStyle::caption));
            Symbols::paint(p, QStringLiteral("checkmark"),
                           QRectF(content.left(), content.center().y() - side / 2, side, side),
                           Palette::ink().resolve());
        }
        paint::textLine(p, content.adjusted(kCheckColumn, 0, 0, 0), rowFont(), Palette::ink().resolve(), m_item.text);
        paintFocusRing(p, paint::roundedRect(r.adjusted(3, 1, -3, -1), 4));
    }

private:
    MemberStatusMenuItem m_item;
};
} // namespace

// ---- MemberStatusMenu --------------------------------------------------

MemberStatusMenu::MemberStatusMenu(QList<MemberStatusMenuItem> items, std::function<void(MemberStatus)> choose,
                                   QWidget *parent)
    : QWidget(parent, Qt::Popup), m_items(std::move(items))
{
    // Closing also deletes the menu, so whoever keeps a pointer to it needs one that clears
    // itself, as m_menu of the control does.
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(L(QStringLiteral("Status")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    // Reads the member, not the parameter, whose contents were moved away in the initialiser list.
    for (const MemberStatusMenuItem &item : std::as_const(m_items)) {
        auto *row = new MenuRow(item, this);
        const MemberStatus status = item.status;
        // The callback and the status are captured by value, since both outlast this loop. close()
        // only queues the deletion of the menu, so the captures can still be used after it.
        row->setAction([this, choose, status] {
            // Close first: the choice may outlive the menu.
            close();
            if (choose)
                choose(status);
        });
        layout->addWidget(row);
        m_rows.append(row);
    }
}

QList<PlainButton *> MemberStatusMenu::rows() const { return m_rows; }

void MemberStatusMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 8), Palette::cardBackground().resolve());
    paint::strokeInside(p, r, 8, Palette::hairline().resolve());
}

void MemberStatusMenu::keyPressEvent(QKeyEvent *event)
{
    // The arrows move along the Tab chain of the popup, whose focusable children are the rows.
    // Escape closes the menu without calling the callback.
    switch (event->key()) {
    case Qt::Key_Down: focusNextChild(); return;
    case Qt::Key_Up: focusPreviousChild(); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

// ---- MemberStatusControl -----------------------------------------------

namespace {
// The control's focus ring, over the pill that covers the control.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(PlainButton *control) : QWidget(control), m_control(control)
    {
        // The overlay covers the whole control and would otherwise take the presses meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_control->hasFocus())
            return;
        QPainter p(this);
        paint::focusRing(p, paint::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }

private:
    PlainButton *m_control;
};
} // namespace

MemberStatusControl::MemberStatusControl(AppStore *store, QWidget *parent) : PlainButton(parent), m_store(store)
{
    // A button that opens a menu; its name is the status it shows.
    setAccessibleRole(QAccessible::ButtonMenu);
    setAccessibleDescription(L(QStringLiteral("Opens the status menu")));
    m_dot = new StatusDot(std::nullopt, false);
    m_pill = new StatusPillLabel(m_dot, QString(), true, this);
    // Presses pass through the pill to the control, whose action opens the menu.
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring = new RingOverlay(this);
    setAction([this] { openMenu(); });
    if (m_store) {
        connect(m_store, &AppStore::membersChanged, this, &MemberStatusControl::refresh);
        connect(m_store, &AppStore::deviceChanged, this, &MemberStatusControl::refresh);
    }
    // Comes after the pill and dot exist, because refresh() uses both without a check. It also
    // runs without a store, which leaves the control hidden.
    refresh();
}

void MemberStatusControl::setStatus(MemberStatus status)
{
    if (!m_store)
        return;
    // The request belongs to the store: it runs to its end even when the
    // menu or this control goes away.
    m_store->setMemberStatus(status);
}

QList<MemberStatusMenuItem> MemberStatusControl::menuContent() const
{
    const std::optional<Member> member = m_store ? m_store->actingMember() : std::nullopt;
    QList<MemberStatusMenuItem> items;
    // A row is ticked only on an exact match with the stored text. A member with no status, or
    // with one outside this list, gives a menu with no tick.
    for (MemberStatus status : allMemberStatuses())
        items.append({status, memberStatusLabel(status), member && member->status == rawValue(status)});
    return items;
}

std::optional<QString> MemberStatusControl::dotStatus() const
{
    // No store, no acting member and a member without a status all come out as an absent value.
    const std::optional<Member> member = m_store ? m_store->actingMember() : std::nullopt;
    return member ? member->status : std::nullopt;
}

QString MemberStatusControl::pillText() const
{
    const std::optional<QString> status = dotStatus();
    // An unknown status, say "xyz", falls through to the default label below, while the dot is
    // still given "xyz" and the menu ticks no row.
    if (const auto known = status ? memberStatusFromRawValue(*status) : std::nullopt)
        return memberStatusLabel(*known);
    return L(QStringLiteral("member-available"));
}

MemberStatusMenu *MemberStatusControl::openMenu()
{
    if (m_menu)
        m_menu->close();
    // Becomes null when the control is destroyed, so a late choice is dropped instead of reaching
    // a deleted object.
    QPointer<MemberStatusControl> self(this);
    m_menu = new MemberStatusMenu(
        menuContent(),
        [self](MemberStatus status) {
            if (self)
                self->setStatus(status);
        },
        this);
    // Sized before it shows. A popup is a window, so its position is in screen coordinates: under
    // a control 24 high it starts 26 below the control's top.
    m_menu->adjustSize();
    m_menu->move(mapToGlobal(QPoint(0, height() + 2)));
    m_menu->show();
    // Focus goes to the first row, not the ticked one, so that the keyboard works in the menu at
    // once.
    const QList<PlainButton *> rows = m_menu->rows();
    if (!rows.isEmpty())
        rows.first()->setFocus(Qt::PopupFocusReason);
    return m_menu;
}

void MemberStatusControl::refresh()
{
    const bool shown = m_store && m_store->actingMember().has_value();
    m_dot->setStatus(dotStatus(), false);
    m_pill->setText(pillText());
    // The control's size hint is the pill's, so the pill takes its new text first and
    // updateGeometry() below then makes the parent's layout ask again. The resize that may follow
    // fits the pill and ring to the control.
    m_pill->resize(m_pill->sizeHint());
    setAccessibleName(pillText());
    // Never shown on its own: a control without a parent would become a
    // window of its own.
    if (!shown) {
        // The member went away: a menu still open would set their status.
        if (m_menu)
            m_menu->close();
        hide();
    } else if (parentWidget())
        show();
    updateGeometry();
    update();
}

QSize MemberStatusControl::sizeHint() const { return m_pill->sizeHint(); }

void MemberStatusControl::resizeEvent(QResizeEvent *)
{
    m_pill->setGeometry(rect());
    m_ring->setGeometry(rect());
    // Keeps the ring above the pill, which would otherwise hide it.
    m_ring->raise();
}

// Left empty on purpose: the pill and the ring do the drawing, and the base class's painting must
// not show beneath them.
void MemberStatusControl::paintEvent(QPaintEvent *) { }

void MemberStatusControl::focusInEvent(QFocusEvent *event)
{
    PlainButton::focusInEvent(event);
    // The ring looks at the control's focus only while painting, and it is a separate widget, so
    // it has to be repainted here and when the focus leaves.
    m_ring->update();
}

void MemberStatusControl::focusOutEvent(QFocusEvent *event)
{
    PlainButton::focusOutEvent(event);
    m_ring->update();
}

} // namespace qbk
