// The tray icon as a StatusNotifierItem, hosted by a real StatusNotifier
// host: xfce4-panel's notification area, on the test's own display and
// session bus, along the bottom of the screen. The icon shows with its
// count; a click opens the panel next to it (the host gives no geometry, so
// next to the pointer); its menu holds the three items.
#include "shell_services.h"
#include "shell_test_env.h"

#include "shell/panel_placement.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "support/desktop_daemon.h"
#include "support/office_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "support/tray_badge_pixels.h"
#include "support/view_office.h"
#include "views/appearance.h"
#include "views/brand.h"
#include "views/palette.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

constexpr int kDesktopTimeoutMs = 20000;
constexpr int kPanelHeight = 30;
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// One panel along the bottom edge holding only the notification area.
const char *kPanelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

QVariant watcherProperty(const QString &name)
{
    QDBusInterface watcher(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply = watcher.call(QStringLiteral("Get"), kWatcher, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// The registered items: "service/path" or "service" texts.
QStringList registeredItems()
{
    return watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
}

// Calls an object of this process's own: the event loop runs while the
// answer is awaited, so that the object can give it.
QDBusMessage callOwn(const QDBusMessage &call)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, 6000))
        qWarning("no answer from our own object");
    return pending.reply();
}

// A property of the item `entry` names.
QVariant itemProperty(const QString &entry, const QString &name)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const QString service = slash < 0 ? entry : entry.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kItemInterface << name;
    const QDBusMessage reply = callOwn(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The labels of a com.canonical.dbusmenu layout's children, separators as
// "-".
QStringList menuLabels(const QDBusArgument &layout)
{
    QStringList labels;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        item.beginStructure();
        item >> childId >> childProperties;
        item.beginArray();
        while (!item.atEnd()) {
            QDBusVariant skipped;
            item >> skipped;
        }
        item.endArray();
        item.endStructure();
        if (childProperties.value(QStringLiteral("visible"), true).toBool())
            labels.append(childProperties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                              ? QStringLiteral("-")
                              : childProperties.value(QStringLiteral("label")).toString());
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

// Where `screen` shows the brand yellow inside `area`: the icon's tile and
// its count's badge.
QRect yellowIn(const QImage &screen, const QRect &area)
{
    const QColor yellow = Palette::brandYellow().resolve();
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - yellow.red()) + std::abs(c.green() - yellow.green())
                    + std::abs(c.blue() - yellow.blue())
                < 30)
                found |= QRect(x, y, 1, 1);
        }
    return found;
}

bool click(const QPoint &at, int button)
{
    QString output;
    const bool ok = runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                             QStringLiteral("click"), QString::number(button)},
                            10s, &output);
    if (!ok)
        qWarning("xdotool: %s", qPrintable(output));
    return ok;
}

} // namespace

class TestStatusNotifierHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void iconCountClickAndMenu();
    void clientOnAPrivateBusThroughTheBridge();
    void cleanupTestCase();

private:
    QTemporaryDir m_config;
    std::unique_ptr<DesktopDaemon> m_xfconf;
    std::unique_ptr<DesktopDaemon> m_panel;
};

void TestStatusNotifierHost::initTestCase()
{
    if (const char *problem = desktopSessionProblem())
        QFAIL(problem);
    useScratchDataHome("status-notifier-host");
    Appearance::shared().setOverride(ColorScheme::light);
    // (Qt decides once per process whether a StatusNotifier host is there,
    // at its first look: nothing may look before the host is up.)

    // The panel reads its layout from the settings daemon, which reads it
    // from this folder.
    const QString channels = m_config.filePath(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml"));
    QVERIFY(QDir().mkpath(channels));
    QFile config(channels + QStringLiteral("/xfce4-panel.xml"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(kPanelConfig);
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("HOME"), m_config.path());

    QString xfconfd;
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = QStringLiteral("/usr/lib/%1/xfce4/xfconf/xfconfd").arg(lib);
        if (QFile::exists(candidate))
            xfconfd = candidate;
    }
    QVERIFY2(!xfconfd.isEmpty(), "xfconfd is missing (scripts/install-deps.sh installs xfce4-panel)");
    m_xfconf = std::make_unique<DesktopDaemon>(xfconfd, QStringList());
    m_xfconf->setEnvironment(environment);
    QVERIFY2(m_xfconf->start(), qPrintable(m_xfconf->error()));
    QVERIFY2(waitForBusName(QStringLiteral("org.xfce.Xfconf"), 20s), qPrintable(m_xfconf->output()));

    // No window manager on the test's display: the panel is told not to
    // wait for one.
    m_panel = std::make_unique<DesktopDaemon>(QStringLiteral("xfce4-panel"),
                                              QStringList{QStringLiteral("--disable-wm-check")});
    m_panel->setEnvironment(environment);
    QVERIFY2(m_panel->start(), qPrintable(m_panel->error()));
    QVERIFY2(waitForBusName(kWatcher, 20s), qPrintable(m_panel->output()));
    QTRY_VERIFY_WITH_TIMEOUT(watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool(),
                             kDesktopTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kDesktopTimeoutMs);
}

void TestStatusNotifierHost::cleanupTestCase()
{
    if (m_panel)
        m_panel->stop();
    if (m_xfconf)
        m_xfconf->stop();
}

void TestStatusNotifierHost::iconCountClickAndMenu()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // One active signal: a room computer with nobody signed in counts the
    // office's.
    f.broadcast(QStringLiteral("signal.created"),
                signalJson(QStringLiteral("s1"), QStringLiteral("waiting"), {{"typeId", "type-ready"}}));
    QTRY_COMPARE(store.badgeCount(), qint64(1));

    struct Env : ShellServices {
        MainWindowPresenter main{[](AppStore *, QWidget *parent) { return new QWidget(parent); }};
    } env;
    TrayController::Options options;
    options.clock = &env.clock;
    options.openMain = [&env, &store] { env.main.show(&store); };
    TrayController tray(&store, &env.crash, env.updates.get(), options);
    QVERIFY(tray.trayShown());

    // The host takes the item in, with the count in its tooltip...
    QTRY_VERIFY_WITH_TIMEOUT(!registeredItems().isEmpty(), kDesktopTimeoutMs);
    const QString item = registeredItems().first();

    const QDBusArgument tip = itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName, title, text;
    QList<QVariant> pixmaps;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> w >> h >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    QVERIFY2((title + text).contains(QStringLiteral("1 active signal")), qPrintable(title + " | " + text));

    // ... and draws the icon, count and all, in the panel at the bottom:
    // the tile, about 21 pixels, with the count's digits at least 7 pixels
    // tall, measured on the host's picture. The badge keeps its share of the
    // icon whichever picture the host scaled.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect panelStrip(screen.left(), screen.bottom() + 1 - kPanelHeight, screen.width(), kPanelHeight);
    QRect icon;
    QImage shown;
    const auto drawn = [&] {
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        icon = yellowIn(shown, panelStrip);
        return std::min(icon.width(), icon.height()) >= 18;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn(), kDesktopTimeoutMs);
    const int side = std::max(icon.width(), icon.height());
    QVERIFY2(side <= kPanelHeight, qPrintable(QString::number(side)));
    const QRectF share = TrayIcon::badge(64, 1).pill;
    const qreal scale = side / 64.0;
    const QRectF pill(icon.left() + share.left() * scale, icon.top() + share.top() * scale, share.width() * scale,
                      share.height() * scale);
    const int digits = badgeDigitRows(shown, pill);
    qInfo("the host draws the icon %d pixels wide; the digit is %d pixels tall", side, digits);
    QVERIFY2(digits >= 7, qPrintable(QStringLiteral("%1 pixels at %2").arg(digits).arg(side)));

    // A click on the icon opens the panel. The host gives Qt no geometry,
    // so it opens next to the pointer: above it, the tray being at the
    // bottom, on screen and clear of the icon.
    QVERIFY(!usableIconGeometry(tray.icon()->geometry(), screen));
    const QPoint at = icon.center();
    QVERIFY(click(at, 1));
    QTRY_VERIFY_WITH_TIMEOUT(tray.panel()->isVisible(), kDesktopTimeoutMs);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE_WITH_TIMEOUT(tray.panel()->frameGeometry(),
                              tray.panel()->placement(tray.icon()->geometry(), at, available), kDesktopTimeoutMs);
    const QRect panel = tray.panel()->frameGeometry();
    QVERIFY(available.contains(panel));
    QVERIFY(panel.bottom() < at.y());
    QVERIFY(!panel.intersects(icon));
    QVERIFY(!panel.intersects(panelAnchor(QRect(), at, available)));

    // The menu the host shows on the right button: the three items.
    const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QVERIFY(!menuPath.isEmpty());
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage layout
        = QDBusMessage::createMethodCall(slash < 0 ? item : item.left(slash), menuPath,
                                         QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = callOwn(layout);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().size(), 2);
    const QStringList labels = menuLabels(reply.arguments().at(1).value<QDBusArgument>());
    QCOMPARE(labels,
             (QStringList{QStringLiteral("Open Quillbrook"), QStringLiteral("Settings…"), QStringLiteral("-"),
                          QStringLiteral("Quit Quillbrook")}));
}

void TestStatusNotifierHost::clientOnAPrivateBusThroughTheBridge()
{
    // The demo's client runs on a private bus of its own (with its own
    // keyring): the bridge lets it reach this desktop's host.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString privateAddress = QStringLiteral("unix:path=") + work.filePath(QStringLiteral("bus"));
    DesktopDaemon bus(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--address=") + privateAddress});
    QVERIFY2(bus.start(), qPrintable(bus.error()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.filePath(QStringLiteral("bus"))), kDesktopTimeoutMs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString desktopAddress = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), privateAddress);
    env.insert(QStringLiteral("QBK_DESKTOP_BUS"), desktopAddress);

    DesktopDaemon bridge(QStringLiteral(QBK_TRAY_BRIDGE), {});
    bridge.setEnvironment(env);
    QVERIFY2(bridge.start(), qPrintable(bridge.error()));
    const QDBusConnection privateBus
        = QDBusConnection::connectToBus(privateAddress, QStringLiteral("private-bus-of-the-test"));
    QVERIFY(privateBus.isConnected());
    QTRY_VERIFY2_WITH_TIMEOUT(privateBus.interface()->isServiceRegistered(kWatcher).value(),
                              qPrintable(bridge.output()), kDesktopTimeoutMs);

    // The client, as the demo starts it, writing its state where the test
    // reads it.
    QJsonObject info;
    {
        QFile file(QStringLiteral(QBK_CLIENT_INFO));
        QVERIFY(file.open(QIODevice::ReadOnly));
        info = QJsonDocument::fromJson(file.readAll()).object();
    }
    const QString shots = work.filePath(QStringLiteral("shots"));
    info.insert(QStringLiteral("QBKDemoScreenshotFolder"), shots);
    QFile infoFile(work.filePath(QStringLiteral("Info.json")));
    QVERIFY(infoFile.open(QIODevice::WriteOnly));
    infoFile.write(QJsonDocument(info).toJson());
    infoFile.close();
    QProcessEnvironment clientEnv = env;
    clientEnv.remove(QStringLiteral("QBK_DESKTOP_BUS"));
    for (const char *folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = work.filePath(QString::fromLatin1(folder).toLower());
        QVERIFY(QDir().mkpath(path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        clientEnv.insert(QString::fromLatin1(folder), path);
    }
    clientEnv.insert(QStringLiteral("QBK_INFO_FILE"), infoFile.fileName());
    clientEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Its exit is not what this test judges (Qt's StatusNotifier icon
    // leaves a little of its D-Bus side behind).
    clientEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                     clientEnv.value(QStringLiteral("ASAN_OPTIONS"))
                         .replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
    DesktopDaemon client(QStringLiteral(QBK_CLIENT), {});
    client.setEnvironment(clientEnv);
    QVERIFY2(client.start(), qPrintable(client.error()));
    const auto state = [&shots] {
        QFile file(QDir(shots).filePath(QStringLiteral("state.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };

    // The client found a tray: its icon is on this desktop's host, under
    // the bridge's name, and answers through it.
    QTRY_VERIFY2_WITH_TIMEOUT(state().value(QStringLiteral("trayShown")).toBool(), qPrintable(client.output()), 30000);
    const QString bridged = QStringLiteral("org.kde.StatusNotifierItem-%1").arg(bridge.processId());
    QString item;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &entry : registeredItems())
                if (entry.startsWith(bridged))
                    item = entry;
            return !item.isEmpty();
        }(),
        kDesktopTimeoutMs);
    QCOMPARE(itemProperty(item, QStringLiteral("Id")).toString().isEmpty(), false);
    QVERIFY(!itemProperty(item, QStringLiteral("IconPixmap")).isNull());

    // The host's click (Activate) reaches the client: its panel opens.
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage activate
        = QDBusMessage::createMethodCall(slash < 0 ? item : item.left(slash), QStringLiteral("/StatusNotifierItem"),
                                         kItemInterface, QStringLiteral("Activate"));
    activate << 600 << 780;
    QDBusConnection::sessionBus().call(activate, QDBus::NoBlock);
    QTRY_VERIFY2_WITH_TIMEOUT(state().value(QStringLiteral("panelShown")).toBool(), qPrintable(client.output()), 30000);
    client.stop();
    bridge.stop();
}

QTEST_MAIN(TestStatusNotifierHost)
#include "tst_status_notifier_host.moc"
