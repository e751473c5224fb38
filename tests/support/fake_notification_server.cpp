/*
 * Serves desktop notifications to the client under test and lets the test act as the user. Bus
 * calls arrive at a FakeNotificationAdaptor, which start() creates and stop() deletes; it turns
 * them into NotifyCall records and passes them to handleNotify() and handleClose(). Those keep two
 * views: the call records, which last until clearRecords(), and m_shown, which follows what is on
 * screen and empties on stop(). Signals go back through emitSignal(), over either the connection
 * that owns the name or the impostor's.
 */
#include "support/fake_notification_server.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <atomic>

namespace qbk::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

std::atomic<int> g_serial{0};

// Dictionaries inside variants arrive as QDBusArgument; unpack them.
QVariant demarshal(const QVariant &value)
{
    // Plain values pass through unchanged. Maps are unpacked recursively, while an argument of
    // another kind, such as a structure or array, stays a QDBusArgument.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() == QDBusArgument::MapType) {
        QVariantMap map;
        arg >> map;
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = demarshal(*it);
        return map;
    }
    return value;
}

} // namespace

// The object the fake exports at /org/freedesktop/Notifications.
class FakeNotificationAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Has no QObject parent, so the server must delete it, after taking it off the bus.
    FakeNotificationAdaptor(FakeNotificationServer *server) : m_server(server) { }

public Q_SLOTS:
    // The trailing QDBusMessage is not part of the D-Bus signature: QtDBus fills it with the
    // incoming call, which the error reply below is built from.
    quint32 Notify(const QString &appName, quint32 replacesId, const QString &appIcon, const QString &summary,
                   const QString &body, const QStringList &actions, const QVariantMap &hints, qint32 expireTimeout,
                   const QDBusMessage &message)
    {
        FakeNotificationServer::NotifyCall call;
        call.appName = appName;
        call.replacesId = replacesId;
        call.appIcon = appIcon;
        call.summary = summary;
        call.body = body;
        call.actions = actions;
        for (auto it = hints.cbegin(); it != hints.cend(); ++it)
            call.hints.insert(it.key(), demarshal(it.value()));
        call.expireTimeout = expireTimeout;
        bool fail = false;
        const quint32 id = m_server->handleNotify(call, &fail);
        if (fail) {
            // Marks the call as answered by hand; otherwise QtDBus would also send the returned 0
            // as a normal reply.
            message.setDelayedReply(true);
            QDBusConnection(m_server->m_connectionName)
                .send(message.createErrorReply(QDBusError::Failed, QStringLiteral("refused")));
            return 0;
        }
        return id;
    }

    void CloseNotification(quint32 id) { m_server->handleClose(id); }

    QStringList GetCapabilities()
    {
        ++m_server->m_capabilityQueries;
        return m_server->m_capabilities;
    }

    // QtDBus sends the return value first and then the reference parameters, so the client
    // receives name, vendor, version and specification version in that order.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Quillbrook tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }

private:
    FakeNotificationServer *m_server;
};

FakeNotificationServer::FakeNotificationServer(QObject *parent) : QObject(parent)
{
    // Both names share one serial, so the first server gets the endings 1 and impostor-1, and no
    // two servers in the process share a connection.
    const int serial = ++g_serial;
    m_connectionName = QStringLiteral("qbk-fake-notifications-%1").arg(serial);
    m_impostorName = QStringLiteral("qbk-fake-notifications-impostor-%1").arg(serial);
}

FakeNotificationServer::~FakeNotificationServer()
{
    // stop() leaves the impostor connection open, so it is closed separately, and only if it was
    // ever used.
    stop();
    if (m_impostorConnected)
        QDBusConnection::disconnectFromBus(m_impostorName);
}

bool FakeNotificationServer::start(const QStringList &capabilities)
{
    // A second start() keeps the running server's capabilities and ignores the new ones;
    // setCapabilities() changes them.
    if (m_running)
        return true;
    m_capabilities = capabilities;
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    m_adaptor = new FakeNotificationAdaptor(this);
    if (!connection.registerObject(kPath, m_adaptor, QDBusConnection::ExportAllSlots)) {
        delete m_adaptor;
        m_adaptor = nullptr;
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    // Without queueing, a name that is already taken gives an immediate failure instead of a
    // later, unexpected takeover. Refusing replacement keeps another peer from taking the name
    // during the test.
    const auto reply = connection.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                                               QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Undoes every step so far, so that start() can be tried again from a clean state.
        connection.unregisterObject(kPath);
        delete m_adaptor;
        m_adaptor = nullptr;
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    m_running = true;
    return true;
}

void FakeNotificationServer::stop()
{
    if (!m_running)
        return;
    QDBusConnection connection(m_connectionName);
    // The name goes first, so clients see the service leave before its object does; the adaptor is
    // deleted only once nothing on the bus leads to it.
    connection.interface()->unregisterService(kService);
    connection.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    delete m_adaptor;
    m_adaptor = nullptr;
    m_running = false;
    // The call records and m_nextId survive, so after a restart numbering goes on and old numbers
    // are not handed out again.
    m_shown.clear();
}

QString FakeNotificationServer::uniqueName() const
{
    return m_running ? QDBusConnection(m_connectionName).baseService() : QString();
}

std::optional<FakeNotificationServer::NotifyCall> FakeNotificationServer::lastCallFor(const QString &identifier) const
{
    // Searches from the newest call back, so a replaced notification yields its latest content.
    // Refused calls are found too, with id 0.
    for (auto it = m_notifyCalls.crbegin(); it != m_notifyCalls.crend(); ++it)
        if (it->hints.value(QStringLiteral("x-quillbrook-identifier")).toString() == identifier)
            return *it;
    return std::nullopt;
}

void FakeNotificationServer::clearRecords()
{
    // m_shown stays, so a notification on screen can still be replaced or closed afterwards.
    m_notifyCalls.clear();
    m_closeCalls.clear();
    m_capabilityQueries = 0;
}

quint32 FakeNotificationServer::handleNotify(NotifyCall call, bool *fail)
{
    if (m_failNotify) {
        *fail = true;
        // A refused call is recorded with id 0, but uses up no number, shows nothing and emits no
        // notifyReceived.
        m_notifyCalls.append(call);
        return 0;
    }
    // As the desktop notifications protocol has it: a replaced number that is
    // still shown is kept, any other request gets a fresh one.
    if (call.replacesId != 0 && m_shown.contains(call.replacesId))
        call.id = call.replacesId;
    else
        call.id = m_nextId++;
    // For example, two new requests get 1 and 2. A request replacing 1 keeps 1 while it is shown
    // and overwrites its entry here; once 1 is closed, the same request gets 3.
    m_shown.insert(call.id, call);
    m_notifyCalls.append(call);
    // Emitted after both records are updated, so a directly connected slot finds the call in them.
    // It runs before the client has received the number.
    Q_EMIT notifyReceived(call);
    return call.id;
}

void FakeNotificationServer::handleClose(quint32 id)
{
    // Each request is recorded, even for an unknown number, but NotificationClosed goes out only
    // if the notification was shown. Reason 3 is the protocol's value for a close by
    // CloseNotification.
    m_closeCalls.append(id);
    if (m_shown.remove(id) > 0)
        emitSignal(QDBusConnection(m_connectionName), QStringLiteral("NotificationClosed"),
                   {QVariant::fromValue(id), QVariant::fromValue(quint32(3))});
    Q_EMIT closeReceived(id);
}

void FakeNotificationServer::emitSignal(const QDBusConnection &connection, const QString &name,
                                        const QVariantList &args)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(args);
    connection.send(signal);
}

void FakeNotificationServer::invokeAction(quint32 id, const QString &actionKey)
{
    // The number is not checked and the notification stays shown; fromValue() keeps it an unsigned
    // 32-bit value, as the signal's signature needs.
    emitSignal(QDBusConnection(m_connectionName), QStringLiteral("ActionInvoked"),
               {QVariant::fromValue(id), actionKey});
}

void FakeNotificationServer::closeByUser(quint32 id, quint32 reason)
{
    // Unlike handleClose(), this sends the signal even when the number is not shown, so a test can
    // report a stale close.
    m_shown.remove(id);
    emitSignal(QDBusConnection(m_connectionName), QStringLiteral("NotificationClosed"),
               {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

QDBusConnection FakeNotificationServer::impostor()
{
    // Opened at first use and kept until destruction, so impostorUniqueName() is empty before the
    // first impostor signal and stays the same afterwards.
    if (!m_impostorConnected) {
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_impostorName);
        m_impostorConnected = true;
    }
    return QDBusConnection(m_impostorName);
}

QString FakeNotificationServer::impostorUniqueName() const
{
    return m_impostorConnected ? QDBusConnection(m_impostorName).baseService() : QString();
}

void FakeNotificationServer::impostorInvokeAction(quint32 id, const QString &actionKey)
{
    emitSignal(impostor(), QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), actionKey});
}

void FakeNotificationServer::impostorClose(quint32 id, quint32 reason)
{
    // m_shown is left alone, since a forged close does not remove the notification.
    emitSignal(impostor(), QStringLiteral("NotificationClosed"),
               {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

} // namespace qbk::test

#include "fake_notification_server.moc"
