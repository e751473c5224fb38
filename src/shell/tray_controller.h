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
#include <optional>
#include <utility>

class QMenu;

namespace qbk {

class AppStore;
class Clock;
class CrashReporter;
class DesktopUpdateService;
class RootView;

// The frameless panel window holding RootView; hidden on Escape and when it
// loses the focus. It takes the size its content is laid out at (the role
// screens' 600 points and the header and footer, more where a scroll area
// would otherwise have to scroll) up to the room beside the icon, and follows
// its content while it shows.
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    TrayPanel(AppStore *store, CrashReporter *crash, DesktopUpdateService *updates, QWidget *parent = nullptr);
    ~TrayPanel() override;
    RootView *rootView() const { return m_root; }
    // Shows the panel next to `iconGeometry` (or at the pointer), laid out
    // first, with the keyboard focus on the first control of its content
    // (or on none).
    void popUp(const QRect &iconGeometry);

    // The width the panel starts from, and its size before it is laid out.
    static constexpr QSize panelSize{380, 560};
    // The size `root` wants, laid out at its current size: at least the
    // panel's width, its own height for that width and what its scroll
    // areas would need to show everything, and what the consent sheet needs.
    // Measures without resizing anything.
    static QSize contentSize(RootView *root);
    // Where the panel goes for `iconGeometry` and `pointer` on a screen with
    // `available` free, with the content as it is laid out now.
    QRect placement(const QRect &iconGeometry, const QPoint &pointer, const QRect &available);
    // A picture of the panel as it would show now, shown or hidden: laid
    // out first, so that rows added while it was hidden sit where they go.
    QPixmap picture();

Q_SIGNALS:
    void dismissed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Takes the size and place the content asks for now, next to the
    // icon the panel was opened for.
    void refit();
    void focusFirstControl();

    RootView *m_root;
    QRect m_iconGeometry;
    QPoint m_pointer;
    // Where the last refit put the shown panel.
    QRect m_placed;
    bool m_refitPending = false;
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

    // The icon's menu: "Open Quillbrook", "Settings…" and, after a line,
    // "Quit Quillbrook", each calling its function (which may be empty).
    static QMenu *makeMenu(QObject *context, std::function<void()> openMain, std::function<void()> openSettings,
                           std::function<void()> quit);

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
    // What the icon and its tooltip show now: the icon is drawn again only
    // when its badge changes, not on every change of the store (above 99
    // every count shows the same badge). It is the same in either
    // appearance: the panel's colour is not the client's.
    std::optional<QString> m_shownBadge;
    std::optional<qint64> m_shownCount;
    bool m_trayShown = false;
    // The look for a tray sleeps here: the controller's end destroys it.
    OwnedSleep m_trayWatch;
};

} // namespace qbk
