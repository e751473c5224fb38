/*
 * Plays the login manager on the session bus: one object answers inhibitor requests and session
 * lookups, and its signals go out when a test asks. start() must succeed before clients can find
 * it by name. Each successful Inhibit() leaves a pipe's read end in m_inhibitors, from which
 * isReleased() and heldCount() later tell whether the client still holds the write end.
 * setSession() publishes a second object on the same connection, and both lookups answer with its
 * path.
 */
#include "support/fake_logind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qbk::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

QString nextConnectionName()
{
    // connectToBus() hands back the existing connection when a name is reused, so a number per
    // object keeps two fakes in one process from sharing a unique name.
    static std::atomic<int> n{0};
    return QStringLiteral("fake-logind-%1").arg(++n);
}
} // namespace

FakeLogind::FakeLogind(QObject *parent)
    : QObject(parent), m_connectionName(nextConnectionName()),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{ }

FakeLogind::~FakeLogind()
{
    for (const Inhibitor &i : std::as_const(m_inhibitors))
        if (i.readFd >= 0)
            ::close(i.readFd);
    if (m_connection.isConnected()) {
        if (m_session)
            m_connection.unregisterObject(sessionPath());
        m_connection.unregisterObject(kPath);
        m_connection.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeLogind::start()
{
    if (!m_connection.isConnected())
        return false;
    // The object goes up before the name, so a client that reacts to the name's appearance can
    // call it at once.
    if (!m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots))
        return false;
    return m_connection.registerService(kService);
}

QString FakeLogind::uniqueName() const { return m_connection.baseService(); }

namespace {
void sendManagerSignal(QDBusConnection connection, const QString &name, bool start)
{
    // The bus stamps the sender's unique name on the signal, so one sent by an impostor differs
    // from the real one in its sender alone.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal << start;
    connection.send(signal);
}
} // namespace

void FakeLogind::prepareForShutdown(bool start)
{
    sendManagerSignal(m_connection, QStringLiteral("PrepareForShutdown"), start);
}

void FakeLogind::prepareForShutdownFrom(const QDBusConnection &impostor, bool start)
{
    sendManagerSignal(impostor, QStringLiteral("PrepareForShutdown"), start);
}

void FakeLogind::prepareForSleep(bool start)
{
    sendManagerSignal(m_connection, QStringLiteral("PrepareForSleep"), start);
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                            const QString &mode)
{
    int fds[2];
    // Close-on-exec keeps the ends out of programs the test starts; an inherited write end would
    // hide the client's release.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    m_inhibitors.append({what, who, why, mode, fds[0]});
    // Our own write end must be closed too, or the pipe would not hang up when the client lets go.
    QDBusUnixFileDescriptor handed(fds[1]); // takes a copy
    ::close(fds[1]);
    return handed;
}

void FakeLogind::setSession(const QString &id, const QList<uint> &pids, const QString &state)
{
    m_sessionId = id;
    m_sessionPids = pids;
    // Later calls reuse the exported object and change only the id, processes and state. No signal
    // announces a new state; clients see it when they next read the property.
    if (!m_session) {
        m_session = new FakeLoginSessionObject(this);
        m_connection.registerObject(sessionPath(), m_session, QDBusConnection::ExportAllProperties);
    }
    m_session->setState(state);
}

void FakeLogind::setSessionState(const QString &state)
{
    if (m_session)
        m_session->setState(state);
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint pid)
{
    // Counted before the outcome is known, so unanswered and failed lookups count as well.
    ++m_sessionLookups;
    if (m_silent) {
        setDelayedReply(true); // and never answer
        return {};
    }
    if (!m_session || !m_sessionPids.contains(pid)) {
        // The error reply takes the place of the return value, so the empty path below is not
        // sent.
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
        return {};
    }
    return QDBusObjectPath(sessionPath());
}

QDBusObjectPath FakeLogind::GetSession(const QString &id)
{
    ++m_sessionLookups;
    if (m_silent) {
        setDelayedReply(true);
        return {};
    }
    if (!m_session || id != m_sessionId) {
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no such session"));
        return {};
    }
    return QDBusObjectPath(sessionPath());
}

bool FakeLogind::isReleased(int index) const
{
    if (index < 0 || index >= m_inhibitors.size())
        return false;
    // A zero timeout makes this a check without waiting. poll() reports POLLHUP without being
    // asked, once no write end is open.
    pollfd p{m_inhibitors.at(index).readFd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

int FakeLogind::heldCount() const
{
    int n = 0;
    for (int i = 0; i < m_inhibitors.size(); ++i)
        n += isReleased(i) ? 0 : 1;
    return n;
}

} // namespace qbk::test
