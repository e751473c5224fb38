#include "shell/panel_placement.h"

#include <algorithm>

namespace qbk {

namespace {
constexpr int kGap = 4;

int clampInto(int start, int length, int lo, int hi)
{
    // A panel larger than the area keeps its start at the area's start.
    return std::max(lo, std::min(start, hi - length));
}
} // namespace

bool usableIconGeometry(const QRect &iconGeometry, const QRect &screen)
{
    return iconGeometry.isValid() && !iconGeometry.isEmpty() && screen.intersects(iconGeometry);
}

QPoint panelOrigin(const QRect &iconGeometry, const QPoint &pointer, const QSize &panel, const QRect &available)
{
    const bool anchored = usableIconGeometry(iconGeometry, available.adjusted(-64, -64, 64, 64));
    const QPoint anchor = anchored ? iconGeometry.center() : pointer;
    const bool lowerHalf = anchor.y() > available.center().y();
    int x = 0;
    int y = 0;
    if (anchored) {
        x = iconGeometry.center().x() - panel.width() / 2;
        y = lowerHalf ? iconGeometry.top() - kGap - panel.height() : iconGeometry.bottom() + 1 + kGap;
    } else {
        const bool rightHalf = anchor.x() > available.center().x();
        x = rightHalf ? pointer.x() - panel.width() : pointer.x();
        y = lowerHalf ? pointer.y() - panel.height() : pointer.y();
    }
    x = clampInto(x, panel.width(), available.left(), available.right() + 1);
    y = clampInto(y, panel.height(), available.top(), available.bottom() + 1);
    return {x, y};
}

} // namespace qbk
