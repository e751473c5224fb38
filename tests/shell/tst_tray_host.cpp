// The tray icon on a real X display with a real XEmbed tray host (trayer),
// clicked with xdotool; and the window that stands in while no tray host is
// there. Runs on a desktop session of its own (with-desktop-session.sh).
#include "shell_services.h"
#include "shell_test_env.h"

#include "shell/panel_placement.h"
#include "shell/root_view.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "support/desktop_daemon.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/pairing_view.h"

#include <QCursor>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <chrono>
#include <memory>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

// Generous: the daemons are other processes on a machine that may be busy.
constexpr int kDesktopTimeoutMs = 20000;

QRect screenGeometry() { return QGuiApplication::primaryScreen()->geometry(); }

// Moves the pointer to `at` and, with a button, clicks there.
bool pointer(const QPoint &at, int button = 0)
{
    // No --sync: it waits for a motion, and there is none when the pointer
    // is already there. The server takes the move before the click anyway.
    QStringList arguments{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    if (button != 0)
        arguments << QStringLiteral("click") << QString::number(button);
    QString output;
    const bool ok = runTool(QStringLiteral("xdotool"), arguments, 10s, &output);
    if (!ok)
        qWarning("xdotool: %s", qPrintable(output));
    return ok;
}

bool click(const QPoint &at, int button) { return pointer(at, button); }

} // namespace

class TestTrayHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutTrayTheWindowStandsIn();
    void iconInTrayOpensPanelNextToIt_data();
    void iconInTrayOpensPanelNextToIt();
    void restartedTrayHostGetsTheIconBack();
    void cleanup();

private:
    std::unique_ptr<DesktopDaemon> m_host;

    // A TrayController over these services; counts the times the main
    // window was asked for.
    struct Env : ShellServices {
        MainWindowPresenter main{[](AppStore *, QWidget *parent) { return new QWidget(parent); }};
        int mainOpened = 0;
        std::unique_ptr<TrayController> tray(AppStore *store)
        {
            TrayController::Options options;
            options.clock = &clock;
            options.openMain = [this, store] {
                ++mainOpened;
                main.show(store);
            };
            return std::make_unique<TrayController>(store, &crash, updates.get(), options);
        }
    };
};

void TestTrayHost::initTestCase()
{
    if (const char *problem = desktopSessionProblem())
        QFAIL(problem);
    useScratchDataHome("tray-host");
    Appearance::shared().setOverride(ColorScheme::light);
    // No tray host yet: the tests start their own.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTrayHost::cleanup()
{
    // The tray host of a test goes with it; the next test starts without.
    if (m_host) {
        m_host->stop();
        m_host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), kDesktopTimeoutMs);
    }
}

void TestTrayHost::iconInTrayOpensPanelNextToIt_data()
{
    QTest::addColumn<QString>("edge");
    QTest::newRow("tray at the top: the panel under the icon") << "top";
    QTest::newRow("tray at the bottom: the panel over the icon") << "bottom";
    // Along a side, at its top end: in the screen's corner.
    QTest::newRow("tray at the left, in the corner: the panel right of the icon") << "left";
    QTest::newRow("tray at the right, in the corner: the panel left of the icon") << "right";
}

void TestTrayHost::iconInTrayOpensPanelNextToIt()
{
    QFETCH(QString, edge);
    m_host = trayerHost(edge);
    DesktopDaemon *host = m_host.get();
    QVERIFY2(host->start(), qPrintable(host->error()));
    QTRY_VERIFY2_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), qPrintable(host->output()), kDesktopTimeoutMs);

    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    std::unique_ptr<TrayController> tray = env.tray(&store);
    QVERIFY(tray->trayShown());
    QVERIFY(tray->icon()->isVisible());

    // Docked: the icon's place on the screen is known, inside the tray.
    // (Until the host has taken it in, the icon is a window of its own at
    // the screen's corner, which is where a tray along a side keeps its
    // icons too: there the docked icon is told by the strip's thickness
    // across it.)
    const bool side = edge == QLatin1String("left") || edge == QLatin1String("right");
    const auto docked = [&] {
        const QRect at = tray->icon()->geometry();
        return trayerArea(edge).contains(at) && (!side || at.width() > at.height());
    };
    QTRY_VERIFY_WITH_TIMEOUT(docked(), kDesktopTimeoutMs);
    const QRect icon = tray->icon()->geometry();
    QVERIFY(usableIconGeometry(icon, screenGeometry()));
    // The window stays away while the tray shows the icon.
    QCoreApplication::processEvents();
    QCOMPARE(env.mainOpened, 0);

    // A click on the icon opens the panel right next to it, away from the
    // tray's edge (under a tray at the top, over one at the bottom, beside
    // one at a side), by the size its content is laid out at; on the
    // screen, never over the icon or the tray's strip.
    QVERIFY(click(icon.center(), 1));
    QTRY_VERIFY_WITH_TIMEOUT(tray->panel()->isVisible(), kDesktopTimeoutMs);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect expected = tray->panel()->placement(icon, icon.center(), available);
    QTRY_COMPARE_WITH_TIMEOUT(tray->panel()->frameGeometry(), expected, kDesktopTimeoutMs);
    const QRect panel = tray->panel()->frameGeometry();
    QCOMPARE(panel.size(), TrayPanel::contentSize(tray->panel()->rootView()));
    if (edge == QLatin1String("top")) {
        QVERIFY(panel.top() > icon.bottom());
        QVERIFY(panel.top() - icon.bottom() <= 8);
    } else if (edge == QLatin1String("bottom")) {
        QVERIFY(panel.bottom() < icon.top());
        QVERIFY(icon.top() - panel.bottom() <= 8);
    } else if (edge == QLatin1String("left")) {
        QVERIFY(panel.left() > icon.right());
        QVERIFY(panel.left() - icon.right() <= 8);
    } else {
        QVERIFY(panel.right() < icon.left());
        QVERIFY(icon.left() - panel.right() <= 8);
    }
    QVERIFY(available.contains(panel));
    QVERIFY(!panel.intersects(icon));
    QVERIFY(!panel.intersects(trayerArea(edge)));
    if (side)
        QVERIFY(panel.top() <= icon.center().y() && icon.center().y() <= panel.bottom());
    else
        QVERIFY(panel.left() <= icon.center().x() && icon.center().x() <= panel.right());
    // The keyboard on the pairing screen's first control, never on Quit.
    auto *pairing = qobject_cast<PairingView *>(tray->panel()->rootView()->modeContent());
    QVERIFY(pairing);
    QCOMPARE(tray->panel()->focusWidget(), pairing->manualEntryButton());

    // A second click puts it away.
    QVERIFY(click(icon.center(), 1));
    QTRY_VERIFY_WITH_TIMEOUT(!tray->panel()->isVisible(), kDesktopTimeoutMs);

    // Some trays only show a menu: the right button opens it.
    QVERIFY(click(icon.center(), 3));
    QTRY_VERIFY_WITH_TIMEOUT(tray->menu()->isVisible(), kDesktopTimeoutMs);
    tray->menu()->hide();
}

void TestTrayHost::withoutTrayTheWindowStandsIn()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    store.setOpenAsWindow(false);
    Env env;
    std::unique_ptr<TrayController> tray = env.tray(&store);
    QSignalSpy shown(tray.get(), &TrayController::trayShownChanged);
    QVERIFY(!tray->trayShown());
    QVERIFY(!tray->icon()->isVisible());

    // The main window shows at start; the stored choice stays as it was.
    QTRY_COMPARE_WITH_TIMEOUT(env.mainOpened, 1, kDesktopTimeoutMs);
    QVERIFY(env.main.window() && env.main.window()->isVisible());
    QVERIFY(!store.openAsWindow());
    SettingsView settings(&store, env.settings(&env.main));
    const QList<QRadioButton *> choices = settings.findChildren<QRadioButton *>();
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices[0]->text(), QStringLiteral("Tray only"));
    QVERIFY(!choices[0]->isEnabled());
    QVERIFY(choices[0]->isChecked());

    // Still no tray at the next look.
    env.clock.advance(5s);
    QVERIFY(!tray->trayShown());

    // A tray host that starts later gets the icon at the next look.
    m_host = trayerHost();
    DesktopDaemon *host = m_host.get();
    QVERIFY2(host->start(), qPrintable(host->error()));
    QTRY_VERIFY2_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), qPrintable(host->output()), kDesktopTimeoutMs);
    QVERIFY(!tray->trayShown());
    env.clock.advance(5s);
    QVERIFY(tray->trayShown());
    QCOMPARE(shown.size(), 1);
    QVERIFY(tray->icon()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(trayerArea().contains(tray->icon()->geometry()), kDesktopTimeoutMs);
    // The window that stood in stays; nothing opened it again.
    QCOMPARE(env.mainOpened, 1);
    // The open settings offer "Tray only" again.
    QVERIFY(choices[0]->isEnabled());
}

void TestTrayHost::restartedTrayHostGetsTheIconBack()
{
    m_host = trayerHost();
    QVERIFY2(m_host->start(), qPrintable(m_host->error()));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kDesktopTimeoutMs);
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    std::unique_ptr<TrayController> tray = env.tray(&store);
    QTRY_VERIFY_WITH_TIMEOUT(trayerArea().contains(tray->icon()->geometry()), kDesktopTimeoutMs);

    // The desktop's panel restarts (a crash, a new session of it): while
    // it is away the icon has no place and the panel opens at the pointer;
    // once it is back the icon is docked again.
    m_host->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), kDesktopTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!usableIconGeometry(tray->icon()->geometry(), screenGeometry()), kDesktopTimeoutMs);
    const QPoint at(900, 200);
    QVERIFY(pointer(at));
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), at, kDesktopTimeoutMs);
    tray->togglePanel();
    QVERIFY(tray->panel()->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE_WITH_TIMEOUT(tray->panel()->frameGeometry(),
                              tray->panel()->placement(tray->icon()->geometry(), at, available), kDesktopTimeoutMs);
    // Next to a square around the pointer, as if the icon were there.
    const QRect panel = tray->panel()->frameGeometry();
    QVERIFY(!panel.contains(at));
    QVERIFY(available.contains(panel));
    tray->togglePanel();
    QVERIFY(!tray->panel()->isVisible());

    m_host = trayerHost();
    QVERIFY2(m_host->start(), qPrintable(m_host->error()));
    QTRY_VERIFY_WITH_TIMEOUT(trayerArea().contains(tray->icon()->geometry()), kDesktopTimeoutMs);
    QVERIFY(tray->trayShown());
    QCOMPARE(env.mainOpened, 0);
}

QTEST_MAIN(TestTrayHost)
#include "tst_tray_host.moc"
