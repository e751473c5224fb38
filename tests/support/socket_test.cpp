#include "support/socket_test.h"

#include <QtTest/QtTest>

namespace qbk::test {

void SocketTest::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_peer = std::make_unique<OfficePeer>();
    QVERIFY(m_peer->isListening());
    m_socket = new PeerSocket(m_peer.get(), m_clock.get());
    // The socket tests count every frame and time the watchdog from the
    // last one: the socket stays silent until a test sends.
    m_socket->setSnapshotOnOpen(false);
}

void SocketTest::cleanup()
{
    m_probe.reset();
    m_peer.reset();
    m_clock.reset();
}

} // namespace qbk::test
