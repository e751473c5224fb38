#pragma once

// Reading the tray icon's count off a picture of it (rendered, or as a tray
// host drew it on the screen).

#include "views/palette.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

namespace qbk::test {

inline double luminance(const QColor &c) { return relativeLuminance({c.redF(), c.greenF(), c.blueF()}); }

// How many rows of `img` hold the digits' dark ink (darker than halfway to
// the badge's yellow) inside the badge `pill`, its ring left out: the
// digits' height in pixels.
inline int badgeDigitRows(const QImage &img, const QRectF &pill)
{
    const double threshold
        = (luminance(Palette::inkOnYellow().resolve()) + luminance(Palette::brandYellow().resolve())) / 2;
    QPainterPath inside;
    const QRectF inner = pill.adjusted(1, 1, -1, -1);
    inside.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    const QRect pixels = pill.toAlignedRect().intersected(img.rect());
    int rows = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        bool dark = false;
        for (int x = pixels.left(); x <= pixels.right() && !dark; ++x)
            dark = inside.contains(QPointF(x + 0.5, y + 0.5)) && luminance(img.pixelColor(x, y)) < threshold;
        rows += dark ? 1 : 0;
    }
    return rows;
}

} // namespace qbk::test
