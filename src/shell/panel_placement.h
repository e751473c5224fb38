#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace qbk {

// The screen edge a tray sits at, as told by where its icon is.
enum class TrayEdge { top, bottom, left, right };

// Where the tray panel goes. Next to the tray icon when its geometry is
// usable, else next to a small square around the pointer (where the click
// on the icon was): on the side away from the tray's screen edge, a few
// pixels from the icon, centred on it along the edge; never over the icon
// and always inside the screen's free area. The panel takes the size it
// wants, bounded by the room on its side of the icon.
QRect panelGeometry(const QRect &iconGeometry, const QPoint &pointer, const QSize &wanted, const QRect &available);

// The edge of the tray whose icon is at `anchor`: the side of `available`
// the icon lies beyond, else the nearest edge; in a corner the edge the
// icon is clearly closer to, else the one its shape says its bar runs
// along (an icon wider than tall: left or right), else top or bottom.
TrayEdge trayEdge(const QRect &anchor, const QRect &available);

// What the panel is placed next to: the icon when its geometry is usable,
// else a square of the size of a large tray icon centred on the pointer.
QRect panelAnchor(const QRect &iconGeometry, const QPoint &pointer, const QRect &available);

// A tray geometry that says where the icon is: not empty and on a screen.
bool usableIconGeometry(const QRect &iconGeometry, const QRect &screen);

// The gap between the icon and the panel.
inline constexpr int kPanelGap = 4;

} // namespace qbk
