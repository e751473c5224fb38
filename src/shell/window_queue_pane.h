#pragma once

// The main window's queue pane: the title of the current tab with the
// connection state, the Received and Sent tabs with the number of waiting
// signals, and the queue list (the choose-room card of a shared workstation
// without a room, the sent queue, the send-only block of a room nobody is
// signed in on, or the off-shift notice and the received queue) with the
// store's error line under it; the compose button over the bottom-trailing
// corner while composing is possible.
//
// It shows what the store holds for the tab its window chose; the tab, the
// composer and the sign-in screen are the window's, asked for through
// `Actions`.

#include "shell/window_rules.h"
#include "views/queue_sections.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace qbk {

class AppStore;
class ComposeFab;
class ConnectionBanner;
class OverlayHost;
class TextLabel;

class WindowQueuePane : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(SignalTab)> setTab;
        std::function<void()> openCompose;
        std::function<void()> requestSignInQr;
    };

    // `store` must outlive the pane.
    WindowQueuePane(AppStore *store, Actions actions, QWidget *parent = nullptr);

    // Shows the store's state for `tab`.
    void render(SignalTab tab);

    SignalTab tab() const { return m_tab; }
    WindowQueueList listKind() const { return m_listKind; }
    qint64 waitingCount() const { return m_waiting; }

    // Parts, for tests and the gallery.
    TextLabel *titleLabel() const { return m_title; }
    ConnectionBanner *banner() const { return m_banner; }
    QueueTabToggle *tabToggle() const { return m_tabs; }
    TextLabel *waitingLabel() const { return m_waitingLabel; }
    QWidget *queueList() const { return m_list; }
    QueueSection *queueSection() const { return m_section; }
    TextLabel *offShiftNotice() const { return m_offShift; }
    TextLabel *lastUsedLabel() const { return m_lastUsed; }
    TextLabel *errorLine() const { return m_error; }
    ComposeFab *composeButton() const { return m_fab; }

private:
    void setList(WindowQueueList kind, const std::optional<QString> &roomId);

    QPointer<AppStore> m_store;
    Actions m_actions;
    SignalTab m_tab = SignalTab::received;
    WindowQueueList m_listKind = WindowQueueList::received;
    QString m_listKey;
    qint64 m_waiting = 0;

    TextLabel *m_title = nullptr;
    ConnectionBanner *m_banner = nullptr;
    QueueTabToggle *m_tabs = nullptr;
    TextLabel *m_waitingLabel = nullptr;
    QVBoxLayout *m_listHost = nullptr;
    QWidget *m_list = nullptr;
    QueueSection *m_section = nullptr;
    TextLabel *m_offShift = nullptr;
    TextLabel *m_lastUsed = nullptr;
    TextLabel *m_error = nullptr;
    OverlayHost *m_host = nullptr;
    ComposeFab *m_fab = nullptr;
};

} // namespace qbk
