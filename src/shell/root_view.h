#pragma once

// The content of the tray panel: the pairing screen or the role screen of
// the computer, under a header (wordmark and connection state) while paired
// and above the quit footer where the role has no quit button of its own,
// with the settings gear over the top-right corner. It tells the crash
// reporter which screen shows, and while a crash of the last run waits for
// the user's consent it shows the consent sheet over everything else. While
// paired, the store's keychain notice shows under the header (the pairing
// screen shows it itself).
//
// The keyboard focus stays on a control of what shows: when the focused
// control goes away (a screen replaced, the composer opened or closed), it
// goes to firstControl() (views/focus_keeper.h).

#include "model/device_role.h"
#include "shell/role_content.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace qbk {

class AppStore;
class ConnectionBanner;
class ConsentSheet;
class ConsentSheetHost;
class CrashReporter;
class DesktopUpdateService;
class PlainButton;
class TextLabel;

using PanelRoute = ScreenRoute;

class RootView : public QWidget {
    Q_OBJECT
public:
    // `store`, `crashReporter` and `updates` must outlive the view.
    RootView(AppStore *store, CrashReporter *crashReporter, DesktopUpdateService *updates, QWidget *parent = nullptr);

    // What the panel shows for a pairing and role.
    static PanelRoute route(bool paired, DeviceRole role);
    static bool showsHeader(bool paired);
    static bool showsFooter(bool paired, DeviceRole role);
    // The crash screen tag of the pairing state.
    static QString screenTag(bool paired);
    static QString settingsToolTip(bool unseenUpdate);
    static QString settingsAccessibleName(bool unseenUpdate);

    PanelRoute currentRoute() const { return m_route; }
    QWidget *modeContent() const { return m_content; }
    QWidget *header() const { return m_header; }
    QWidget *footer() const { return m_footer; }
    PlainButton *settingsButton() const { return m_gear; }
    QWidget *keychainNotice() const { return m_keychainNotice; }
    // Where the keyboard starts: the consent sheet's "Send report" while it
    // shows, else the first control of the screen (never the quit button
    // or the gear); null when there is none.
    QWidget *firstControl() const;
    // The consent sheet while one shows.
    ConsentSheet *consentSheet() const;

    // "Not now", and the sheet closed without either button: the offered
    // crash is dropped and its consent file deleted.
    void declineConsent();

    // What the gear does (default: the settings window).
    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }
    // The role screen's maker (default: makeRoleView).
    using RoleFactory = std::function<QWidget *(AppStore *, DeviceRole, QWidget *)>;
    void setRoleFactory(RoleFactory factory);

Q_SIGNALS:
    // The consent sheet opened or closed; while it shows, the view's minimum
    // size is the sheet's (wider than the panel).
    void consentSheetChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild(bool force);
    void refreshGear();
    void placeGear();
    void setContentEnabled(bool enabled);
    void refreshKeychainNotice();

    QPointer<AppStore> m_store;
    QPointer<CrashReporter> m_crash;
    QPointer<DesktopUpdateService> m_updates;
    std::function<void()> m_openSettings;
    RoleFactory m_roleFactory;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_header = nullptr;
    ConnectionBanner *m_banner = nullptr;
    QWidget *m_keychainNotice = nullptr;
    TextLabel *m_keychainNoticeText = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_content = nullptr;
    PlainButton *m_gear = nullptr;
    ConsentSheetHost *m_consent = nullptr;
    PanelRoute m_route = PanelRoute::pairing;
    bool m_built = false;
};

} // namespace qbk
