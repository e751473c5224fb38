/*
 * Draws a chevron and a title as one checkable button. The size hint and the painting both work
 * out the chevron's side from the font's pixel size and share one gap, so a change to the
 * horizontal arithmetic in one has to be made in the other.
 */
#include "views/disclosure_button.h"

#include "views/symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace qbk {

namespace {
constexpr qreal kGap = 6;
}

DisclosureButton::DisclosureButton(QString title, QFont font, Color color, QWidget *parent)
    : PlainButton(parent), m_title(std::move(title)), m_font(std::move(font)), m_color(std::move(color))
{
    // A button that expands and collapses (views/accessibility.h).
    setCheckable(true);
    setAccessibleRole(QAccessible::Button);
    setAccessibleName(m_title);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize DisclosureButton::sizeHint() const
{
    const QFontMetricsF m(m_font);
    // The font has to be sized in pixels: pixelSize() is -1 for a font set in points.
    const qreal side = Symbols::sideForFontSize(m_font.pixelSize());
    // With a side of 12 and a title of 50 by 16, this gives 12 + 6 + 50 + 2 = 70 wide and 16 + 4 =
    // 20 high.
    return QSizeF(side + kGap + m.horizontalAdvance(m_title) + 2, std::max(side, m.height()) + 4).toSize();
}

void DisclosureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressOpacity());
    const QColor color = m_color.resolve();
    const qreal side = Symbols::sideForFontSize(m_font.pixelSize());
    const QRectF chevron(0, (height() - side) / 2, side, side);
    // The symbol set has a chevron pointing left: turned to point right
    // (collapsed) or down (expanded).
    p.save();
    // Moving the origin to the chevron's centre and back makes it turn in place; otherwise it
    // would swing around the widget's top-left corner.
    p.translate(chevron.center());
    p.rotate(isChecked() ? -90 : 180);
    p.translate(-chevron.center());
    Symbols::paint(p, QStringLiteral("chevron.left"), chevron.adjusted(2, 2, -2, -2), color);
    p.restore();

    p.setFont(m_font);
    p.setPen(color);
    const QRectF text(side + kGap, 0, width() - side - kGap, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        paintFocusRing(p, ring);
    }
}

} // namespace qbk
