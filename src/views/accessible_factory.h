#pragma once

#include <QAccessible>

namespace qbk {

// Installs `factory` for assistive technology the first time it is asked
// for, and never again: the widgets it serves call this as they are made.
void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory);

} // namespace qbk
