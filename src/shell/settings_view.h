#pragma once

// The settings screen: General (launch at login, where Quillbrook shows),
// Updates (the update service's state), About (version, legal pages) and,
// while paired, Device (office, role, service address, unpairing). Shown in
// the settings window and in the main window's settings pane; showing it
// marks an announced update as seen.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QMessageBox;
class QRadioButton;
class QVBoxLayout;

namespace qbk {

class AppStore;
class CrashReporter;
class DesktopUpdateService;
class LoginItem;
class MainWindowPresenter;
class SettingsGroup;
class TextLabel;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // What the view works with; a null member takes the process's own.
    struct Services {
        DesktopUpdateService *updates = nullptr;
        CrashReporter *crashReporter = nullptr;
        LoginItem *loginItem = nullptr;
        MainWindowPresenter *mainWindow = nullptr;
        // Whether the desktop shows a tray (default: asks Qt).
        std::function<bool()> trayAvailable;
        // Asks the user to confirm unpairing (default: a dialog).
        std::function<bool(QWidget *)> confirmUnpair;
        std::function<void(const QUrl &)> openUrl;
        // Shows a saved file in the file manager.
        std::function<void(const QString &)> showFile;
    };

    explicit SettingsView(AppStore *store, QWidget *parent = nullptr);
    SettingsView(AppStore *store, Services services, QWidget *parent = nullptr);

    static bool canUnpair(const AppStore &store);

    // The toggle's value and the last failure text.
    bool launchAtLoginShown() const;
    std::optional<QString> launchError() const { return m_launchError; }
    void launchAtLoginChanged(bool on);
    // The window-mode choice: true shows the main window, false hides it.
    void setShowInWindow(bool window);
    void requestUnpair();
    // Rebuilds the sections from the store and the update service.
    void refresh();

    static QString trayMissingCaption();
    // The question asked before unpairing: "Unpair this device" drawn as
    // the destructive action, "Cancel" the default of Return and Escape.
    static QMessageBox *makeUnpairConfirmation(QWidget *parent);
    // The text under the toggle after a refused change: the fixed sentence
    // and, on a line of its own, the platform's reason when it gave one.
    static QString launchFailureText(const QString &reason);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void readLoginStatus();
    void rebuildUpdates();
    void rebuildDevice();

    QPointer<AppStore> m_store;
    Services m_services;
    QCheckBox *m_launch = nullptr;
    TextLabel *m_launchErrorLabel = nullptr;
    QRadioButton *m_trayOnly = nullptr;
    QRadioButton *m_appWindow = nullptr;
    TextLabel *m_trayCaption = nullptr;
    QWidget *m_updates = nullptr;
    SettingsGroup *m_device = nullptr;
    QVBoxLayout *m_column = nullptr;
    std::optional<QString> m_launchError;
    bool m_settingToggle = false;
};

} // namespace qbk
