#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QWidget;

namespace qbk::paint {

// A capsule (a rounded rectangle whose radius is half its smaller side).
QPainterPath capsule(const QRectF &rect);
QPainterPath roundedRect(const QRectF &rect, qreal radius);

// Fills `path`; strokes a border of `width` drawn inside the edge of `rect`.
void fill(QPainter &painter, const QPainterPath &path, const QColor &color);
void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width = 1.0);
void strokeCapsuleInside(QPainter &painter, const QRectF &rect, const QColor &color, qreal width = 1.0);

// The keyboard focus ring every control draws around `shape`: a line of
// the acknowledged ink in a halo of the background, full opacity, so that
// one of the two stands out (3:1 at least) from whatever lies under it, in
// either appearance (yellow, blue or red fills included).
void focusRing(QPainter &painter, const QPainterPath &shape);

// Repaints `target` whenever `watched` gains or loses the keyboard focus,
// for a ring `target` draws around a control that draws none itself. The
// filter doing it is a child of `watched` and goes with it.
void repaintOnFocusChange(QWidget *watched, QWidget *target);

// A soft shadow of `path`: blurred by `radius`, moved by `offset`.
void shadow(QPainter &painter, const QPainterPath &path, const QColor &color, qreal radius, const QPointF &offset);

// One line of plain text: its width and line height in `font`.
QSizeF textSize(const QFont &font, const QString &text);
// Draws one line of plain text, vertically centred in `rect`, aligned
// left, centred or right, elided at the end when it is wider than `rect`.
// Text is never read as markup and "&" is drawn as it is.
void textLine(QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment horizontal = Qt::AlignLeft);

} // namespace qbk::paint

namespace qbk::paint {
// Plain text wrapped into at most `maxLines` lines of `width`; the last
// line is elided when text remains. Line breaks in the text are kept.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines);
} // namespace qbk::paint
