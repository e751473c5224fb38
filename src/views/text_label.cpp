/*
 * Shows one text on a single elided line, in equal-width digits or wrapped over several lines.
 * Setters that affect size, name or tooltip end in changed(), which renews these and asks for
 * layout and repaint; colour and alignment need only a repaint. heightForWidth() and paintEvent
 * both take their lines from lines(), so the reserved height matches what is drawn.
 */
#include "views/text_label.h"

#include "views/accessibility.h"
#include "views/paint_util.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

namespace qbk {

QString plainToolTip(const QString &text)
{
    // Escaping comes first, or the paragraph mark would be escaped with the text.
    return text.isEmpty() ? QString() : text.toHtmlEscaped().prepend(QStringLiteral("<p>"));
}

namespace {
constexpr int kUnlimitedLines = std::numeric_limits<int>::max();
} // namespace

TextLabel::TextLabel(QString text, QFont font, Color color, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_color(std::move(color))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    changed();
}

void TextLabel::setText(const QString &text)
{
    // An unchanged text stops here, so an alert set again to the same words is not announced
    // twice.
    if (text == m_text)
        return;
    m_text = text;
    changed();
    // Runs after changed(), so the accessible name is already the new one. A hidden alert is left
    // to showEvent.
    if (m_role == QAccessible::AlertMessage && isVisible() && !m_text.isEmpty())
        announceAlert(this);
}

void TextLabel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_role == QAccessible::AlertMessage && !m_text.isEmpty())
        announceAlert(this);
}

void TextLabel::setMonoDigits(bool on)
{
    m_monoDigits = on;
    changed();
}

void TextLabel::setColor(const Color &color)
{
    m_color = color;
    update();
}

void TextLabel::setWraps(bool wraps)
{
    m_wraps = wraps;
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(wraps ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    // A box layout caps a fixed-height item at its size hint (one line),
    // even when its height for the width is taller: a wrapping label may grow.
    policy.setVerticalPolicy(wraps ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    changed();
}

void TextLabel::setAlignment(Qt::Alignment alignment)
{
    // Keeps the horizontal flags only; vertical placement is fixed by the paint code.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void TextLabel::setTextAsToolTip(bool on)
{
    m_textAsToolTip = on;
    changed();
}

void TextLabel::changed()
{
    setAccessibleName(m_text);
    setToolTip(m_textAsToolTip ? plainToolTip(m_text) : QString());
    updateGeometry();
    update();
}

QStringList TextLabel::lines(qreal width) const
{
    if (m_text.isEmpty())
        return {};
    if (!m_wraps)
        return {m_text};
    // The width is at least 1, even before a layout has given the label any room.
    return paint::wrappedLines(m_text, m_font, std::max<qreal>(1, width), kUnlimitedLines);
}

int TextLabel::heightForWidth(int width) const
{
    const QFontMetricsF fm(m_font);
    // An empty text has no lines but keeps the height of one.
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    return int(std::ceil(fm.lineSpacing() * count));
}

QSize TextLabel::sizeHint() const
{
    const QSizeF s = paint::textSize(m_font, m_text);
    const int w = int(std::ceil(m_monoDigits ? MonoDigits::width(QFontMetricsF(m_font), m_text) : s.width()));
    // The hint takes the unwrapped width, so the height grows beyond it only when the layout gives
    // less.
    return {w, m_wraps ? heightForWidth(std::max(w, 1)) : int(std::ceil(s.height()))};
}

QSize TextLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout narrow the label until its text is elided.
    if (!m_wraps)
        return {0, sizeHint().height()};
    return {0, int(std::ceil(QFontMetricsF(m_font).lineSpacing()))};
}

void TextLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor color = m_color.resolve();
    const QFontMetricsF fm(m_font);
    // This path draws the whole text without eliding, and wrapping takes precedence over
    // equal-width digits.
    if (m_monoDigits && !m_wraps) {
        const qreal w = MonoDigits::width(fm, m_text);
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - w) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - w;
        p.setFont(m_font);
        p.setPen(color);
        MonoDigits::draw(p, QPointF(x, (height() - fm.height()) / 2 + fm.ascent()), m_text);
        return;
    }
    if (!m_wraps) {
        paint::textLine(p, QRectF(rect()), m_font, color, m_text, m_alignment);
        return;
    }
    qreal y = 0;
    for (const QString &line : lines(width())) {
        paint::textLine(p, QRectF(0, y, width(), fm.lineSpacing()), m_font, color, line, m_alignment);
        // Steps by the same line spacing that heightForWidth() multiplies by the line count.
        y += fm.lineSpacing();
    }
}

} // namespace qbk
