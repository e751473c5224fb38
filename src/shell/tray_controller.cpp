#include "shell/tray_controller.h"

#include "platform/clock.h"
#include "platform/in_process_notifications.h"
#include "platform/localization.h"
#include "shell/panel_placement.h"
#include "shell/root_view.h"
#include "store/app_store.h"
#include "views/appearance.h"
#include "views/brand.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qbk {

namespace {
// A click on the icon that took the focus from the panel (and so hid it)
// must not open it again at once.
constexpr qint64 kReopenGuardMs = 300;
constexpr auto kTrayPoll = std::chrono::seconds(5);
} // namespace

TrayPanel::TrayPanel(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("trayPanel"));
    setWindowTitle(QStringLiteral("Quillbrook"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_root = new RootView(store, crash, updates, this);
    layout->addWidget(m_root);
    resize(panelSize);
    // The crash-consent sheet is wider than the panel: the panel grows while
    // it shows and takes its own size again after.
    connect(m_root, &RootView::consentSheetChanged, this, [this, layout] {
        // The window's own minimum follows the layout only once it is
        // activated.
        layout->activate();
        resize(panelSize.expandedTo(m_root->minimumSize()));
    });
}

void TrayPanel::popUp(const QRect &iconGeometry)
{
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(iconGeometry.isValid() ? iconGeometry.center() : pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = panelSize.expandedTo(m_root->minimumSize()).boundedTo(available.size());
    resize(size);
    move(panelOrigin(iconGeometry, pointer, size, available));
    show();
    raise();
    activateWindow();
}

bool TrayPanel::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // Losing the focus to a window of our own (a dialog the panel opened)
        // keeps it; losing it to anything else hides it.
        QWidget *active = QApplication::activeWindow();
        if (!active || !isAncestorOf(active)) {
            hide();
            Q_EMIT dismissed();
        }
    }
    return QWidget::event(event);
}

void TrayPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

TrayController::TrayController(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates,
                               Options options, QObject *parent)
    : QObject(parent), m_store(store), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = Clock::shared();
    if (!m_options.trayAvailable)
        m_options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };
    m_panel = new TrayPanel(store, crash, updates);
    connect(m_panel, &TrayPanel::dismissed, this,
            [this] { m_lastDismissMs = m_options.clock->monotonic().count(); });

    m_menu = new QMenu;
    m_menu->addAction(L(QStringLiteral("Open Quillbrook")), this, [this] {
        if (m_options.openMain)
            m_options.openMain();
    });
    m_menu->addAction(L(QStringLiteral("Settings…")), this, [this] {
        if (m_options.openSettings)
            m_options.openSettings();
    });
    m_menu->addSeparator();
    m_menu->addAction(L(QStringLiteral("Quit Quillbrook")), this, [this] { m_options.quit(); });

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    connect(store, &AppStore::changed, this, &TrayController::refreshBadge);
    connect(&Appearance::shared(), &Appearance::schemeChanged, this, &TrayController::refreshBadge);
    refreshBadge();
    showIconIfTray();
    if (!m_trayShown) {
        // Without a tray the window is the only way in: it shows at start
        // (on the next turn of the event loop), and the stored choice stays
        // as it was.
        QTimer::singleShot(0, this, [this] {
            if (m_options.openMain)
                m_options.openMain();
        });
        QCoro::Task<> watch = watchForTray();
        Q_UNUSED(watch);
    }
}

TrayController::~TrayController()
{
    delete m_panel;
    delete m_menu;
}

void TrayController::refreshBadge()
{
    if (!m_store)
        return;
    const qint64 count = m_store->badgeCount();
    m_icon->setIcon(TrayIcon::icon(count, Appearance::shared().scheme()));
    m_icon->setToolTip(TrayIcon::toolTip(count));
}

void TrayController::showIconIfTray()
{
    if (m_trayShown || !m_options.trayAvailable())
        return;
    m_icon->show();
    m_trayShown = true;
    Q_EMIT trayShownChanged(true);
    // Open settings offer "Tray only" again.
    InProcessNotificationCenter::defaultCenter()->post(NotificationName::trayAvailabilityDidChange);
}

QCoro::Task<> TrayController::watchForTray()
{
    // A tray host may start after the client (a desktop still logging in):
    // look again every few seconds until one is there.
    // The controller owns the sleep: its end destroys this frame while it
    // sleeps (a sleep that merely never resumed would leave it behind).
    QPointer<TrayController> self = this;
    while (self && !self->m_trayShown) {
        co_await m_trayWatch.sleep(m_options.clock, std::chrono::duration_cast<Millis>(kTrayPoll));
        if (!self)
            co_return;
        self->showIconIfTray();
    }
}

void TrayController::togglePanel()
{
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    const qint64 now = m_options.clock->monotonic().count();
    if (m_lastDismissMs >= 0 && now - m_lastDismissMs < kReopenGuardMs)
        return;
    m_panel->popUp(m_icon->geometry());
}

} // namespace qbk
