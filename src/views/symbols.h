#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace qbk {

// The interface's symbols: small single-colour drawings shipped as
// resources (":/icons/<name>.svg", black on transparent) and tinted when
// they are painted. Names follow the symbol names the screens use ("tray",
// "plus", "power", "checkmark", "gearshape", "chevron.up.chevron.down" ...).
struct Symbols {
    Symbols() = delete;

    static bool exists(const QString &name);
    static QStringList names();

    // The symbol rendered into a square of `side` device-independent pixels,
    // tinted with `color`, at the given device pixel ratio. An unknown name
    // gives a null image.
    static QImage image(const QString &name, qreal side, const QColor &color, qreal dpr = 1.0);
    // Paints the symbol into `rect` (centred, square) in `color`.
    static void paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color);
    // A QIcon tinted with `color` at the usual sizes.
    static QIcon icon(const QString &name, const QColor &color);

    // The side of a symbol drawn beside text of the given pixel size.
    static qreal sideForFontSize(qreal pixelSize) { return pixelSize * 1.15; }
};

} // namespace qbk
