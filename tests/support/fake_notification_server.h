#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qbk::test {

class FakeNotificationAdaptor;

// A desktop notification service for tests: owns
// org.freedesktop.Notifications on the (private) session bus through a
// connection of its own, answers Notify, CloseNotification, GetCapabilities
// and GetServerInformation, records every call, and emits ActionInvoked and
// NotificationClosed on request, from its own connection or from a second,
// impostor connection that does not own the name.
class FakeNotificationServer : public QObject {
    Q_OBJECT
public:
    struct NotifyCall {
        quint32 id = 0; // the number handed out
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions; // identifier, title, identifier, title, ...
        QVariantMap hints; // nested dictionaries already demarshalled
        qint32 expireTimeout = 0;
    };

    explicit FakeNotificationServer(QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // Connects and takes the bus name. False when another peer owns it.
    bool start(const QStringList &capabilities
               = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")});
    // Gives the name up and disconnects.
    void stop();
    bool isRunning() const { return m_running; }
    QString uniqueName() const;

    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // Refuse Notify calls with an error.
    void setFailNotify(bool fail) { m_failNotify = fail; }

    QList<NotifyCall> notifyCalls() const { return m_notifyCalls; }
    QList<quint32> closeCalls() const { return m_closeCalls; }
    int capabilityQueries() const { return m_capabilityQueries; }
    // The notifications shown now, by number.
    QMap<quint32, NotifyCall> shown() const { return m_shown; }
    // The last Notify call whose hint "x-quillbrook-identifier" is `identifier`.
    std::optional<NotifyCall> lastCallFor(const QString &identifier) const;
    void clearRecords();

    // As if the user pressed a button (action key) of notification `id`.
    void invokeAction(quint32 id, const QString &actionKey);
    // As if the user dismissed it (reason 2) or it expired (1).
    void closeByUser(quint32 id, quint32 reason = 2);
    // The same signals, sent by a peer that does not own the name.
    void impostorInvokeAction(quint32 id, const QString &actionKey);
    void impostorClose(quint32 id, quint32 reason = 2);
    QString impostorUniqueName() const;

Q_SIGNALS:
    void notifyReceived(const qbk::test::FakeNotificationServer::NotifyCall &call);
    void closeReceived(quint32 id);

private:
    friend class FakeNotificationAdaptor;
    quint32 handleNotify(NotifyCall call, bool *fail);
    void handleClose(quint32 id);
    void emitSignal(const QDBusConnection &connection, const QString &name, const QVariantList &args);
    QDBusConnection impostor();

    QString m_connectionName;
    QString m_impostorName;
    bool m_running = false;
    bool m_impostorConnected = false;
    bool m_failNotify = false;
    QStringList m_capabilities;
    int m_capabilityQueries = 0;
    quint32 m_nextId = 1;
    QList<NotifyCall> m_notifyCalls;
    QList<quint32> m_closeCalls;
    QMap<quint32, NotifyCall> m_shown;
    FakeNotificationAdaptor *m_adaptor = nullptr;
};

} // namespace qbk::test
