#pragma once

// The tray icon and its panel: the icon carries the active signal count
// (drawn in and in the tooltip), a click toggles the panel, and its menu
// opens the main window, the settings or quits. Without a tray the main
// window stands in, and the icon appears once a tray does.

#include "platform/owned_sleep.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QMenu;

namespace qbk {

class AppStore;
class Clock;
class CrashReporter;
class DesktopUpdateService;
class RootView;

// The frameless panel window holding RootView; hidden on Escape and when it
// loses the focus.
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    TrayPanel(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates, QWidget *parent = nullptr);
    RootView *rootView() const { return m_root; }
    // Shows the panel next to `iconGeometry` (or at the pointer).
    void popUp(const QRect &iconGeometry);

    static constexpr QSize panelSize{380, 560};

Q_SIGNALS:
    void dismissed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RootView *m_root;
};

class TrayController : public QObject {
    Q_OBJECT
public:
    struct Options {
        Clock *clock = nullptr;
        // Whether a tray is there (default: asks Qt).
        std::function<bool()> trayAvailable;
        // Opens the main window and the settings. openMain also runs once
        // at start when no tray shows the icon.
        std::function<void()> openMain;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    TrayController(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates, Options options,
                   QObject *parent = nullptr);
    ~TrayController() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    TrayPanel *panel() const { return m_panel; }
    QMenu *menu() const { return m_menu; }
    // Shows the panel when hidden, hides it when shown.
    void togglePanel();
    // The window stands in while no tray shows the icon.
    bool trayShown() const { return m_trayShown; }

Q_SIGNALS:
    void trayShownChanged(bool shown);

private:
    void refreshBadge();
    void showIconIfTray();
    QCoro::Task<> watchForTray();

    QPointer<AppStore> m_store;
    Options m_options;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    TrayPanel *m_panel = nullptr;
    qint64 m_lastDismissMs = -1;
    bool m_trayShown = false;
    // The look for a tray sleeps here: the controller's end destroys it.
    OwnedSleep m_trayWatch;
};

} // namespace qbk
