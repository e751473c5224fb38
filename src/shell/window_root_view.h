#pragma once

// The root of the main window. It routes between the pairing screen, the
// station sign-in screen (required by the station, or asked for from the
// queue pane) and the split of sidebar and detail pane; the detail pane
// shows the settings, the composer or the queue pane. While a crash of the
// last run waits for the user's consent, the consent sheet lies over all of
// it, as over the tray panel: a desktop without a tray has only this window.
//
// The window keeps only its presentation state (page, tab, open composer,
// requested sign-in screen, whether the first tab was chosen) for as long as
// it exists; everything else is read from the store on every change. The
// flags survive the routing: when a sign-in requirement ends, the window
// returns to what they say. When the focused control goes away (a route or
// the detail pane replaced), the keyboard goes to the first control of what
// now shows (views/focus_keeper.h).

#include "model/device_role.h"
#include "shell/window_rules.h"
#include "views/queue_sections.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace qbk {

class AppStore;
class ComposeView;
class ConsentSheet;
class ConsentSheetHost;
class CrashReporter;
class PairingView;
class StationSignInQrView;
class WindowQueuePane;
class WindowSidebar;

class WindowRootView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{640, 520};
    static constexpr QSize kIdealSize{720, 600};
    static constexpr int kColumnWidth = 360;

    // `store` and `crashReporter` (null: no consent sheet) must outlive the
    // view.
    explicit WindowRootView(AppStore *store, CrashReporter *crashReporter = nullptr, QWidget *parent = nullptr);

    // ---- presentation state -------------------------------------------------
    WindowNav nav() const { return m_nav; }
    SignalTab tab() const { return m_tab; }
    bool showCompose() const { return m_showCompose; }
    bool showSignInQr() const { return m_showSignInQr; }
    bool didSetInitialTab() const { return m_didSetInitialTab; }

    // ---- what the store and the state give ----------------------------------
    WindowRoute currentRoute() const { return m_route; }
    WindowDetail currentDetail() const { return m_detail; }
    bool needsSharedSignIn() const;
    bool canCompose() const;
    std::optional<QString> queueRoomId() const;
    std::optional<QString> composeFixedRoomId() const;
    std::optional<QString> composeHomeRoomId() const;
    QString composeIdentity() const;
    qint64 waitingCount() const;

    // ---- actions ------------------------------------------------------------
    void setNav(WindowNav nav);
    void setTab(SignalTab tab);
    // Clears the store's error line, then opens the composer.
    void openCompose();
    void closeCompose();
    void requestSignInQr();
    // A room picked in the sidebar: confirmed on a shared workstation only.
    void pickRoom(const Room &room);

    // What the settings page is made of (default: a SettingsView on the
    // process's own services); takes effect the next time the page opens.
    using SettingsFactory = std::function<QWidget *(AppStore *)>;
    void setSettingsFactory(SettingsFactory factory) { m_settingsFactory = std::move(factory); }

    // ---- parts (for tests and the gallery; null when not shown) -------------
    QWidget *content() const { return m_content; }
    PairingView *pairingView() const;
    StationSignInQrView *signInView() const { return m_signIn; }
    WindowSidebar *sidebar() const { return m_sidebar; }
    QWidget *detailContent() const { return m_detailContent; }
    ComposeView *composeView() const;
    WindowQueuePane *queuePane() const;
    // The consent sheet while one shows.
    ConsentSheet *consentSheet() const;
    // "Not now", and the sheet closed without either button.
    void declineConsent();

    QSize sizeHint() const override { return kIdealSize; }
    QSize minimumSizeHint() const override { return kMinimumSize; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void applyInitialTab();
    void storeChanged();
    void debugOpenCompose();
    void render();
    void setRouteContent(WindowRoute route);
    QWidget *centredColumn(QWidget *child);
    void renderDetail();

    QPointer<AppStore> m_store;
    SettingsFactory m_settingsFactory;
    ConsentSheetHost *m_consent = nullptr;
    WindowNav m_nav = WindowNav::signals;
    SignalTab m_tab = SignalTab::received;
    bool m_showCompose = false;
    bool m_showSignInQr = false;
    bool m_didSetInitialTab = false;
    // What the last change of the store was compared with.
    bool m_lastPaired = false;
    std::optional<QString> m_lastSignedIn;
    std::optional<QString> m_lastConfirmed;

    WindowRoute m_route = WindowRoute::pairing;
    bool m_routeBuilt = false;
    WindowDetail m_detail = WindowDetail::queue;
    QString m_detailKey;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_routeChild = nullptr;
    StationSignInQrView *m_signIn = nullptr;
    WindowSidebar *m_sidebar = nullptr;
    QVBoxLayout *m_detailHost = nullptr;
    QWidget *m_detailContent = nullptr;
    // The detail pane's widget, and the view it shows (the composer inside
    // its centred column).
    QWidget *m_detailWidget = nullptr;
    QWidget *m_detailChild = nullptr;
};

} // namespace qbk
