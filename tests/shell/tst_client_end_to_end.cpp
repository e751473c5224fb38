// The client as the quillbrook executable builds it (ShellApplication, the
// one function main() calls), on a real X display (Xvfb) with a private
// session bus, a Secret Service and a fake notification service, against the
// loopback office service serving the demo office: from the pairing screen
// to a signal answered with "On my way" and done. A picture of each step is
// kept in the build folder (tests/end-to-end).
#include "demo_client.h"
#include "support/fake_notification_server.h"
#include "support/test_env.h"

#include "platform/testing/manual_clock.h"
#include "server/api_client.h"
#include "server/device_token_keychain.h"
#include "server/http_exchange.h"
#include "server/spki_pin.h"
#include "shell/shell_application.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "shell/window_queue_pane.h"
#include "shell/window_sidebar.h"
#include "store/app_store.h"
#include "support/app_store_test_access.h"
#include "views/pairing_view.h"
#include "views/plain_buttons.h"
#include "views/provider_mode_view.h"
#include "views/queue_row.h"
#include "views/queue_sections.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 15000;

} // namespace

class TstClientEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fromPairingToAnsweredSignal();

private:
    QWidget *window() const { return MainWindowPresenter::shared().window(); }
    template <typename T>
    T *shown() const
    {
        if (!window())
            return nullptr;
        for (T *widget : window()->findChildren<T *>())
            if (widget->isVisibleTo(window()))
                return widget;
        return nullptr;
    }
    void picture(const QString &step);
    QList<PeerHttpRequest> requests(const QByteArray &method, const QByteArray &endpointStart) const;
    // The signal's row in the main window's queue pane, and in the panel.
    QueueRow *rowFor(const QString &signalId) const;
    QueueRow *panelRowFor(const QString &signalId) const;
    PlainButton *button(QueueRow *row, QueueRowAction action) const;

    DemoClient m_client;
    FakeNotificationServer m_notifications;
    QDir m_pictures;
    int m_step = 0;
};

void TstClientEndToEnd::initTestCase()
{
    // Loudly, not a skip: CI gives this test a desktop of its own
    // (tests/support/with-desktop-session.sh).
    QVERIFY2(
        QGuiApplication::platformName() == QLatin1String("xcb"),
        qPrintable(
            QStringLiteral("needs the xcb platform on an X display, got \"%1\"").arg(QGuiApplication::platformName())));
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "needs a private session bus");
    QVERIFY(m_notifications.start());

    const QDir scratch(scratchDir(QStringLiteral("client-end-to-end")));
    m_pictures = QDir(QStringLiteral(QBK_END_TO_END_PICTURES));
    m_pictures.removeRecursively();
    QVERIFY(QDir().mkpath(m_pictures.path()));

    m_client.start(scratch);
    if (QTest::currentTestFailed())
        return;
}

void TstClientEndToEnd::cleanupTestCase() { m_client.stop(); }

void TstClientEndToEnd::picture(const QString &step)
{
    const QString stem = QStringLiteral("%1-%2").arg(++m_step, 2, 10, QLatin1Char('0')).arg(step);
    QVERIFY(window()->grab().save(m_pictures.filePath(stem + QStringLiteral("-window.png"))));
    QVERIFY(m_client.shell->tray()->panel()->grab().save(m_pictures.filePath(stem + QStringLiteral("-panel.png"))));
}

QList<PeerHttpRequest> TstClientEndToEnd::requests(const QByteArray &method, const QByteArray &endpointStart) const
{
    return m_client.requests(method, endpointStart);
}

QueueRow *TstClientEndToEnd::rowFor(const QString &signalId) const
{
    WindowQueuePane *pane = shown<WindowQueuePane>();
    return pane && pane->queueSection() ? pane->queueSection()->rowFor(signalId) : nullptr;
}

QueueRow *TstClientEndToEnd::panelRowFor(const QString &signalId) const
{
    auto *view = m_client.shell->tray()->panel()->findChild<ProviderModeView *>();
    return view ? view->queueSection()->rowFor(signalId) : nullptr;
}

PlainButton *TstClientEndToEnd::button(QueueRow *row, QueueRowAction action) const
{
    const qsizetype at = row->actions().indexOf(action);
    return at < 0 ? nullptr : row->buttons().value(at);
}

void TstClientEndToEnd::fromPairingToAnsweredSignal()
{
    AppStore *store = m_client.shell->store();

    // Unpaired, and without a tray on a bare X server: the main window
    // shows the pairing screen.
    QVERIFY(waitFor([this] { return window() && window()->isVisible(); }));
    QVERIFY(QTest::qWaitForWindowExposed(window(), kWaitMs));
    QVERIFY(!m_client.shell->tray()->trayShown());
    QVERIFY(!store->isPaired());
    QVERIFY(waitFor([this] { return shown<PairingView>() != nullptr; }));
    PairingView *pairing = shown<PairingView>();
    // The keyring holds no token: the store asks for a setup QR code.
    QVERIFY(waitFor([this] { return !requests("POST", "pair/request").isEmpty(); }));
    picture(QStringLiteral("pairing"));

    // Pair by code through the widgets.
    QTest::mouseClick(pairing->manualEntryButton(), Qt::LeftButton);
    QVERIFY(pairing->manualMode());
    QVERIFY(waitFor([&] { return pairing->codeField()->isVisible(); }));
    QTest::keyClicks(pairing->codeField(), QStringLiteral("abcd1234"));
    QCOMPARE(pairing->codeField()->text(), QStringLiteral("ABCD-1234"));
    QVERIFY(pairing->pairButton()->isEnabled());
    picture(QStringLiteral("code-typed"));
    QTest::mouseClick(pairing->pairButton(), Qt::LeftButton);
    QVERIFY(waitFor([store] { return store->isPaired(); }));
    QCOMPARE(requests("POST", "pair/redeem").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(requests("POST", "pair/redeem").first().body).object().value("code").toString(),
             QStringLiteral("ABCD-1234"));

    // The member computer's view over the demo office, with its live socket:
    // the window's sidebar and queue pane, the panel's member view.
    QVERIFY(waitFor([store] { return store->hasAuthenticatedSnapshot(); }));
    QVERIFY(waitFor([this] { return shown<WindowSidebar>() && shown<WindowQueuePane>(); }));
    QCOMPARE(shown<WindowSidebar>()->stationTitle(), QStringLiteral("Dr. Reyes's computer"));
    QVERIFY(m_client.shell->tray()->panel()->findChild<ProviderModeView *>());
    QCOMPARE(m_client.shell->tray()->panel()->findChild<ProviderModeView *>()->cardName(),
             QStringLiteral("Dr. Ada Reyes"));
    QVERIFY(waitFor([this] { return m_client.socket->openCount() >= 1; }));
    QCOMPARE(store->badgeCount(), 0);
    picture(QStringLiteral("paired"));

    // The pairing is kept where the executable keeps it: the token is in the
    // Secret Service (read after the store's own write, which runs first).
    DeviceTokenKeychain keychain;
    std::optional<TokenRead> stored;
    QCoro::Task<> reading = [](DeviceTokenKeychain *keychain, std::optional<TokenRead> *out) -> QCoro::Task<> {
        QCoro::Task<TokenRead> read = keychain->load();
        *out = co_await std::move(read);
    }(&keychain, &stored);
    QVERIFY(waitFor([&] { return stored.has_value(); }));
    QCOMPARE(stored->status, TokenRead::Status::found);
    QCOMPARE(stored->token.toUtf8(), OfficePeer::defaultToken());

    // A signal sent by the service reaches the queue, the tray count and the
    // desktop notifications.
    DemoConsole console(m_client.peer.get());
    const QString id = console.sendSignal(2, QStringLiteral("seated"), QStringLiteral("ada"));
    QVERIFY(!id.isEmpty());
    QVERIFY(waitFor([&] { return rowFor(id) != nullptr; }));
    QCOMPARE(rowFor(id)->roomText(), QStringLiteral("Room 2"));
    QCOMPARE(store->connectionState(), ConnectionState::connected);
    QVERIFY(waitFor([&] { return panelRowFor(id) != nullptr; }));
    QCOMPARE(store->badgeCount(), 1);
    QVERIFY2(m_client.shell->tray()->icon()->toolTip().contains(QLatin1Char('1')),
             qPrintable(m_client.shell->tray()->icon()->toolTip()));
    QVERIFY(waitFor([this] { return !m_notifications.notifyCalls().isEmpty(); }));
    const FakeNotificationServer::NotifyCall posted = m_notifications.notifyCalls().last();
    QVERIFY2(posted.summary.contains(QStringLiteral("Room 2")), qPrintable(posted.summary));
    QVERIFY(posted.actions.size() >= 4); // two actions: identifier and title each
    picture(QStringLiteral("signal-arrived"));

    // "On my way" reaches the service, and the row follows its answer.
    PlainButton *onMyWay = button(rowFor(id), QueueRowAction::acknowledge);
    QVERIFY(onMyWay);
    QTest::mouseClick(onMyWay, Qt::LeftButton);
    QVERIFY(waitFor([&] { return requests("PATCH", "signals/").size() == 1; }));
    QCOMPARE(QJsonDocument::fromJson(requests("PATCH", "signals/").first().body).object().value("action").toString(),
             QStringLiteral("acknowledge"));
    QVERIFY(waitFor([&] { return rowFor(id) && rowFor(id)->fields().signal.status == QLatin1String("acknowledged"); }));
    picture(QStringLiteral("on-my-way"));

    // Done ends it: the service clears it and the queue and count empty.
    PlainButton *done = button(rowFor(id), QueueRowAction::done);
    QVERIFY(done);
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(waitFor([&] { return requests("PATCH", "signals/").size() == 2; }));
    QCOMPARE(QJsonDocument::fromJson(requests("PATCH", "signals/").last().body).object().value("action").toString(),
             QStringLiteral("done"));
    QVERIFY(waitFor([&] { return rowFor(id) == nullptr && panelRowFor(id) == nullptr; }));
    QCOMPARE(store->badgeCount(), 0);
    QCOMPARE(m_client.peer->snapshot().value("signals").toArray().first().toObject().value("status").toString(),
             QStringLiteral("done"));
    picture(QStringLiteral("done"));
    QVERIFY2(m_client.peer->violations().isEmpty(), qPrintable(m_client.peer->violations().join(QLatin1Char('\n'))));

    // The answers of the service are taken in before the client goes (the
    // socket may bring the change first).
    const std::shared_ptr<APIClient> client = AppStoreTestAccess::apiClient(*store);
    QVERIFY(client);
    QVERIFY(waitFor([&] { return client->findChildren<detail::HttpExchange *>().isEmpty(); }));
}

QTEST_MAIN(TstClientEndToEnd)
#include "tst_client_end_to_end.moc"
