/*
 * Lays out the queue pane once and then refreshes it from the store on each render(). The
 * constructor builds the fixed frame with empty texts and zero counts; render() fills in the
 * title, counts, notices and error, and lets setList() swap the list when its kind or room
 * changes. Presses on the tabs, the compose button and the sign-in block change nothing here: they
 * go out through the actions, and a new tab comes back as the argument of render().
 */
#include "shell/window_queue_pane.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/panel_controls.h"
#include "views/role_view_parts.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qbk {

namespace {
constexpr int kListWidth = 560;
constexpr int kTabsWidth = 250;
} // namespace

// A null store still gives a complete pane, with the banner on stopped; render() then records the
// tab and leaves the rest as built. Each action may be empty, so every callback tests its function
// before calling it.
WindowQueuePane::WindowQueuePane(AppStore *store, Actions actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("queuePane"));
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(24, 16, 24, 24);
    l->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    m_title = new TextLabel(QString(), Typography::systemFont(27, QFont::Bold), Palette::ink());
    m_title->setObjectName(QStringLiteral("queueTitle"));
    titleRow->addWidget(m_title, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    m_banner = new ConnectionBanner(store ? store->connectionState() : ConnectionState::stopped);
    titleRow->addWidget(m_banner, 0, Qt::AlignVCenter);
    l->addLayout(titleRow);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(12);
    m_tabs = new QueueTabToggle(m_tab, 0, 0);
    m_tabs->setFixedWidth(kTabsWidth);
    // The press is passed on without touching m_tab, so the title, the counts and the list change
    // together when render() is called with the new tab.
    connect(m_tabs, &QueueTabToggle::tabPressed, this, [this](SignalTab tab) {
        if (m_actions.setTab)
            m_actions.setTab(tab);
    });
    tabRow->addWidget(m_tabs, 0, Qt::AlignVCenter);
    tabRow->addStretch(1);
    m_waitingLabel = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::mutedInk());
    m_waitingLabel->setObjectName(QStringLiteral("waitingCount"));
    tabRow->addWidget(m_waitingLabel, 0, Qt::AlignVCenter);
    l->addLayout(tabRow);

    // The list: at most 560 points wide at the leading edge, clear of the
    // compose button at the bottom.
    QVBoxLayout *scrollColumn = nullptr;
    QScrollArea *scroll = makeScrollingColumnUnderComposeButton(&scrollColumn, 76);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *listColumn = new QWidget;
    listColumn->setAttribute(Qt::WA_StaticContents); // grows with its queue, from the top
    listColumn->setMaximumWidth(kListWidth);
    auto *column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_listHost = new QVBoxLayout;
    m_listHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_listHost);
    m_error = makeErrorLine();
    column->addWidget(m_error);
    listColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *leading = new QHBoxLayout;
    leading->setContentsMargins(0, 0, 0, 0);
    // The list takes the width first, up to its maximum, and the empty stretch gets what is left.
    // In a column 800 wide the list has 560 and the stretch 240; in one 400 wide the list has it
    // all.
    leading->addWidget(listColumn, 1);
    leading->addStretch(0);
    scrollColumn->addLayout(leading);
    scrollColumn->addStretch(1);
    l->addWidget(scroll, 1);

    m_fab = new ComposeFab([this] {
        if (m_actions.openCompose)
            m_actions.openCompose();
    });
    m_host = new OverlayHost(content, m_fab, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_host);
}

void WindowQueuePane::render(SignalTab tab)
{
    m_tab = tab;
    if (!m_store)
        return;
    const DeviceRole role = m_store->role();
    const std::optional<QString> confirmed = m_store->confirmedFlexibleRoomId();
    const std::optional<QString> roomId = window::queueRoomId(role, confirmed);
    const QueueCount received = m_store->receivedCountForRoom(roomId);
    const QueueCount sent = m_store->sentCount(roomId);
    const bool sentTab = tab == SignalTab::sent;

    m_title->setText(L(sentTab ? QStringLiteral("Sent") : QStringLiteral("Received")));
    m_banner->setState(m_store->connectionState());
    m_tabs->setTab(tab);
    // The tabs show totals, the label beside them what is waiting in the current tab. With 5
    // received, 2 of them waiting, and 3 sent, none waiting, the tabs get 5 and 3; the label reads
    // "2 waiting" on Received and is hidden on Sent.
    m_tabs->setCounts(received.total, sent.total);
    m_waiting = (sentTab ? sent : received).waiting;
    m_waitingLabel->setText(m_waiting >= 1 ? L(QStringLiteral("%lld waiting"), {m_waiting}) : QString());
    m_waitingLabel->setVisible(m_waiting >= 1);

    const std::optional<Member> acting = m_store->actingMember();
    // Must come before the notices below are touched: it may replace the list, and with it the
    // labels m_offShift and m_lastUsed point to. Both are null for the kinds of list that have no
    // such label.
    setList(window::queueList(role, confirmed, sentTab, acting.has_value()), roomId);
    // An unknown shift state does not show the notice; it takes a definite false.
    if (m_offShift)
        m_offShift->setVisible(acting && acting->onShift == std::optional<bool>(false));
    if (m_lastUsed) {
        const std::optional<Room> last = m_store->lastUsedFlexibleRoom();
        m_lastUsed->setText(
            last ? L(QStringLiteral("Last used: %@. Choose it or another room for this sign-in."), {last->name})
                 : QString());
        m_lastUsed->setVisible(last.has_value());
    }
    showError(m_error, m_store->lastError());
    m_host->setOverlayVisible(window::canCompose(role, confirmed));
}

void WindowQueuePane::setList(WindowQueueList kind, const std::optional<QString> &roomId)
{
    // Kind and room together identify the list, so a render() that changes neither keeps the
    // widgets, and with them their focus. The key holds at least a number and a colon, so it
    // differs from the empty m_listKey and the first call builds a list.
    const QString key = QString::number(int(kind)) + QLatin1Char(':') + roomId.value_or(QString());
    m_listKind = kind;
    if (key == m_listKey)
        return;
    m_listKey = key;
    if (m_list) {
        m_list->hide();
        m_list->deleteLater(); // it may hold the button whose press led here
    }
    // These point into the old list, which is about to be deleted; a kind that does not set them
    // again leaves them null.
    m_section = nullptr;
    m_offShift = nullptr;
    m_lastUsed = nullptr;
    switch (kind) {
    case WindowQueueList::chooseRoom:
        m_lastUsed = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::secondaryInk());
        m_list = new ChooseRoomCard(m_lastUsed, QStringLiteral("Pick a room in the sidebar."));
        break;
    case WindowQueueList::sent:
        m_section = new SentQueueSection(m_store, roomId);
        m_list = m_section;
        break;

    case WindowQueueList::sendOnly:
        m_list = makeSendOnlyState(
            [this] {
                if (m_actions.requestSignInQr)
                    m_actions.requestSignInQr();
            },
            28);
        break;
    case WindowQueueList::received: {
        m_list = new QWidget;
        m_list->setAttribute(Qt::WA_StaticContents); // grows with its queue, from the top
        auto *l = new QVBoxLayout(m_list);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        m_offShift = new TextLabel(L(QStringLiteral("You're off shift. You won't receive new signals.")),
                                   Typography::font(TextStyle::caption), Palette::mutedInk());
        m_offShift->setObjectName(QStringLiteral("offShift"));
        m_offShift->setWraps(true);
        l->addWidget(m_offShift);
        m_section = new PersonalQueueSection(m_store, false, roomId);
        l->addWidget(m_section);
        break;
    }
    }
    m_listHost->addWidget(m_list);
    m_list->show();
    // The choose-room card and the send-only block have no section, so there are no rows to hand
    // the focus on from.
    if (m_section) {
        // A row that leaves with the focus hands it to this queue's tab;
        // the compose button comes after the rows.
        m_section->setFocusFallback(m_tabs->tabs().at(kind == WindowQueueList::sent ? 1 : 0));
        m_section->setFocusSuccessor(m_fab);
    }
}

} // namespace qbk
