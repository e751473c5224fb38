/*
 * Remembers which accessibility factories Qt has already been given, so that repeated calls
 * install each one once.
 */
#include "views/accessible_factory.h"

#include <QList>

namespace qbk {

void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed.append(factory);
    QAccessible::installFactory(factory);
}

} // namespace qbk
