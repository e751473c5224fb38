#include "shell/panel_placement.h"

#include <algorithm>

namespace qbk {

namespace {
// Trays draw their icons at 16 to 32 pixels: without a geometry the click
// was somewhere on an icon of about this size.
constexpr int kAssumedIconSide = 32;

// `length` along [lo, hi), centred on `centre`, kept inside; a length
// larger than the span keeps its start at the span's start.
int centredInto(int centre, int length, int lo, int hi)
{
    return std::max(lo, std::min(centre - length / 2, hi - length));
}
} // namespace

bool usableIconGeometry(const QRect &iconGeometry, const QRect &screen)
{
    return iconGeometry.isValid() && !iconGeometry.isEmpty() && screen.intersects(iconGeometry);
}

QRect panelAnchor(const QRect &iconGeometry, const QPoint &pointer, const QRect &available)
{
    // An icon in a bar beside the free area is still next to it.
    if (usableIconGeometry(iconGeometry, available.adjusted(-64, -64, 64, 64)))
        return iconGeometry;
    return {pointer - QPoint(kAssumedIconSide / 2, kAssumedIconSide / 2), QSize(kAssumedIconSide, kAssumedIconSide)};
}

TrayEdge trayEdge(const QRect &anchor, const QRect &available)
{
    // An icon in the strip a bar keeps for itself is beside the free area:
    // that says which edge.
    const QPoint c = anchor.center();
    if (c.y() < available.top())
        return TrayEdge::top;
    if (c.y() > available.bottom())
        return TrayEdge::bottom;
    if (c.x() < available.left())
        return TrayEdge::left;
    if (c.x() > available.right())
        return TrayEdge::right;
    // Otherwise the nearest edge, the panel opening away from it.
    const int top = c.y() - available.top();
    const int bottom = available.bottom() - c.y();
    const int left = c.x() - available.left();
    const int right = available.right() - c.x();
    const int vertical = std::min(top, bottom);
    const int horizontal = std::min(left, right);
    const int corner = 2 * std::max(anchor.width(), anchor.height()) + 32;
    bool sideways = horizontal < vertical;
    if (vertical <= corner && horizontal <= corner) {
        // In a corner the bar may run along either edge: it runs along the
        // one the icon keeps clearly closer to; where it is as close to
        // both, the icon's shape tells, for a tray gives its icons the
        // bar's thickness across it: wider than tall, a bar along the left
        // or right edge; else along the top or bottom, where most trays are.
        const int margin = std::max(anchor.width(), anchor.height()) / 2;
        const int toVertical = std::min(anchor.top() - available.top(), available.bottom() - anchor.bottom());
        const int toHorizontal = std::min(anchor.left() - available.left(), available.right() - anchor.right());
        if (toHorizontal + margin < toVertical)
            sideways = true;
        else if (toVertical + margin < toHorizontal)
            sideways = false;
        else
            sideways = anchor.width() > anchor.height();
    }
    if (sideways)
        return left <= right ? TrayEdge::left : TrayEdge::right;
    return top <= bottom ? TrayEdge::top : TrayEdge::bottom;
}

QRect panelGeometry(const QRect &iconGeometry, const QPoint &pointer, const QSize &wanted, const QRect &available)
{
    const QRect anchor = panelAnchor(iconGeometry, pointer, available);
    const int areaRight = available.left() + available.width(); // one past
    const int areaBottom = available.top() + available.height(); // one past
    const int anchorRight = anchor.left() + anchor.width();
    const int anchorBottom = anchor.top() + anchor.height();
    switch (trayEdge(anchor, available)) {
    case TrayEdge::top: {
        const int y = std::max(anchorBottom + kPanelGap, available.top());
        const int h = std::max(0, std::min(wanted.height(), areaBottom - y));
        const int w = std::min(wanted.width(), available.width());
        return {centredInto(anchor.center().x(), w, available.left(), areaRight), y, w, h};
    }
    case TrayEdge::bottom: {
        const int end = std::min(anchor.top() - kPanelGap, areaBottom);
        const int h = std::max(0, std::min(wanted.height(), end - available.top()));
        const int w = std::min(wanted.width(), available.width());
        return {centredInto(anchor.center().x(), w, available.left(), areaRight), end - h, w, h};
    }
    case TrayEdge::left: {
        const int x = std::max(anchorRight + kPanelGap, available.left());
        const int w = std::max(0, std::min(wanted.width(), areaRight - x));
        const int h = std::min(wanted.height(), available.height());
        return {x, centredInto(anchor.center().y(), h, available.top(), areaBottom), w, h};
    }
    case TrayEdge::right: {
        const int end = std::min(anchor.left() - kPanelGap, areaRight);
        const int w = std::max(0, std::min(wanted.width(), end - available.left()));
        const int h = std::min(wanted.height(), available.height());
        return {end - w, centredInto(anchor.center().y(), h, available.top(), areaBottom), w, h};
    }
    }
    return {};
}

} // namespace qbk
