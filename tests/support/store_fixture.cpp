#include "support/store_fixture.h"

#include "model/json_decode.h"
#include "server/app_check.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace qbk::test {

StoreFixture::StoreFixture()
{
    ServerTrust::setCaCertificates(peer.caCertificates());
    Clock::setShared(&clock);
    UserDefaults::setShared(&defaults);
    auto memoryCenter = std::make_unique<MemoryNotificationCenter>();
    center = memoryCenter.get();
    notifications = std::make_unique<NotificationService>(std::move(memoryCenter));
    socket.setAnswerPings(true);
    // The store tests take the office by REST and hear on the socket only
    // what a test sends there: with the service's own snapshot on every new
    // socket as well, each step after the first snapshot would race a second
    // one. A test about that push turns it back on.
    socket.setSnapshotOnOpen(false);
}

StoreFixture::~StoreFixture()
{
    store.reset();
    // Clients the store released go on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    notifications.reset();
    UserDefaults::setShared(nullptr);
    Clock::setShared(nullptr);
    ServerTrust::setCaCertificates({});
}

AppStoreCollaborators StoreFixture::collaborators()
{
    AppStoreCollaborators c;
    c.clock = &clock;
    c.defaults = &defaults;
    c.tokenStore = &tokens;
    c.notifications = notifications.get();
    c.services = fakes.services();
    c.defaultServerURL = peer.baseUrl();
    c.computerName = [] { return QStringLiteral("Front Desk"); };
    return c;
}

AppStore &StoreFixture::makeStore()
{
    Q_ASSERT(!store);
    store = std::make_unique<AppStore>(collaborators());
    return *store;
}

void StoreFixture::storePairing(DeviceRole role, const QByteArray &token)
{
    tokens.stored = QString::fromUtf8(token);
    defaults.setValue(QStringLiteral("serverURL"), peer.baseUrl().toString());
    defaults.setValue(QStringLiteral("deviceRole"), rawValue(role));
}

bool StoreFixture::waitForSnapshot()
{
    return QTest::qWaitFor([this] { return store && store->hasAuthenticatedSnapshot(); }, 10000);
}

bool StoreFixture::waitForConnected()
{
    return QTest::qWaitFor([this] { return store && store->connectionState() == ConnectionState::connected; }, 10000);
}

bool StoreFixture::waitForUpgraded()
{
    return QTest::qWaitFor([this] { return socket.openCount() >= 1; }, 10000);
}

void StoreFixture::broadcast(const QString &type, const QJsonValue &data)
{
    socket.sendText(PeerSocket::officeEventMessage(type, data));
}

void StoreFixture::relayOfficeEvents() { socket.relayOfficeEvents(); }

QList<PeerHttpRequest> StoreFixture::requestsFor(const QByteArray &method, const QByteArray &endpoint) const
{
    const QByteArray path = peer.baseUrl().path().toUtf8() + "/api/v1/" + endpoint;
    QList<PeerHttpRequest> out;
    for (const PeerHttpRequest &r : peer.requests())
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

int StoreFixture::requestCount(const QByteArray &method, const QByteArray &endpoint) const
{
    return int(requestsFor(method, endpoint).size());
}

void StoreFixture::settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

void StoreFixture::destroyStoreAtQuit()
{
    store.reset();
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
}

Signal StoreFixture::signal(const QJsonObject &json)
{
    DecodingError error;
    std::optional<Signal> s = decodeJson<Signal>(QJsonDocument(json).toJson(), &error);
    // Also in release builds: a fixture record that does not decode is a
    // broken test, not something to read past.
    if (!s)
        qFatal("fixture JSON does not decode: %s", qPrintable(error.description()));
    return *s;
}

StateSnapshot StoreFixture::snapshot(const QJsonObject &json)
{
    DecodingError error;
    std::optional<StateSnapshot> s = decodeJson<StateSnapshot>(QJsonDocument(json).toJson(), &error);
    // Also in release builds: a fixture record that does not decode is a
    // broken test, not something to read past.
    if (!s)
        qFatal("fixture JSON does not decode: %s", qPrintable(error.description()));
    return *s;
}

} // namespace qbk::test
