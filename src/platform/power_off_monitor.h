#pragma once

#include <QObject>

namespace qbk {

// Tells the client that the computer is about to power off, and holds the
// power-off back until the client has said it is done (or the system stops
// waiting). Main thread.
class PowerOffMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The work for the pending power-off is done: let it go on. Harmless when
    // nothing is pending.
    virtual void powerOffHandled() = 0;

Q_SIGNALS:
    void willPowerOff();
    // The computer has woken from sleep: connections may have died unseen.
    void didWake();
};

} // namespace qbk
