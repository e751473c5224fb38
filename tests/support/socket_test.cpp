#include "support/socket_test.h"

#include <QtTest/QtTest>

namespace qbk::test {

void SocketTest::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_peer = std::make_unique<OfficePeer>();
    QVERIFY(m_peer->isListening());
    m_socket = new PeerSocket(m_peer.get(), m_clock.get());
}

void SocketTest::cleanup()
{
    m_probe.reset();
    m_peer.reset();
    m_clock.reset();
}

} // namespace qbk::test
