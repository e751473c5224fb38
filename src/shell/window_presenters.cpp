/*
 * Wraps factory-made content in top-level windows and brings them to the front. Both show()
 * methods take the same path: if the QPointer is empty, make the window, size it and centre it,
 * then hand it to raiseWindow(). A window destroyed elsewhere reads as null through that pointer,
 * so the next show() builds another.
 */
#include "shell/window_presenters.h"

#include "crash/crash_reporter.h"
#include "platform/localization.h"
#include "shell/settings_view.h"
#include "shell/window_root_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace qbk {

namespace {

// Works from the size the window has now, so it must run after resize() or setFixedSize(). On a
// free area of 1920 by 1040 at the origin, a 720 by 600 window lands at (600, 220). Without a
// screen the window stays where it is.
void centre(QWidget *window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

// Kept when closed: Qt hides a window on close unless it is told to delete
// itself.
AppWindow::AppWindow(QWidget *content) : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(this);
    layout->addWidget(content);
}

void raiseWindow(QWidget *window)
{
    if (!window)
        return;
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

MainWindowPresenter::MainWindowPresenter()
    : MainWindowPresenter([](AppStore *store, QWidget *parent) -> QWidget * {
          // The window offers a crash of the last run as the tray panel does:
          // without a tray it is the only place the offer can show.
          return new WindowRootView(store, &CrashReporter::shared(), parent);
      })
{ }

MainWindowPresenter::MainWindowPresenter(ContentFactory factory) : m_factory(std::move(factory)) { }

// The QPointer is null when the window has already been destroyed, and deleting null does nothing.
MainWindowPresenter::~MainWindowPresenter() { delete m_window.data(); }

MainWindowPresenter &MainWindowPresenter::shared()
{
    // Lives as long as the process; its window goes with the application.
    static MainWindowPresenter *instance = new MainWindowPresenter();
    return *instance;
}

void MainWindowPresenter::show(AppStore *store)
{
    if (!m_window) {
        QWidget *window = new AppWindow(m_factory(store, nullptr));
        window->setWindowTitle(QStringLiteral("Quillbrook"));
        window->setMinimumSize(minimumSize);
        window->resize(defaultSize);
        centre(window);
        m_window = window;
    }
    raiseWindow(m_window);
}

void MainWindowPresenter::hide()
{
    if (m_window)
        m_window->hide();
}

SettingsWindowPresenter::SettingsWindowPresenter()
    : SettingsWindowPresenter(
        [](AppStore *store, QWidget *parent) -> QWidget * { return new SettingsView(store, parent); })
{ }

SettingsWindowPresenter::SettingsWindowPresenter(ContentFactory factory) : m_factory(std::move(factory)) { }

SettingsWindowPresenter::~SettingsWindowPresenter() { delete m_window.data(); }

SettingsWindowPresenter &SettingsWindowPresenter::shared()
{
    static SettingsWindowPresenter *instance = new SettingsWindowPresenter();
    return *instance;
}

void SettingsWindowPresenter::show(AppStore *store)
{
    // A later call with another store still raises the window built on the first one.
    if (!m_window) {
        QWidget *window = new AppWindow(m_factory(store, nullptr));
        // CustomizeWindowHint turns off the default title bar hints, which leaves those listed
        // here: no maximise button on a window of fixed size. The flags are set before the first
        // show, since changing them hides a visible window.
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                               | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
        window->setWindowTitle(L(QStringLiteral("Quillbrook Settings")));
        for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
            new QShortcut(keys, window, window, &QWidget::close, Qt::WindowShortcut);
        window->setFixedSize(fixedSize);
        centre(window);
        m_window = window;
    }
    raiseWindow(m_window);
}

} // namespace qbk
