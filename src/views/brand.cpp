/*
 * Paints the brand mark and everything made from it: two widgets, a tile, a menu-bar image and the
 * tray icons. The shape exists once, as coordinates on a 200 by 240 grid in drawBrandMark, and
 * brandMarkFit gives callers a rectangle of the right proportions. A tray icon is built in steps:
 * badge picks the text and its pill, markImage supplies a cached mark placed to suit, and render
 * cuts the badge into a copy of it. The widgets resolve their colours while painting, whereas the
 * tray functions are told the scheme.
 */
#include "views/brand.h"

#include "platform/localization.h"
#include "views/typography.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qbk {

namespace {
// The grid of the coordinates in drawBrandMark. brandMarkFit takes its 5:6 proportion from the
// same pair, so the two functions must change together.
constexpr qreal kDesignWidth = 200;
constexpr qreal kDesignHeight = 240;
} // namespace

void drawBrandMark(QPainter &painter, const QRectF &r, const QColor &color)
{
    // An empty rectangle draws nothing, so callers need not check for a widget that has no size
    // yet.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The axes scale separately, so a rectangle that is not 5:6 stretches the mark; pass it
    // through brandMarkFit first.
    const qreal sx = r.width() / kDesignWidth;
    const qreal sy = r.height() / kDesignHeight;
    // Maps grid coordinates into `r`. In a rectangle of 100 by 120 at the origin both scales are
    // 0.5, and (94, 84) lands on (47, 42).
    auto pt = [&](qreal x, qreal y) { return QPointF(r.left() + x * sx, r.top() + y * sy); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(pt(67, 11), QSizeF(54 * sx, 54 * sy)));

    // A pen has one width for both directions, so the smaller scale is used to keep strokes from
    // growing too thick. At a scale of 0.5 it is 18.5.
    QPen pen(color, 37 * std::min(sx, sy), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Without this the open curve would be filled as if it were closed.
    painter.setBrush(Qt::NoBrush);
    // Four strokes in one path. Each moveTo starts a new one, so no line is drawn between them,
    // and the round caps cover the places where they meet.
    QPainterPath strokes;
    strokes.moveTo(pt(94, 84));
    strokes.lineTo(pt(94, 214));
    strokes.moveTo(pt(88, 108));
    strokes.lineTo(pt(24, 34));
    strokes.moveTo(pt(94, 100));
    strokes.cubicTo(pt(160, 100), pt(170, 146), pt(96, 156));
    strokes.moveTo(pt(96, 156));
    strokes.lineTo(pt(156, 214));
    painter.drawPath(strokes);
    painter.restore();
}

QRectF brandMarkFit(const QRectF &bounds)
{
    // The smaller ratio decides, so the mark touches two sides and is centred between the others.
    // Bounds of 100 by 100 give a scale of about 0.417 and a mark of 83.3 by 100, starting 8.3
    // from the left.
    const qreal scale = std::min(bounds.width() / kDesignWidth, bounds.height() / kDesignHeight);
    const QSizeF size(kDesignWidth * scale, kDesignHeight * scale);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// ---- BrandMark ---------------------------------------------------------

BrandMark::BrandMark(Color color, QWidget *parent) : QWidget(parent), m_color(std::move(color))
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BrandMark::setColor(const Color &color)
{
    m_color = color;
    update();
}

void BrandMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawBrandMark(p, brandMarkFit(QRectF(rect())), m_color.resolve());
}

// ---- BrandTile ---------------------------------------------------------

BrandTile::BrandTile(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // sizeHint reads m_size, which the initializer list has already set. Inside a constructor the
    // call reaches this class's own version.
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Quillbrook"));
}

QSize BrandTile::sizeHint() const
{
    // Rounded up so that a fractional size is not clipped: 28.5 needs a widget of 29.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

QRectF BrandTile::markSquare() const
{
    // The same share as the inset in paintTile; change both together, or this square no longer
    // matches where the mark is painted. A tile of 100 has an inset of 19 and a square of 62.
    const qreal inset = m_size * 0.19;
    return QRectF(inset, inset, m_size - 2 * inset, m_size - 2 * inset);
}

void BrandTile::paintTile(QPainter &p, const QPointF &origin, qreal size)
{
    paintTile(p, origin, size, Appearance::shared().scheme());
}

void BrandTile::paintTile(QPainter &p, const QPointF &origin, qreal size, ColorScheme scheme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::brandYellow().resolve(scheme));
    // Radius and inset are shares of the size, so the tile looks the same at every scale.
    const qreal radius = size * 0.2133;
    p.drawRoundedRect(QRectF(origin, QSizeF(size, size)), radius, radius);
    const qreal inset = size * 0.19;
    const QRectF square(origin.x() + inset, origin.y() + inset, size - 2 * inset, size - 2 * inset);
    drawBrandMark(p, brandMarkFit(square), Palette::inkOnYellow().resolve(scheme));
    p.restore();
}

void BrandTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTile(p, QPointF(0, 0), m_size);
}

// ---- BrandWordmark -----------------------------------------------------

namespace {
const QString kFirstPart = QStringLiteral("Quill");
const QString kSecondPart = QStringLiteral("brook");
constexpr qreal kWordSpacing = 3;
} // namespace

BrandWordmark::BrandWordmark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quillbrook"));
}

// Hides QWidget::font(), so measuring and painting here both use this font, even after setFont()
// was called on the widget.
QFont BrandWordmark::font() const { return Typography::systemFont(m_size, QFont::ExtraBold); }

QSize BrandWordmark::sizeHint() const
{
    const QFontMetricsF fm(font());
    // This sum repeats the layout in paintEvent: first part, gap, then the second part with
    // padding on both sides. A change to one must be made in the other, or the tile is cut off.
    const qreal w
        = fm.horizontalAdvance(kFirstPart) + kWordSpacing + fm.horizontalAdvance(kSecondPart) + 2 * tilePadding();
    const qreal h = fm.height() + 2;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void BrandWordmark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = font();
    const QFontMetricsF fm(f);
    p.setFont(f);
    const qreal tileHeight = fm.height() + 2;
    const qreal top = (height() - tileHeight) / 2;
    // The tile is 2 higher than the text line, and the 1 here puts half of that above it. With an
    // ascent of 15 and a descent of 4 the tile is 21 high and the baseline lies 16 below its top.
    const qreal baseline = top + 1 + fm.ascent();

    p.setPen(Palette::ink().resolve());
    p.drawText(QPointF(0, baseline), kFirstPart);

    const qreal tileX = fm.horizontalAdvance(kFirstPart) + kWordSpacing;
    const QRectF tile(tileX, top, fm.horizontalAdvance(kSecondPart) + 2 * tilePadding(), tileHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::brandYellow().resolve());
    p.drawRoundedRect(tile, tileRadius(), tileRadius());
    p.setPen(Palette::inkOnYellow().resolve());
    p.drawText(QPointF(tile.left() + tilePadding(), baseline), kSecondPart);
}

// ---- Menu-bar and tray -------------------------------------------------

QImage menuBarTemplateImage(qreal dpr)
{
    // Already 5:6 (17 * 200 / 240 = 85 / 6), so the mark can fill it without brandMarkFit. At a
    // ratio of 2 the image is 29 by 34 pixels, as 28.33 is rounded up.
    const QSizeF points(85.0 / 6.0, 17.0);
    QImage img(int(std::ceil(points.width() * dpr)), int(std::ceil(points.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.scale(dpr, dpr);
        drawBrandMark(p, QRectF(QPointF(0, 0), points), Qt::black);
    }
    // Set only after painting. A painter opened on an image that already has a ratio scales by it
    // itself, and the scale() above would then apply twice.
    img.setDevicePixelRatio(dpr);
    return img;
}

QList<int> TrayIcon::sizes() { return {16, 22, 24, 32, 48, 64}; }

QString TrayIcon::badgeText(qint64 count)
{
    // An empty text means no badge, and badge() and render() rely on that. Zero and negative
    // counts both end here.
    if (count <= 0)
        return {};
    if (count > 99)
        return QStringLiteral("99+");
    return QString::number(count);
}

QString TrayIcon::toolTip(qint64 count)
{
    if (count <= 0)
        return QStringLiteral("Quillbrook");
    if (count == 1)
        return L(QStringLiteral("Quillbrook · 1 active signal"));
    // The tooltip gives the exact count, even where the badge stops at 99+.
    return L(QStringLiteral("Quillbrook · %lld active signals"), {count});
}

namespace {

// The mark alone at one icon size, drawn once: a count that changes draws
// only its badge on it again. Main thread (the icons are pixmaps).
const QImage &markImage(int side, bool badged, const QColor &ink)
{
    static QHash<quint64, QImage> cache;
    // Packs everything the picture depends on into one number: the ink's 32 bits on top, the badge
    // flag at bit 16 and the side in the low 16 bits. The count is left out, because only whether
    // there is a badge moves the mark.
    const quint64 key = quint64(ink.rgba()) << 32 | quint64(badged) << 16 | quint64(quint16(side));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawBrandMark(p, TrayIcon::markRect(side, badged), ink);
        p.end();
        it = cache.insert(key, img);
    }
    // The reference points into the cache, and a later insert may move its entries, so callers
    // should copy the image before asking for another.
    return *it;
}

QFont badgeFont(int pixelSize)
{
    QFont f = Typography::systemFont(pixelSize, QFont::Bold);
    // Sets the size in pixels explicitly, so the digits do not depend on the screen's resolution.
    // badge() measures with this font and render() draws with it.
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace

int TrayIcon::minimumDigitSize(int side)
{
    // Nearly half the icon at the small sizes trays ask for; above 32 the
    // digits need not grow as fast to be read.
    const int scaled = int(std::lround(side * 0.45));
    // The second term limits the growth, and 9 is the floor. A side of 16 gives 7 and is raised to
    // 9, 24 gives 11, 32 gives 14, and 64 would give 29 but is held at 22.
    return std::max(9, std::min(scaled, 14 + (side - 32) / 4));
}

QRectF TrayIcon::markRect(int side, bool badged)
{
    // At 32 with a badge the mark's frame is about 21.3 by 25.6 and starts at -0.43. Its leftmost
    // ink lies 5.5 grid units further in, so it still falls just inside the image.
    const qreal s = side;
    if (!badged)
        return brandMarkFit(QRectF(s * 0.04, s * 0.02, s * 0.92, s * 0.96));
    // Beside a badge the figure moves to the upper left, so that its head
    // and raised arm stay clear of the count.
    return brandMarkFit(QRectF(0, 0, s * 0.72, s * 0.8)).translated(-s * 0.04, 0);
}

TrayIcon::Badge TrayIcon::badge(int side, qint64 count)
{
    const QString full = badgeText(count);
    if (full.isEmpty())
        return {};
    const int pixel = minimumDigitSize(side);
    // At 16 the digits are 9, the pill is 10 high and the padding is 2.
    const qreal h = std::min<qreal>(side, pixel + 1);
    const qreal pad = std::max<qreal>(2, h * 0.2);
    const QFontMetricsF fm(badgeFont(pixel));
    // The number itself, else the shorter forms, each at most a little
    // narrowed: never smaller digits.
    QStringList texts{full};
    if (count > 99 && full != QStringLiteral("99+"))
        texts.append(QStringLiteral("99+"));
    if (count > 9)
        texts.append(QStringLiteral("9+"));
    Badge badge;
    badge.pixelSize = pixel;
    // Every squeeze of a longer text is tried before a shorter text. If 99+ were 20 wide at a side
    // of 16, even 0.8 would need 20. A 9+ of 13 then needs 17 at full width, but 15.7 at 0.9, and
    // is taken.
    for (const QString &text : texts) {
        for (qreal squeeze : {1.0, 0.9, 0.8}) {
            // Never narrower than it is high, so a single digit sits in a circle.
            const qreal w = std::max(h, fm.horizontalAdvance(text) * squeeze + 2 * pad);
            badge.text = text;
            badge.squeeze = squeeze;
            // Anchored to the lower right corner and limited to the icon's width.
            badge.pill = QRectF(side - std::min<qreal>(w, side), side - h, std::min<qreal>(w, side), h);
            if (w <= side)
                return badge;
        }
    }
    return badge; // the shortest form, as narrow as it goes
}

QImage TrayIcon::render(int side, qint64 count, ColorScheme scheme)
{
    // A dark panel gets the light ink, a light panel the dark one.
    const QColor ink = Palette::ink().resolve(scheme);
    const Badge b = badge(side, count);
    const qreal s = side;
    // The copy keeps the badge out of the cached mark, which later counts start from again.
    QImage img = markImage(side, !b.isEmpty(), ink).copy();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!b.isEmpty()) {
        const QRectF pill = b.pill;
        const qreal radius = pill.height() / 2;
        // Cut a thin gap around the badge so it reads on any panel.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // At least one pixel, so the gap does not vanish at 16; at 64 it is 3.2.
        const qreal gap = std::max(1.0, s / 20.0);
        p.drawRoundedRect(pill.adjusted(-gap, -gap, gap, gap), radius + gap, radius + gap);
        // Needed before the pill is drawn, since the clearing mode would erase it instead.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(Palette::brandYellow().resolve(scheme));
        p.drawRoundedRect(pill, radius, radius);
        const QFont f = badgeFont(b.pixelSize);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(Palette::inkOnYellow().resolve(scheme));
        // Centre the digits on their ink, not on the line box; narrowed
        // about the pill's centre when they must be.
        const QRectF inkBox = fm.tightBoundingRect(b.text);
        p.save();
        p.translate(pill.center());
        p.scale(b.squeeze, 1.0);
        // Drawn about the origin, which now is the pill's centre, so the scaling narrows both
        // sides alike. Ink from 10 above the baseline down to it has its centre at -5, so the
        // baseline goes 5 below the middle.
        p.drawText(QPointF(-fm.horizontalAdvance(b.text) / 2, -inkBox.center().y()), b.text);
        p.restore();
    }
    p.end();
    return img;
}

QIcon TrayIcon::icon(qint64 count, ColorScheme scheme)
{
    QIcon icon;
    // Every size is rendered on its own, because digit size, gap and even the badge's text depend
    // on it and a scaled picture would get them wrong.
    for (int side : sizes())
        icon.addPixmap(QPixmap::fromImage(render(side, count, scheme)));
    return icon;
}

} // namespace qbk
