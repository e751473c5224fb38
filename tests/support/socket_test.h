#pragma once

#include "office_peer.h"
#include "peer_socket.h"
#include "platform/testing/manual_clock.h"

#include <QObject>

#include <memory>

namespace qbk::test {

// What the live-state socket tests share: before each test function a manual
// clock and the loopback office service with its socket; after it the client
// probe (made by the test), the service and the clock go, in that order.
// A test class derives from it and does not declare init() or cleanup().
class SocketTest : public QObject {
    Q_OBJECT
protected Q_SLOTS:
    void init();
    void cleanup();

protected:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<OfficePeer> m_peer;
    PeerSocket *m_socket = nullptr; // owned by m_peer
    std::unique_ptr<SocketClientProbe> m_probe;
};

} // namespace qbk::test
