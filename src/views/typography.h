#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringView>

class QPainter;
class QPointF;

namespace qbk {

// The named text styles of the interface.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

// The one table of text sizes: every view takes its fonts from here.
// Sizes are in device-independent pixels at scale 1 (one point of the
// layout is one pixel).
struct Typography {
    Typography() = delete;

    static qreal pixelSize(TextStyle style);
    // The style's own weight (headline is bold, the rest regular).
    static QFont::Weight defaultWeight(TextStyle style);

    // The interface font for a style, in the given weight (or the style's).
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, QFont::Weight weight);
    // The system font at an explicit size.
    static QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

    // The style's size in the monospaced design (documents shown verbatim).
    static QFont monospacedFont(TextStyle style);

    // The family every font uses; empty means the application font's family.
    static void setFamily(const QString &family);
    static QString family();
    // The monospaced family; empty means the system's fixed-pitch font.
    static void setMonospacedFamily(const QString &family);
    static QString monospacedFamily();
};

// Text with digits of equal width: every digit is drawn centred in a cell
// as wide as the widest digit of the font, so a counting clock never shifts.
struct MonoDigits {
    MonoDigits() = delete;
    static qreal digitWidth(const QFontMetricsF &metrics);
    static qreal width(const QFontMetricsF &metrics, QStringView text);
    // Draws `text` with its baseline starting at `origin`.
    static void draw(QPainter &painter, const QPointF &origin, QStringView text);
};

} // namespace qbk
