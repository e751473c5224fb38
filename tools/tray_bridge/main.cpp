// quillbrook-tray-bridge: lets a client on a private session bus (the demo
// runs the client in one, with a keyring of its own) show its tray icon on
// the desktop's StatusNotifier host, which lives on the desktop's bus.
//
//   QBK_DESKTOP_BUS=<desktop bus address> quillbrook-tray-bridge
//
// On the private bus (DBUS_SESSION_BUS_ADDRESS) it stands in for the
// StatusNotifierWatcher. An item registered with it is registered with the
// desktop's watcher under a name of the bridge's own; the host's calls to
// that name (the item, its menu, their properties) go on to the client and
// their answers come back; the client's signals on the item and menu
// interfaces go out again on the desktop's bus. Without a watcher on the
// desktop's bus it ends at once: there is nothing to bridge to.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>

#include <cstdio>
#include <memory>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// On the desktop's bus: every call to the bridge's item name goes to the
// client on the private bus, and its answer (or error) comes back.
class Forwarder : public QDBusVirtualObject {
public:
    Forwarder(QDBusConnection desktop, QDBusConnection client, QString owner)
        : m_desktop(std::move(desktop)), m_client(std::move(client)), m_owner(std::move(owner))
    { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        QDBusMessage call
            = QDBusMessage::createMethodCall(m_owner, message.path(), message.interface(), message.member());
        call.setArguments(message.arguments());
        auto *watcher = new QDBusPendingCallWatcher(m_client.asyncCall(call, 10000), this);
        QDBusConnection desktop = m_desktop;
        const QDBusMessage question = message;
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, this, [desktop, question](QDBusPendingCallWatcher *w) {
                const QDBusMessage answer = w->reply();
                QDBusConnection(desktop).send(answer.type() == QDBusMessage::ErrorMessage
                                                  ? question.createErrorReply(answer.errorName(), answer.errorMessage())
                                                  : question.createReply(answer.arguments()));
                w->deleteLater();
            });
        return true;
    }

private:
    QDBusConnection m_desktop;
    QDBusConnection m_client;
    QString m_owner;
};

// On the private bus: the StatusNotifierWatcher as the client sees it.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    Watcher(QDBusConnection desktop, QDBusConnection client)
        : m_desktop(std::move(desktop)), m_client(std::move(client))
    { }

    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const
    {
        QDBusInterface watcher(kWatcherService, kWatcherPath, kWatcherService, m_desktop);
        return watcher.property("IsStatusNotifierHostRegistered").toBool();
    }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // The item is named by its service (at the usual path) or by its
        // path (on the caller's own connection).
        const QString owner = service.startsWith(QLatin1Char('/'))
            ? message.service()
            : m_client.interface()->serviceOwner(service).value();
        if (owner.isEmpty())
            return;
        const QString name
            = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
        // One client (the demo's): its calls go to the one owner.
        if (m_count == 1) {
            m_forwarder = std::make_unique<Forwarder>(m_desktop, m_client, owner);
            m_desktop.registerVirtualObject(QStringLiteral("/"), m_forwarder.get(), QDBusConnection::SubPath);
        }
        m_desktop.registerService(name);
        // The client's news of its icon, tooltip and menu, on the desktop.
        for (const QString &interface : {kItemInterface, kMenuInterface})
            m_client.connect(owner, QString(), interface, QString(), this, SLOT(relay(QDBusMessage)));
        QDBusMessage registration = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                                   QStringLiteral("RegisterStatusNotifierItem"));
        registration << name;
        m_desktop.call(registration, QDBus::NoBlock);
        m_items.append(service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

    void relay(const QDBusMessage &signal)
    {
        QDBusMessage copy = QDBusMessage::createSignal(signal.path(), signal.interface(), signal.member());
        copy.setArguments(signal.arguments());
        m_desktop.send(copy);
    }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_desktop;
    QDBusConnection m_client;
    QStringList m_items;
    int m_count = 0;
    std::unique_ptr<Forwarder> m_forwarder;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString address = qEnvironmentVariable("QBK_DESKTOP_BUS");
    if (address.isEmpty()) {
        std::fprintf(stderr, "quillbrook-tray-bridge: QBK_DESKTOP_BUS names no bus\n");
        return 2;
    }
    QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
    QDBusConnection client = QDBusConnection::sessionBus();
    if (!desktop.isConnected() || !client.isConnected()) {
        std::fprintf(stderr, "quillbrook-tray-bridge: a bus cannot be reached\n");
        return 1;
    }
    if (!desktop.interface()->isServiceRegistered(kWatcherService).value())
        return 0; // the desktop has no StatusNotifier host
    Watcher watcher(desktop, client);
    if (!client.registerObject(kWatcherPath, &watcher,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                   | QDBusConnection::ExportAllProperties)
        || !client.registerService(kWatcherService)) {
        std::fprintf(stderr, "quillbrook-tray-bridge: the private bus has a watcher already\n");
        return 1;
    }
    // Gone with the desktop's watcher.
    QDBusServiceWatcher gone(kWatcherService, desktop, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &app, &QCoreApplication::quit);
    return app.exec();
}

#include "main.moc"
