/*
 * Decides by a lock file whether this process is the one client, and uses a local socket beside it
 * to carry one short request from a later start to the holder. The lock alone settles the answer;
 * the socket only delivers the request, so its failures never change what claim() returns.
 * Requests arrive through the event loop and leave as raiseRequested().
 */
#include "shell/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace qbk {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
}

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : folder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The user id keeps users who share the temporary folder apart: id 1000 gets quillbrook-1000.
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/quillbrook-%1").arg(getuid());
    return runtime;
}

QString SingleInstance::socketPath() const { return QDir(m_folder).filePath(QStringLiteral("quillbrook.sock")); }

bool SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("quillbrook.lock")));
    // A lock left by a client that died is taken over (QLockFile checks
    // whether its process still runs).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            askRunningToRaise();
            return false;
        }
        // The folder cannot hold a lock: run without the guard rather than
        // not at all.
        return true;
    }
    // Only after the lock is held: a socket file found now is a dead client's and would make
    // listen() fail, while earlier it could be a running client's.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return true;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is
                // dropped with the connection.
                if (peer->bytesAvailable() > 64 || !peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64)
                        peer->abort();
                    return;
                }
                const QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                if (line == kRaise)
                    Q_EMIT raiseRequested();
            });
        }
    });
    return true;
}

bool SingleInstance::askRunningToRaise()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Blocking waits, since no event loop runs yet in a later start; each step takes two seconds
    // at most.
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kRaise);
    const bool ok = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return ok;
}

} // namespace qbk
