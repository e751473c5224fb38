/*
 * Gives the whole process one shared board, built on first use.
 */
#include "platform/in_process_notifications.h"

namespace qbk {

InProcessNotificationCenter *InProcessNotificationCenter::defaultCenter()
{
    static InProcessNotificationCenter center;
    return &center;
}

} // namespace qbk
