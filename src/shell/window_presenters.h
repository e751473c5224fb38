#pragma once

// The two windows the client opens on demand: the main window (hosting
// WindowRootView) and the settings window (hosting SettingsView). Each
// presenter makes its window on the first show() and shows that same window
// on every later call; closing a window only hides it.

#include "store/store_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qbk {

class AppStore;

// A window of the client's own holding `content` (the main window, the
// settings window): kept when closed, and a window named by its title to
// assistive technology.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget *content);
};

class MainWindowPresenter final : public MainWindowService {
public:
    // Builds the window's content on the first show(); tests hand in their
    // own. The default builds a WindowRootView on the process's crash
    // reporter.
    using ContentFactory = std::function<QWidget *(AppStore *store, QWidget *parent)>;

    MainWindowPresenter();
    explicit MainWindowPresenter(ContentFactory factory);
    ~MainWindowPresenter() override;

    static MainWindowPresenter &shared();

    // Makes the window on the first call, then shows it, raises it and gives
    // it the focus. The content is built once, with the first store.
    void show(AppStore *store) override;
    // Hides the window ("Tray only"); the window and its content are kept.
    void hide();
    QWidget *window() const { return m_window; }
    bool isShown() const { return m_window && m_window->isVisible(); }

    static constexpr QSize defaultSize{720, 600};
    static constexpr QSize minimumSize{640, 520};

private:
    ContentFactory m_factory;
    QPointer<QWidget> m_window;
};

// The settings window closes on Escape and Ctrl+W, as a desktop's other
// settings windows do.
class SettingsWindowPresenter final {
public:
    using ContentFactory = MainWindowPresenter::ContentFactory;

    SettingsWindowPresenter();
    explicit SettingsWindowPresenter(ContentFactory factory);
    ~SettingsWindowPresenter();

    static SettingsWindowPresenter &shared();

    void show(AppStore *store);
    QWidget *window() const { return m_window; }

    static constexpr QSize fixedSize{460, 600};

private:
    ContentFactory m_factory;
    QPointer<QWidget> m_window;
};

// Brings a top-level window to the front with the focus.
void raiseWindow(QWidget *window);

} // namespace qbk
