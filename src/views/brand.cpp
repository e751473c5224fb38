/*
 * Draws the brand figure from one set of design coordinates and reuses that drawing for the
 * widgets, the menu-bar image and the tray icons. drawBrandMark() stretches to whatever rectangle
 * it is given, so brandMarkFit() comes first wherever the proportions must hold. The widgets
 * resolve their colours while painting, whereas the tray path uses one fixed scheme and can
 * therefore cache its tiles. For the tray, icon() calls render() once per size; that takes the
 * layout from badge(), copies a cached tile and paints ring, pill and digits over it in that
 * order.
 */
#include "views/brand.h"

#include "platform/localization.h"
#include "views/typography.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qbk {

namespace {
constexpr qreal kDesignWidth = 200;
constexpr qreal kDesignHeight = 240;
} // namespace

void drawBrandMark(QPainter &painter, const QRectF &r, const QColor &color)
{
    // An empty rectangle returns before the painter's state is touched.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const qreal sx = r.width() / kDesignWidth;
    const qreal sy = r.height() / kDesignHeight;
    // Maps design units into the rectangle, each axis by its own scale: in a 100 x 120 rectangle
    // at the origin, pt(94, 84) is (47, 42).
    auto pt = [&](qreal x, qreal y) { return QPointF(r.left() + x * sx, r.top() + y * sy); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(pt(67, 11), QSizeF(54 * sx, 54 * sy)));

    // The line width is in design units as well: a 20 x 24 rectangle has a scale of 0.1 and gets a
    // 3.7 wide pen.
    QPen pen(color, 37 * std::min(sx, sy), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Each moveTo() starts a separate open subpath, so every stroke gets round caps at both its
    // ends, also where two of them meet at (96, 156).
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
    // The smaller scale is the one at which both sides fit. Bounds of 62 x 62 give min(0.31,
    // 0.258), so the figure is about 51.7 x 62, with some 5.2 free on its left and right.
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
    // The colour is kept unresolved and resolved anew at each paint, so no stale QColor is held
    // between paints.
    drawBrandMark(p, brandMarkFit(QRectF(rect())), m_color.resolve());
}

// ---- BrandTile ---------------------------------------------------------

BrandTile::BrandTile(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // m_size is already set by the initialiser list, which sizeHint() depends on here.
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Quillbrook"));
}

QSize BrandTile::sizeHint() const
{
    // Rounded up so that a fractional tile is not clipped: 22.5 takes 23 pixels.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

QRectF BrandTile::markSquare() const
{
    // Leaves 62 % of the side for the mark. paintTile() and the badgeless case of
    // TrayIcon::markRect() repeat these shares, so the three have to change together.
    const qreal inset = m_size * 0.19;
    return QRectF(inset, inset, m_size - 2 * inset, m_size - 2 * inset);
}

void BrandTile::paintTile(QPainter &p, const QPointF &origin, qreal size)
{
    paintTile(p, origin, size, Appearance::shared().scheme());
}

namespace {
// The tile's yellow rounded square, without its mark.
void paintTileFace(QPainter &p, const QPointF &origin, qreal size, ColorScheme scheme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::brandYellow().resolve(scheme));
    // The same share as cornerRadius(), which must agree with what is painted.
    const qreal radius = size * 0.2133;
    p.drawRoundedRect(QRectF(origin, QSizeF(size, size)), radius, radius);
    p.restore();
}
} // namespace

void BrandTile::paintTile(QPainter &p, const QPointF &origin, qreal size, ColorScheme scheme)
{
    p.save();
    paintTileFace(p, origin, size, scheme);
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
// Unlike the tile's padding and radius, this gap does not scale with the size.
constexpr qreal kWordSpacing = 3;
} // namespace

BrandWordmark::BrandWordmark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quillbrook"));
}

QFont BrandWordmark::font() const { return Typography::systemFont(m_size, QFont::ExtraBold); }

QSize BrandWordmark::sizeHint() const
{
    // Mirrors the geometry of paintEvent(): a change to the gap, the padding or the extra height
    // there has to be made here too, or the tile is clipped. At size 20 the padding adds 2 x 6.4
    // to the text widths and the gap.
    const QFontMetricsF fm(font());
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
    // One unit above and one below the text line, which is why the baseline starts at top + 1.
    // Both parts share that baseline, and a widget taller than the tile centres it.
    const qreal tileHeight = fm.height() + 2;
    const qreal top = (height() - tileHeight) / 2;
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
    // Already in the design's proportions (17 x 200 / 240 = 85 / 6), so the mark can fill it
    // undistorted without brandMarkFit(). At a dpr of 2 the image is 29 x 34 pixels.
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
    // Set only after painting: a painter opened on an image that already has a ratio applies it
    // itself, and p.scale() would then scale twice.
    img.setDevicePixelRatio(dpr);
    return img;
}

QList<int> TrayIcon::sizes() { return {16, 22, 24, 32, 48, 64}; }

QString TrayIcon::badgeText(qint64 count)
{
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
    return L(QStringLiteral("Quillbrook · %lld active signals"), {count});
}

namespace {

// The tile's colours are fixed: the icon is the same in either appearance.
constexpr ColorScheme kTrayScheme = ColorScheme::light;

// Shares of the icon's side, the same at every size.
constexpr qreal kPillShare = 0.55; // the badge's height
constexpr qreal kDigitShare = 0.4; // its digits' height
constexpr qreal kRingShare = 1.0 / 22; // the ring around it, whole pixels
// "99+" is narrowed to fit; below this it is made smaller too.
constexpr qreal kLeastSqueeze = 0.6;

// The tile with its mark at one icon size, drawn once: a count that
// changes draws only its badge on it again. Main thread (the icons are
// pixmaps).
const QImage &tileImage(int side, bool badged)
{
    // The mark sits elsewhere when there is a badge, so both variants of a size are kept.
    static QHash<quint64, QImage> cache;
    // The side fills the low 16 bits and the flag bit 16: side 22 with a badge is 65536 + 22 =
    // 65558.
    const quint64 key = quint64(badged) << 16 | quint64(quint16(side));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        paintTileFace(p, QPointF(0, 0), side, kTrayScheme);
        drawBrandMark(p, TrayIcon::markRect(side, badged), Palette::inkOnYellow().resolve(kTrayScheme));
        p.end();
        it = cache.insert(key, img);
    }
    // The reference points into the hash and may not outlive the next insertion; render() copies
    // the image at once.
    return *it;
}

QFont badgeFont(int pixelSize)
{
    QFont f = Typography::systemFont(pixelSize, QFont::Bold);
    // Fixes the size in pixels, since the badge is laid out on the icon's pixel grid.
    f.setPixelSize(pixelSize);
    return f;
}

// The digits' height of the badge font at `pixelSize`.
qreal digitInkHeight(int pixelSize)
{
    // Measured over all ten digits, so the height does not vary with the count shown.
    return QFontMetricsF(badgeFont(pixelSize)).tightBoundingRect(QStringLiteral("0123456789")).height();
}

// The smallest pixel size whose digits are `height` pixels tall.
int pixelSizeForDigits(int height)
{
    static QHash<int, int> cache;
    auto it = cache.find(height);
    if (it == cache.end()) {
        // Searches upwards from the wanted height, with 0.01 of slack for rounding. For 9 it tries
        // 9, 10 and so on, and settles for 36 should the font never get there, so the loop ends
        // with any font.
        int pixel = std::max(1, height);
        while (digitInkHeight(pixel) < height - 0.01 && pixel < 4 * height)
            ++pixel;
        it = cache.insert(height, pixel);
    }
    return *it;
}

} // namespace

int TrayIcon::digitHeight(int side) { return std::max(1, int(std::lround(side * kDigitShare))); }

// Never thinner than a pixel: 16 gives 0.73 and so 1, 22 gives 1, 64 gives 2.9 and so 3.
qreal TrayIcon::ringWidth(int side) { return std::max<qreal>(1, std::round(side * kRingShare)); }

QRectF TrayIcon::markRect(int side, bool badged)
{
    const qreal s = side;
    // Alone: where the brand tile has it.
    if (!badged)
        return brandMarkFit(QRectF(s * 0.19, s * 0.19, s * 0.62, s * 0.62));
    // Beside a badge the figure moves up and to the left, so that its head
    // and raised arm stay clear of the count, still clear of the tile's
    // edges.
    return brandMarkFit(QRectF(s * 0.11, s * 0.08, s * 0.62, s * 0.62));
}

TrayIcon::Badge TrayIcon::badge(int side, qint64 count)
{
    // An empty text is what marks "no badge": render() then returns the bare tile.
    const QString text = badgeText(count);
    if (text.isEmpty())
        return {};
    const qreal s = side;
    // The pill's height follows from this: at least a pixel above and below the digits, at most
    // the icon. At 22 the digits are 9 and the pill is max(12, 11) = 12.
    const int digits = digitHeight(side);
    // On whole pixels, for edges as sharp as the size allows.
    const qreal h = std::min(s, std::max(std::round(s * kPillShare), digits + 2.0));
    // Side padding in proportion to the pill: 2.4 at a height of 12, which leaves 17.2 of a 22
    // pixel icon for the text.
    const qreal pad = h * 0.2;
    Badge badge;
    badge.text = text;
    badge.pixelSize = pixelSizeForDigits(digits);
    qreal advance = QFontMetricsF(badgeFont(badge.pixelSize)).horizontalAdvance(text);
    // Narrowed to fit the icon's width; where that is not enough, smaller.
    badge.squeeze = std::min<qreal>(1.0, (s - 2 * pad) / advance);
    // The advance is measured again at each smaller size. With 17.2 of room, an advance of 30
    // gives a squeeze of 0.57, below the limit, so the font drops by a pixel.
    while (badge.squeeze < kLeastSqueeze && badge.pixelSize > 1) {
        --badge.pixelSize;
        advance = QFontMetricsF(badgeFont(badge.pixelSize)).horizontalAdvance(text);
        badge.squeeze = std::min<qreal>(1.0, (s - 2 * pad) / advance);
    }
    // Never narrower than it is high, so a single digit sits on a circle: an advance of 6 needs
    // only 11 pixels and still gets 12.
    const qreal w = std::min(s, std::max(h, std::ceil(advance * badge.squeeze + 2 * pad)));
    badge.pill = QRectF(s - w, s - h, w, h);
    return badge;
}

QImage TrayIcon::render(int side, qint64 count)
{
    const Badge b = badge(side, count);
    // A copy of its own, so the cached tile stays without a badge for the next count.
    QImage img = tileImage(side, !b.isEmpty()).copy();
    if (b.isEmpty())
        return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = Palette::inkOnYellow().resolve(kTrayScheme);
    const QRectF pill = b.pill;
    const qreal radius = pill.height() / 2;
    // A dark ring parts the badge from the tile (and from a light panel).
    const qreal ring = ringWidth(side);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The ring is a larger pill that the yellow one then covers, so it has to be drawn first. As
    // the badge touches the right and bottom edges, the ring shows only above it and to its left.
    p.drawRoundedRect(pill.adjusted(-ring, -ring, ring, ring), radius + ring, radius + ring);
    p.setBrush(Palette::brandYellow().resolve(kTrayScheme));
    p.drawRoundedRect(pill, radius, radius);
    const QFont f = badgeFont(b.pixelSize);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(ink);
    // Centre the digits on their ink, not on the line box, on a whole
    // pixel's baseline; narrowed about the pill's centre when they must be.
    const QRectF inkBox = fm.tightBoundingRect(b.text);
    // The ink box is relative to the baseline. With a pill from 10 to 22 and ink from -9 to 0, 16
    // + 4.5 rounds to 21 and the digits span 12 to 21.
    const qreal baseline = std::round(pill.center().y() - inkBox.center().y());
    // The origin moves to the pill's centre before the scaling, so the text narrows towards that
    // centre; the vertical scale of 1 leaves the baseline on its whole pixel.
    p.translate(pill.center().x(), 0);
    p.scale(b.squeeze, 1.0);
    p.drawText(QPointF(-fm.horizontalAdvance(b.text) / 2, baseline), b.text);
    p.end();
    return img;
}

QIcon TrayIcon::icon(qint64 count)
{
    QIcon icon;
    for (int side : sizes())
        icon.addPixmap(QPixmap::fromImage(render(side, count)));
    return icon;
}

} // namespace qbk
