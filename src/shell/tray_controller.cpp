#include "shell/tray_controller.h"

#include "platform/clock.h"
#include "platform/in_process_notifications.h"
#include "platform/localization.h"
#include "shell/panel_placement.h"
#include "shell/root_view.h"
#include "store/app_store.h"
#include "views/brand.h"
#include "views/layout_now.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLayout>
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
    connect(m_root, &RootView::consentSheetChanged, this, &TrayPanel::refit);
    // What the content lays out anew may change the size it wants.
    qApp->installEventFilter(this);
}

TrayPanel::~TrayPanel()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // Hidden while whole: the role screens reset when they hide, which must
    // not happen in the middle of the widgets' own destruction.
    hide();
}

QSize TrayPanel::contentSize(RootView *root)
{
    // Measured as it stands, from the layouts' size hints: nothing is
    // resized or laid out for it, so measuring posts no event and changes
    // nothing it measures. A shown root is laid out by Qt already; a hidden
    // one is laid out first, at the size its window gives it.
    if (!root->isVisible())
        layOutNow(root->window());
    const int width = std::max(panelSize.width(), root->minimumSize().width());
    QLayout *layout = root->layout();
    const int own = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // What the scroll areas lack to show all they hold, beyond the height
    // the root has now, as if the room the panel grows by went to them
    // alone; where some goes to other parts, the refit at the new size
    // finds the rest.
    const std::optional<int> overflow = scrollOverflow(root);
    const int height = std::max({own, overflow ? root->height() + *overflow : 0, root->minimumSize().height()});
    return {width, height};
}

QRect TrayPanel::placement(const QRect &iconGeometry, const QPoint &pointer, const QRect &available)
{
    return panelGeometry(iconGeometry, pointer, contentSize(m_root), available);
}

void TrayPanel::refit()
{
    m_refitPending = false;
    if (!isVisible()) {
        // Sized for now; placed when it opens.
        resize(contentSize(m_root).boundedTo(screen() ? screen()->availableGeometry().size() : panelSize));
        return;
    }
    QScreen *where = QGuiApplication::screenAt(
        usableIconGeometry(m_iconGeometry, QRect(QPoint(-100000, -100000), QSize(200000, 200000)))
            ? m_iconGeometry.center()
            : m_pointer);
    if (!where)
        where = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = where ? where->availableGeometry() : QRect(QPoint(0, 0), panelSize);
    const QRect next = placement(m_iconGeometry, m_pointer, available);
    // The same place as before asks for nothing: no new layout, so no
    // further refit. (Asked for again, a place the window system gave
    // otherwise would be asked for on every refit.)
    if (next == frameGeometry() || next == m_placed)
        return;
    m_placed = next;
    setGeometry(next);
}

QPixmap TrayPanel::picture()
{
    if (!isVisible())
        refit();
    layOutNow(this);
    return grab();
}

void TrayPanel::popUp(const QRect &iconGeometry)
{
    m_iconGeometry = iconGeometry;
    m_pointer = QCursor::pos();
    m_placed = QRect();
    refit(); // sized while hidden
    show();
    refit(); // placed, now that the screens' views reset on showing
    raise();
    focusFirstControl();
    activateWindow();
}

bool TrayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && !m_refitPending && isVisible() && watched->isWidgetType()
        && isAncestorOf(static_cast<QWidget *>(watched))) {
        m_refitPending = true;
        QTimer::singleShot(0, this, &TrayPanel::refit);
    }
    return QWidget::eventFilter(watched, event);
}

void TrayPanel::focusFirstControl()
{
    // The first control of the content takes the keyboard focus, so Return
    // and Space act on it; the header's gear and a quit button never do
    // (RootView::firstControl()), and under the consent sheet its "Send
    // report" does. Without a control the panel itself holds the focus.
    QWidget *first = m_root->firstControl();
    if (first)
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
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

TrayController::TrayController(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates, Options options,
                               QObject *parent)
    : QObject(parent), m_store(store), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = Clock::shared();
    if (!m_options.trayAvailable)
        m_options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };
    m_panel = new TrayPanel(store, crash, updates);
    connect(m_panel, &TrayPanel::dismissed, this, [this] { m_lastDismissMs = m_options.clock->monotonic().count(); });

    m_menu = makeMenu(
        this,
        [this] {
            if (m_options.openMain)
                m_options.openMain();
        },
        [this] {
            if (m_options.openSettings)
                m_options.openSettings();
        },
        [this] { m_options.quit(); });

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    connect(store, &AppStore::changed, this, &TrayController::refreshBadge);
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

QMenu *TrayController::makeMenu(QObject *context, std::function<void()> openMain, std::function<void()> openSettings,
                                std::function<void()> quit)
{
    auto *menu = new QMenu;
    const auto call = [](std::function<void()> f) {
        return [f = std::move(f)] {
            if (f)
                f();
        };
    };
    menu->addAction(L(QStringLiteral("Open Quillbrook")), context, call(std::move(openMain)));
    menu->addAction(L(QStringLiteral("Settings…")), context, call(std::move(openSettings)));
    menu->addSeparator();
    menu->addAction(L(QStringLiteral("Quit Quillbrook")), context, call(std::move(quit)));
    return menu;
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
    QString badge = TrayIcon::badgeText(count);
    if (m_shownBadge != badge) {
        m_icon->setIcon(TrayIcon::icon(count));
        m_shownBadge = std::move(badge);
    }
    if (m_shownCount != count) {
        m_icon->setToolTip(TrayIcon::toolTip(count));
        m_shownCount = count;
    }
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
