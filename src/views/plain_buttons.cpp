/*
 * Gives custom-painted buttons one shared behaviour on top of QAbstractButton: mouse, Space,
 * Return and Enter all end in the clicked signal, which runs the stored action. The text and
 * circle buttons add a size and a paintEvent(), which sets the press opacity first so that it
 * covers all the drawing, then paints the fill, the content and last the focus ring.
 */
#include "views/plain_buttons.h"

#include "views/accessibility.h"
#include "views/paint_util.h"
#include "views/symbols.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace qbk {

PlainButton::PlainButton(QWidget *parent) : QAbstractButton(parent)
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached by Tab but not by clicking, so a mouse press does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Copy first: the action may rebuild (and delete) this button.
        const auto action = m_action;
        if (action)
            action();
    });
}

void PlainButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press a focused button, like Space.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Takes the same route as a mouse click, so the action runs through the clicked signal,
        // and a disabled button does nothing.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QAccessible::Role PlainButton::accessibleRole() const
{
    // A role set explicitly wins; otherwise it follows from whether the button is checkable.
    if (m_role != QAccessible::NoRole)
        return m_role;
    return isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
}

void PlainButton::paintFocusRing(QPainter &painter, const QPainterPath &shape)
{
    // Subclasses call this on every paint; the test for focus is made here alone.
    if (!hasFocus() || !(focusPolicy() & Qt::TabFocus))
        return;
    paint::focusRing(painter, shape);
}

// ---- CapsuleTextButton -------------------------------------------------

CapsuleTextButton::CapsuleTextButton(const QString &text, Style style, QWidget *parent)
    : PlainButton(parent), m_label(text), m_style(std::move(style))
{
    setAccessibleName(text);
}

QSize CapsuleTextButton::sizeFor(const QString &text, const Style &style)
{
    const QSizeF t = paint::textSize(style.font, text);
    const QMarginsF &p = style.padding;
    // Rounded up so that the text is not cut: a width of 41.2 with 12 at each side is 65.2 and
    // becomes 66.
    return {int(std::ceil(t.width() + p.left() + p.right())), int(std::ceil(t.height() + p.top() + p.bottom()))};
}

QSize CapsuleTextButton::sizeHint() const { return sizeFor(m_label, m_style); }

void CapsuleTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    const QRectF r(rect());
    const std::optional<qreal> radius = m_style.cornerRadius;
    // No radius means a capsule, while a radius of 0 is still a value and takes the rounded
    // rectangle path.
    const QPainterPath shape = radius ? paint::roundedRect(r, *radius) : paint::capsule(r);
    paint::fill(p, shape, m_style.fill.resolve());
    if (m_style.border) {
        if (radius)
            paint::strokeInside(p, r, *radius, m_style.border->resolve());
        else
            paint::strokeCapsuleInside(p, r, m_style.border->resolve());
    }
    paint::textLine(p, r - m_style.padding, m_style.font, m_style.text.resolve(), m_label, Qt::AlignHCenter);
    const QRectF ring = r.adjusted(1, 1, -1, -1);
    // The ring lies 1 inside the edge, so its radius is 1 less to stay parallel: 8 becomes 7, and
    // 0.5 stops at 0.
    paintFocusRing(p, radius ? paint::roundedRect(ring, std::max<qreal>(0, *radius - 1)) : paint::capsule(ring));
}

// ---- CircleSymbolButton ------------------------------------------------

CircleSymbolButton::CircleSymbolButton(QString symbol, qreal diameter, qreal symbolSide, Color symbolColor, Color fill,
                                       QWidget *parent)
    : PlainButton(parent), m_symbol(std::move(symbol)), m_diameter(diameter), m_symbolSide(symbolSide),
      m_symbolColor(std::move(symbolColor)), m_fill(std::move(fill))
{ }

QSize CircleSymbolButton::sizeFor(qreal diameter)
{
    const int d = int(std::ceil(diameter));
    return {d, d};
}

QSize CircleSymbolButton::sizeHint() const { return sizeFor(m_diameter); }

void CircleSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    // Centred at its own diameter rather than stretched, so the circle stays round and keeps its
    // size in a larger widget.
    const QRectF r(QRectF(rect()).center() - QPointF(m_diameter / 2, m_diameter / 2), QSizeF(m_diameter, m_diameter));
    QPainterPath circle;
    circle.addEllipse(r);
    paint::fill(p, circle, m_fill.resolve());
    const QRectF symbolRect(r.center() - QPointF(m_symbolSide / 2, m_symbolSide / 2),
                            QSizeF(m_symbolSide, m_symbolSide));
    Symbols::paint(p, m_symbol, symbolRect, m_symbolColor.resolve());
    QPainterPath ring;
    ring.addEllipse(r.adjusted(1, 1, -1, -1));
    paintFocusRing(p, ring);
}

} // namespace qbk
