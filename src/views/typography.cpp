/*
 * Builds the interface's fonts from a table of sizes and weights, and measures and draws text with
 * equal-width digits. The two family names are process-wide settings read each time a font is
 * built, so a change reaches only fonts requested afterwards. The digit helpers work from the
 * metrics of whatever font they are given.
 */
#include "views/typography.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace qbk {

namespace {
QString &familyStore()
{
    static QString family;
    return family;
}
QString &monospacedFamilyStore()
{
    static QString family;
    return family;
}
} // namespace

qreal Typography::pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline:
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2: return 10;
    }
    // Reached only by a value outside the enumerators, which gets the body size.
    return 13;
}

QFont::Weight Typography::defaultWeight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::Bold : QFont::Normal;
}

QFont Typography::font(TextStyle style) { return systemFont(pixelSize(style), defaultWeight(style)); }

QFont Typography::font(TextStyle style, QFont::Weight weight) { return systemFont(pixelSize(style), weight); }

QFont Typography::systemFont(qreal pixelSize, QFont::Weight weight)
{
    // Starting from the application font keeps its family when none is set, along with any
    // property not overridden below.
    QFont f = QGuiApplication::font();
    const QString fam = family();
    if (!fam.isEmpty())
        f.setFamilies({fam});
    // QFont takes whole pixels, so a fractional size is rounded: 12.5 becomes 13.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setItalic(false);
    // The same glyph outlines whatever the machine's hinting setup.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void Typography::setFamily(const QString &family) { familyStore() = family; }

QFont Typography::monospacedFont(TextStyle style)
{
    // Size, weight and hinting come from the ordinary style font; the family is then replaced.
    QFont f = font(style);
    const QString fam = monospacedFamily();
    f.setFamilies({fam.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : fam});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

void Typography::setMonospacedFamily(const QString &family) { monospacedFamilyStore() = family; }

QString Typography::monospacedFamily() { return monospacedFamilyStore(); }

QString Typography::family() { return familyStore(); }

qreal MonoDigits::digitWidth(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    return widest;
}

qreal MonoDigits::width(const QFontMetricsF &metrics, QStringView text)
{
    const qreal cell = digitWidth(metrics);
    qreal w = 0;
    // Must advance exactly as draw() does, or the measured width and the drawn text drift apart.
    // With a digit cell of 8 and a colon of 4, "1:05" is 3 x 8 + 4 = 28.
    for (QChar c : text)
        w += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return w;
}

void MonoDigits::draw(QPainter &painter, const QPointF &origin, QStringView text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitWidth(metrics);
    qreal x = origin.x();
    for (QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // Half the spare room goes on the left: a digit 5 wide in a cell of 8 shifts by 1.5,
            // while x still moves on by the full 8.
            painter.drawText(QPointF(x + (cell - advance) / 2, origin.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, origin.y()), QString(c));
            x += advance;
        }
    }
}

} // namespace qbk
