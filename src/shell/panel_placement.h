#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace qbk {

// Where the tray panel goes: centred under (or, in the lower half of the
// screen, over) the tray icon when its geometry is usable, else with a
// corner at the pointer; always kept inside the screen's free area.
QPoint panelOrigin(const QRect &iconGeometry, const QPoint &pointer, const QSize &panel, const QRect &available);

// A tray geometry that says where the icon is: not empty and on a screen.
bool usableIconGeometry(const QRect &iconGeometry, const QRect &screen);

} // namespace qbk
