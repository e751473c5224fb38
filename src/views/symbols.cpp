/*
 * Turns SVG resources into tinted images through two caches: parsed renderers by name, and
 * finished images by name, pixel size, colour and pixel ratio. paint() and icon() both go through
 * image(), which takes its renderer from the first cache. The caches are static and unlocked, so
 * calls must stay on one thread.
 */
#include "views/symbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace qbk {

namespace {
QString pathFor(const QString &name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

// One renderer per symbol, parsed once. Main thread only, like all painting.
QSvgRenderer *renderer(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return it->get();
    // Stays null for a missing or unreadable file, and the null is cached too, so a wrong name
    // costs one lookup. Entries are not removed, so the raw pointers handed out stay valid.
    std::shared_ptr<QSvgRenderer> r;
    if (QFile::exists(pathFor(name))) {
        r = std::make_shared<QSvgRenderer>(pathFor(name));
        if (!r->isValid())
            r.reset();
    }
    cache.insert(name, r);
    return r.get();
}

// A symbol as drawn: its name, size in pixels and colour.
struct DrawnSymbol {
    QString name;
    int px;
    QRgba64 color;
    // Part of the key because the image carries its ratio: side 16 at ratio 2 and side 32 at ratio
    // 1 are both 32 pixels but draw at different sizes.
    qreal dpr;
    bool operator==(const DrawnSymbol &) const = default;
};

size_t qHash(const DrawnSymbol &key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.px, quint64(key.color), key.dpr);
}
} // namespace

bool Symbols::exists(const QString &name) { return renderer(name) != nullptr; }

QStringList Symbols::names()
{
    QStringList out;
    const auto files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &f : files)
        out.append(f.chopped(4));
    return out;
}

QImage Symbols::image(const QString &name, qreal side, const QColor &color, qreal dpr)
{
    QSvgRenderer *r = renderer(name);
    // Rounds up to whole pixels: 9.2 at ratio 1.5 is 13.8, so 14. A side of 0 still gives 1.
    const int px = std::max(1, int(std::ceil(side * dpr)));
    if (!r)
        return {};
    // Drawn once for each size and colour: a screen paints the same few
    // symbols again and again. Bounded: a caller asking ever new sizes only
    // draws again.
    static QHash<DrawnSymbol, QImage> drawn;
    const DrawnSymbol key{name, px, color.rgba64(), dpr};
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    // Images already returned survive this, as QImage shares its data by reference count.
    if (drawn.size() >= 128)
        drawn.clear();
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, px, px));
        // Keep the drawing's coverage, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), color);
    }
    // Set after drawing, so the painter above works in plain pixels.
    img.setDevicePixelRatio(dpr);
    drawn.insert(key, img);
    return img;
}

void Symbols::paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    // The shorter side keeps the symbol square; an empty rectangle draws nothing.
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(name, side, color, dpr);
    if (img.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, img);
    painter.restore();
}

QIcon Symbols::icon(const QString &name, const QColor &color)
{
    QIcon icon;
    for (int side : {12, 16, 20, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(image(name, side, color)));
    return icon;
}

} // namespace qbk
