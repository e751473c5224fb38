#pragma once

// Laying out widgets that are not shown. Qt activates a layout on the next
// turn of the event loop, and only while its widget is visible: a hidden
// panel whose rows changed would be grabbed, or measured, with its rows
// where they were. These functions do that work at once.

#include <optional>

class QWidget;

namespace qbk {

// Activates every layout under `root` (itself included), top down, so that
// each widget has the geometry its layout gives it now, shown or not.
void layOutNow(QWidget *root);

// How much taller `root` would have to be for every scroll area in it to
// show its whole content: for each outermost scroll area that shows and
// may grow, what its content needs beyond its viewport (less where it has
// room to spare); none without such a scroll area. Lay out first
// (layOutNow).
std::optional<int> scrollOverflow(const QWidget *root);

} // namespace qbk
