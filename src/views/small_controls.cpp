/*
 * Paints the panel's small controls by hand with QPainter, without child widgets. Colours are
 * resolved in the paint handlers and captions localised each time they are asked for, so a repaint
 * picks up the current values. The tag and the section header measure the same text and font they
 * paint, which keeps size hint and drawing in agreement.
 */
#include "views/small_controls.h"

#include "model/text_clamp.h"
#include "platform/localization.h"
#include "views/accessibility.h"
#include "views/paint_util.h"
#include "views/typography.h"

#include <QPainter>

#include <cmath>

namespace qbk {

// ---- MemberAvatar ------------------------------------------------------

MemberAvatar::MemberAvatar(QString name, std::optional<QString> colorHex, qreal diameter, Color ringColor,
                           QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_colorHex(std::move(colorHex)), m_diameter(diameter),
      m_ringColor(std::move(ringColor))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MemberAvatar::initials(const QString &name)
{
    // Doubled or leading spaces yield no empty words. "anna maria berg" gives "AM", and a name of
    // spaces alone gives "?".
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString out;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        out += prefixString(words.at(i), 1);
    // QString::toUpper applies the full (special-casing) mapping, the same
    // for every locale: "ß" becomes "SS".
    return out.toUpper();
}

Color MemberAvatar::colorDot() const { return m_colorHex ? Color::fromHex(*m_colorHex) : Palette::fallbackOrange(); }

QSize MemberAvatar::sizeHint() const
{
    // Rounded up so that a fractional diameter is not cut off: 22.5 asks for 23.
    const int d = int(std::ceil(m_diameter));
    return {d, d};
}

void MemberAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_diameter, m_diameter);
    QPainterPath disc;
    disc.addEllipse(circle);
    paint::fill(p, disc, Palette::ink().resolve());
    paint::textLine(p, circle, Typography::systemFont(initialsPixelSize(), QFont::Bold),
                    Palette::background().resolve(), initials(m_name), Qt::AlignHCenter);
    // Without a colour the picture ends here, so colorDot()'s fallback for that case is not
    // painted.
    if (!m_colorHex)
        return;
    const qreal d = colorDotDiameter();
    // The dot lies inside the circle's bounding square, over the disc: a diameter of 40 gives a
    // dot 11.6 wide starting at 28.4.
    const QRectF dotRect(circle.right() - d, circle.bottom() - d, d, d);
    QPainterPath dot;
    dot.addEllipse(dotRect);
    paint::fill(p, dot, colorDot().resolve());
    constexpr qreal kRing = 1.5;
    p.setPen(QPen(m_ringColor.resolve(), kRing));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the ring's width, 0.75, and the
    // ring's outer edge meets the dot's.
    p.drawEllipse(dotRect.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
}

// ---- ColorFill ---------------------------------------------------------

ColorFill::ColorFill(Color color, QWidget *parent) : QWidget(parent), m_color(std::move(color)) { }

void ColorFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color.resolve());
}

// ---- IdentityTag -------------------------------------------------------

namespace {
constexpr QMarginsF kTagPadding(6, 2, 6, 2);
QFont tagFont()
{
    QFont f = Typography::systemFont(9, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}
QSize ceilSize(const QSizeF &s) { return {int(std::ceil(s.width())), int(std::ceil(s.height()))}; }
} // namespace

IdentityTag::IdentityTag(QString textKey, QWidget *parent) : QWidget(parent), m_key(std::move(textKey))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

// Upper-casing follows the lookup, since the key has to be looked up as it was given.
QString IdentityTag::text() const { return L(m_key).toUpper(); }

QSize IdentityTag::sizeHint() const
{
    const QSizeF t = paint::textSize(tagFont(), text());
    // Text measuring 30.4 by 11 gives 42.4 by 15 with the padding, rounded up to 43 by 15.
    return ceilSize(QSizeF(t.width() + kTagPadding.left() + kTagPadding.right(),
                           t.height() + kTagPadding.top() + kTagPadding.bottom()));
}

void IdentityTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 5), Palette::brandYellow().resolve());
    paint::textLine(p, r - kTagPadding, tagFont(), Palette::inkOnYellow().resolve(), text(), Qt::AlignHCenter);
}

// ---- SectionHeader -----------------------------------------------------

namespace {
QFont headerFont() { return Typography::font(TextStyle::caption2, QFont::DemiBold); }
} // namespace

SectionHeader::SectionHeader(QString titleKey, QWidget *parent) : QLabel(parent), m_key(std::move(titleKey))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
}

// Hides QLabel::text(), which is not virtual: a call through a QLabel pointer does not get here.
// The label's own text is left unset.
QString SectionHeader::text() const { return L(m_key).toUpper(); }

QSize SectionHeader::sizeHint() const { return ceilSize(paint::textSize(headerFont(), text())); }

// The width may shrink to 0 so that a long title does not hold a narrow panel open; the height
// stays.
QSize SectionHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint::textLine(p, QRectF(rect()), headerFont(), Palette::mutedInk().resolve(), text());
}

// ---- DesktopBackButton -------------------------------------------------

DesktopBackButton::DesktopBackButton(std::function<void()> action, QWidget *parent) : PlainButton(parent)
{
    setFixedSize(kWidth, kHeight);
    setAction(std::move(action));
    setAccessibleName(L(QStringLiteral("Back")));
    // PlainButton shows the pointing hand over the whole widget, which is the
    // whole 28 x 34 hit area; leaving it brings the arrow back.
}

void DesktopBackButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    // The glyph is centred in its 20-wide frame, at x = 10, while the focus ring follows the whole
    // 28 by 34 button, moved in by 1 on each side.
    paint::textLine(p, glyphFrame(), Typography::systemFont(25, QFont::Normal), Palette::secondaryInk().resolve(),
                    QString(QChar(0x2039)), Qt::AlignHCenter);
    paintFocusRing(p, paint::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
}

} // namespace qbk
