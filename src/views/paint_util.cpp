/*
 * Draws the shapes, borders, shadows and single lines of text that widgets combine in their paint
 * events, and measures or wraps text for them. Functions that change the caller's painter save its
 * state first and restore it afterwards, so calls can follow one another in whatever order the
 * picture needs. shadow() is the costly one: it renders the shape into an image, blurs the alpha,
 * tints it and keeps the result in a cache shared by all callers.
 */
#include "views/paint_util.h"

#include "views/palette.h"

#include <QCache>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace qbk::paint {

QPainterPath capsule(const QRectF &rect)
{
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    return roundedRect(rect, r);
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fill(QPainter &painter, const QPainterPath &path, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

// The pen straddles the path it draws, so the path is inset by half the width to keep the whole
// border within `rect`. With radius 10 and width 1 the inset is 0.5 and the radius 9.5, which puts
// the border's outer edge on the rounded edge of a fill with radius 10.
void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    const qreal h = width / 2;
    const QRectF inner = rect.adjusted(h, h, -h, -h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    const qreal r = std::max<qreal>(0, radius - h);
    painter.drawRoundedRect(inner, r, r);
    painter.restore();
}

void focusRing(QPainter &painter, const QPainterPath &shape)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The caller may have faded its painter, as a pressed button does; the ring is not to fade
    // with it.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    // The halo first (a pixel each side of the line), then the line.
    painter.setPen(QPen(Palette::background().resolve(), 4));
    // Both strokes are centred on the path, so the halo reaches 2 units outside `shape`: a caller
    // ringing its own edge has to inset the shape.
    painter.drawPath(shape);
    painter.setPen(QPen(Palette::acknowledgedText().resolve(), 2));
    painter.drawPath(shape);
    painter.restore();
}

namespace {

class FocusChangeRepainter : public QObject {
public:
    FocusChangeRepainter(QWidget *watched, QWidget *target) : QObject(watched), m_target(target) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The target may be gone before the watched widget, and m_target is then null.
        if (m_target && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            m_target->update();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_target;
};

} // namespace

void repaintOnFocusChange(QWidget *watched, QWidget *target)
{
    watched->installEventFilter(new FocusChangeRepainter(watched, target));
}

void strokeCapsuleInside(QPainter &painter, const QRectF &rect, const QColor &color, qreal width)
{
    strokeInside(painter, rect, std::min(rect.width(), rect.height()) / 2, color, width);
}

namespace {
// Three box blurs approximate a Gaussian; works on the alpha channel only.
void blurAlpha(QImage &img, int radius)
{
    if (radius < 1)
        return;
    const int w = img.width();
    const int h = img.height();
    // A copy of the row or column as it was before the pass: at() overwrites pixels whose old
    // values the moving sum still has to subtract.
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar & {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return img.scanLine(y)[x * 4 + 3];
            };
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = at(i);
            int sum = 0;
            const int span = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[size_t(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                at(i) = uchar(sum / span);
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0 && out < inner) ? line[size_t(out)] : 0;
                sum += (in >= 0 && in < inner) ? line[size_t(in)] : 0;
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}
} // namespace

namespace {
// The blurred shadow of `path` moved to the origin (its bounding rect's
// top-left at (margin, margin)), cached: rows repaint under their ticking
// timers every second, and their cards keep the same shape.
QImage shadowImage(const QPainterPath &path, const QColor &color, qreal radius, qreal dpr, int margin)
{
    const QRectF box = path.boundingRect();
    // The key is the numbers themselves, not their text.
    QByteArray key;
    key.reserve(int(sizeof(double)) * (4 + 3 * path.elementCount()));
    auto add = [&key](double v) { key.append(reinterpret_cast<const char *>(&v), sizeof v); };
    const quint64 rgba = color.rgba64();
    key.append(reinterpret_cast<const char *>(&rgba), sizeof rgba);
    add(radius);
    add(dpr);
    add(margin);
    // Points are taken relative to the box, so the same shape elsewhere on the widget can use the
    // same entry.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        add(double(e.type));
        add(e.x - box.left());
        add(e.y - box.top());
    }
    // One cache for all callers, holding up to 64 images at the default cost of 1 each. QCache has
    // no lock, so calls have to stay on one thread.
    static QCache<QByteArray, QImage> cache(64);
    if (const QImage *hit = cache.object(key))
        return *hit;

    const QRectF bounds(0, 0, box.width() + 2 * margin, box.height() + 2 * margin);
    QImage img(int(std::ceil(bounds.width() * dpr)), int(std::ceil(bounds.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return img;
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(margin - box.left(), margin - box.top());
        // Black has zero colour channels, so the pixels stay valid premultiplied values whatever
        // alpha the blur gives them; the real colour comes afterwards.
        p.fillPath(path, Qt::black);
    }
    // A box of radius r/2 three times is close to a Gaussian of sigma r/2.
    blurAlpha(img, int(std::round(radius * dpr / 2)));
    {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), color);
    }
    // Set last: earlier, the painters would scale by it themselves, on top of p.scale().
    img.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(img));
    return img;
}
} // namespace

void shadow(QPainter &painter, const QPainterPath &path, const QColor &color, qreal radius, const QPointF &offset)
{
    if (path.isEmpty() || color.alpha() == 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Three box passes of radius r/2 spread the shape by about 1.5 r, so 2 r + 1 leaves room for
    // all of it: radius 8 spreads by 12 and gets a margin of 17.
    const int margin = int(std::ceil(radius * 2)) + 1;
    const QImage img = shadowImage(path, color, radius, dpr, margin);
    if (img.isNull())
        return;
    painter.drawImage(path.boundingRect().topLeft() - QPointF(margin, margin) + offset, img);
}

QSizeF textSize(const QFont &font, const QString &text)
{
    const QFontMetricsF fm(font);
    return {fm.horizontalAdvance(text), fm.height()};
}

void textLine(QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment horizontal)
{
    const QFontMetricsF fm(font);
    QString shown = text;
    // One line: line breaks in office text become spaces.
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qreal w = fm.horizontalAdvance(shown);
    // The tolerance keeps a rect measured with textSize() from eliding its own text over a
    // rounding error.
    if (w > rect.width() + 0.01) {
        shown = fm.elidedText(shown, Qt::ElideRight, rect.width());
        w = fm.horizontalAdvance(shown);
    }
    qreal x = rect.left();
    if (horizontal & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - w) / 2;
    else if (horizontal & Qt::AlignRight)
        x = rect.right() - w;
    const qreal baseline = rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), shown);
    painter.restore();
}

} // namespace qbk::paint

#include <QTextLayout>

namespace qbk::paint {

QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList out;
    if (maxLines <= 0)
        return out;
    const QFontMetricsF fm(font);
    QString prepared = text;
    // QTextLayout breaks lines at the separator character, not at a newline.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, width));
        QString piece = prepared.mid(line.textStart(), line.textLength());
        if (out.size() + 1 == maxLines) {
            // The last allowed line takes the rest, elided.
            QString rest = prepared.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            // Text beyond this line means eliding the joined rest; otherwise the line holds all
            // that is left and is kept whole.
            const bool more = line.textStart() + line.textLength() < prepared.size();
            piece = more ? fm.elidedText(rest, Qt::ElideRight, width) : rest;
            out.append(piece);
            break;
        }
        piece.remove(QChar::LineSeparator);
        // The blank a line breaks after is not part of its width: kept, it
        // would make the line wider than the width and elide it when drawn.
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        out.append(piece);
    }
    layout.endLayout();
    return out;
}

} // namespace qbk::paint
