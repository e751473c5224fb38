/*
 * Decides which screen fills the main window and keeps it in step with the store. Store changes
 * and user actions update a few flags (the navigation entry, the tab, whether the composer or the
 * sign-in code was asked for) and then call render(). That derives the route from the store and
 * the flags, rebuilds the screen when the route differs, and in the split route does the same one
 * level down for the detail pane, by key. Handlers therefore set their flags first and render
 * last. The consent sheet lies over whatever is routed and disables it.
 */
#include "shell/window_root_view.h"

#include "platform/in_process_notifications.h"
#include "shell/consent_sheet.h"
#include "shell/settings_view.h"
#include "shell/window_queue_pane.h"
#include "shell/window_sidebar.h"
#include "store/app_store.h"
#include "views/compose_view.h"
#include "views/focus_keeper.h"
#include "views/pairing_view.h"
#include "views/palette.h"
#include "views/small_controls.h"
#include "views/station_sign_in_qr_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qbk {

namespace {

// Empty both without a device and with a device nobody is signed in on.
std::optional<QString> signedInId(const AppStore &store)
{
    return store.device() ? store.device()->signedInMemberId : std::nullopt;
}

// Takes `widget` out of its layout and deletes it on a later turn: it may
// hold the button whose press led here.
void retire(QWidget *widget)
{
    // Leaving the layout at once keeps the old widget from taking room beside its replacement
    // until it is deleted.
    if (!widget)
        return;
    widget->hide();
    if (QWidget *parent = widget->parentWidget())
        if (QLayout *layout = parent->layout())
            layout->removeWidget(widget);
    widget->deleteLater();
}

} // namespace

// The consent host has to exist before the first render(), because setRouteContent() asks it for
// its sheet and raises it. Its callback can run while no screen has been made yet, hence the test
// of m_content.
WindowRootView::WindowRootView(AppStore *store, CrashReporter *crashReporter, QWidget *parent)
    : QWidget(parent), m_store(store), m_settingsFactory([](AppStore *s) { return new SettingsView(s); })
{
    setObjectName(QStringLiteral("windowRootView"));
    setMinimumSize(kMinimumSize);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Under the sheet the routed screen takes no click and no focus; a
    // screen routed to while it shows is made the same way.
    m_consent = new ConsentSheetHost(crashReporter, this, kMinimumSize, [this](bool covered) {
        if (m_content)
            m_content->setEnabled(!covered);
    });
    // The current values are recorded before connecting, so the first change signal is compared
    // with the state at construction and does not pass for a new pairing, sign-in or room.
    if (m_store) {
        m_lastPaired = m_store->isPaired();
        m_lastSignedIn = signedInId(*m_store);
        m_lastConfirmed = m_store->confirmedFlexibleRoomId();
        connect(m_store, &AppStore::changed, this, &WindowRootView::storeChanged);
    }
    connect(InProcessNotificationCenter::defaultCenter(), &InProcessNotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == NotificationName::debugOpenCompose)
                    debugOpenCompose();
            });
    render();
    // The focus that loses its control goes to what now shows: the sheet,
    // the detail pane beside the sidebar, or the routed screen.
    new FocusKeeper(this, [this]() -> QWidget * {
        if (ConsentSheet *sheet = consentSheet())
            return sheet;
        return m_detailContent ? m_detailContent : m_content;
    });
}

// ---- derived values -------------------------------------------------------

bool WindowRootView::needsSharedSignIn() const
{
    return m_store && window::needsSharedSignIn(m_store->role(), m_store->device());
}

bool WindowRootView::canCompose() const
{
    return m_store && window::canCompose(m_store->role(), m_store->confirmedFlexibleRoomId());
}

std::optional<QString> WindowRootView::queueRoomId() const
{
    return m_store ? window::queueRoomId(m_store->role(), m_store->confirmedFlexibleRoomId()) : std::nullopt;
}

std::optional<QString> WindowRootView::composeFixedRoomId() const
{
    if (!m_store)
        return std::nullopt;
    const std::optional<Device> &device = m_store->device();
    return window::composeFixedRoomId(m_store->role(), m_store->confirmedFlexibleRoomId(),
                                      device ? device->roomId : std::nullopt, m_store->signedInMember().has_value());
}

std::optional<QString> WindowRootView::composeHomeRoomId() const
{
    if (!m_store)
        return std::nullopt;
    const std::optional<Device> &device = m_store->device();
    return window::composeHomeRoomId(m_store->role(), device ? device->roomId : std::nullopt);
}

// Joins what the composer is built from: who sends, and the fixed and home rooms. renderDetail()
// puts it in its key, so a change in the result replaces the composer.
QString WindowRootView::composeIdentity() const
{
    const std::optional<Member> signedIn = m_store ? m_store->signedInMember() : std::nullopt;
    const std::optional<Member> own = m_store ? m_store->deviceMember() : std::nullopt;
    return window::composeIdentity(signedIn ? std::optional<QString>(signedIn->id) : std::nullopt,
                                   own ? std::optional<QString>(own->id) : std::nullopt, composeFixedRoomId(),
                                   composeHomeRoomId());
}

// Picks the count by the same room and tab rule as the queue pane, so both agree for the same tab.
qint64 WindowRootView::waitingCount() const
{
    if (!m_store)
        return 0;
    const std::optional<QString> room = queueRoomId();
    return (m_tab == SignalTab::sent ? m_store->sentCount(room) : m_store->receivedCountForRoom(room)).waiting;
}

// ---- actions -------------------------------------------------------------

void WindowRootView::setNav(WindowNav nav)
{
    m_nav = nav;
    render();
}

void WindowRootView::setTab(SignalTab tab)
{
    m_tab = tab;
    render();
}

void WindowRootView::openCompose()
{
    // Drops the error of an earlier action before the composer is made.
    if (m_store)
        m_store->setLastError(std::nullopt);
    m_showCompose = true;
    render();
}

void WindowRootView::closeCompose()
{
    m_showCompose = false;
    render();
}

void WindowRootView::requestSignInQr()
{
    m_showSignInQr = true;
    render();
}

// Does nothing for the other roles. There is no render() here: storeChanged() notices the
// confirmed room when the store reports it.
void WindowRootView::pickRoom(const Room &room)
{
    if (m_store && m_store->role() == DeviceRole::shared)
        m_store->confirmFlexibleRoom(room.id);
}

// ---- handlers ------------------------------------------------------------

void WindowRootView::applyInitialTab()
{
    // Runs its choice once, at the first call with a paired store. The flag is set for every role,
    // so a later change of role or pairing does not override the tab the user is on. It does not
    // render; its callers do that afterwards.
    if (m_didSetInitialTab || !m_store || !m_store->isPaired())
        return;
    m_didSetInitialTab = true;
    if (m_store->role() == DeviceRole::room)
        m_tab = SignalTab::sent;
}

// Compares the store with the values last seen, so that each transition resets its flags once and
// an unrelated change leaves an open composer alone. All of this comes before render(), which
// reads the flags.
void WindowRootView::storeChanged()
{
    if (!m_store)
        return;
    const bool paired = m_store->isPaired();
    if (paired != m_lastPaired) {
        m_lastPaired = paired;
        applyInitialTab();
    }
    const std::optional<QString> signedIn = signedInId(*m_store);
    if (signedIn != m_lastSignedIn) {
        m_lastSignedIn = signedIn;
        // Signing in fulfils a request for the sign-in code, while signing out leaves such a
        // request standing. The composer closes either way: going from nobody to a member clears
        // both flags, going from a member to nobody clears m_showCompose alone.
        if (signedIn)
            m_showSignInQr = false;
        m_showCompose = false;
    }
    const std::optional<QString> confirmed = m_store->confirmedFlexibleRoomId();
    if (confirmed != m_lastConfirmed) {
        m_lastConfirmed = confirmed;
        // Losing the room closes the composer. Moving from one room to another does not, though
        // the composer is made anew if its identity changes with the room.
        if (!confirmed)
            m_showCompose = false;
    }
    render();
}

// Ignored when unpaired or where composing is not possible. The navigation is set back to the
// signals as well, since the detail shown depends on it and not just on the compose flag.
void WindowRootView::debugOpenCompose()
{
    if (!m_store || !m_store->isPaired() || !canCompose())
        return;
    m_nav = WindowNav::signals;
    m_showCompose = true;
    render();
}

// A store that was paired before the window was made causes no pairing change, so the initial tab
// is also applied here, ahead of the render() that uses it. The sheet is asked to take the focus
// last, once the screen under it is in place.
void WindowRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyInitialTab();
    render();
    m_consent->focus();
}

void WindowRootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::background().resolve());
}

// ---- rendering -----------------------------------------------------------

PairingView *WindowRootView::pairingView() const
{
    // m_routeChild holds a different kind of widget for each route, so the route is tested before
    // the cast.
    return m_route == WindowRoute::pairing ? qobject_cast<PairingView *>(m_routeChild) : nullptr;
}

ComposeView *WindowRootView::composeView() const
{
    // m_detail keeps its last value after the split route is left, but m_detailChild is null by
    // then, so the result is null too.
    return m_detail == WindowDetail::compose ? qobject_cast<ComposeView *>(m_detailChild) : nullptr;
}

WindowQueuePane *WindowRootView::queuePane() const
{
    return m_detail == WindowDetail::queue ? qobject_cast<WindowQueuePane *>(m_detailChild) : nullptr;
}

ConsentSheet *WindowRootView::consentSheet() const { return m_consent->sheet(); }

void WindowRootView::declineConsent() { m_consent->decline(); }

// The host's layout makes the child its own, so retiring the host also deletes the column. The two
// equal stretches share the width left over.
QWidget *WindowRootView::centredColumn(QWidget *child)
{
    auto *host = new QWidget;
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    child->setFixedWidth(kColumnWidth);
    row->addWidget(child);
    row->addStretch(1);
    return host;
}

// Can be called as often as wanted: with the same route it only refreshes what is there.
// m_routeBuilt forces the first build, when m_route may already equal the wanted route without any
// screen behind it.
void WindowRootView::render()
{
    if (!m_store)
        return;
    const WindowRoute route
        = window::route(m_store->isPaired(), m_store->needsStationSignIn(), needsSharedSignIn(), m_showSignInQr);
    if (!m_routeBuilt || route != m_route)
        setRouteContent(route);
    switch (route) {
    case WindowRoute::pairing: break;
    case WindowRoute::signInRequired:
    case WindowRoute::signInRequested:
        // The names can change while the route stays the same, so they are set on every render and
        // not just when the view is made.
        m_signIn->setStationName(window::stationTitle(m_store->role(), m_store->deviceRoom(), m_store->device()));
        m_signIn->setOfficeName(m_store->office() ? m_store->office()->name : QString());
        break;
    case WindowRoute::split:
        m_sidebar->setNav(m_nav);
        renderDetail();
        break;
    }
}

void WindowRootView::setRouteContent(WindowRoute route)
{
    retire(m_content);
    // All of these belong to the retired screen and are cleared together, so nothing reaches into
    // a widget waiting for deletion. No detail has an empty key, so clearing m_detailKey makes
    // renderDetail() build its pane again when the split route returns.
    m_content = nullptr;
    m_routeChild = nullptr;
    m_signIn = nullptr;
    m_sidebar = nullptr;
    m_detailHost = nullptr;
    m_detailContent = nullptr;
    m_detailWidget = nullptr;
    m_detailChild = nullptr;
    m_detailKey.clear();
    m_route = route;
    m_routeBuilt = true;

    switch (route) {
    case WindowRoute::pairing:
        m_routeChild = new PairingView(m_store);
        m_content = centredColumn(m_routeChild);
        break;
    case WindowRoute::signInRequired:
    case WindowRoute::signInRequested: {
        StationSignInQrView::Fields fields;
        fields.stationName = window::stationTitle(m_store->role(), m_store->deviceRoom(), m_store->device());
        fields.officeName = m_store->office() ? m_store->office()->name : QString();
        fields.signInHint = window::signInHintKey(m_store->role());
        // Only a sign-in the user asked for can be left again; the required one gets no way back.
        // Going back renders, which retires the very view that made the call, so its deletion has
        // to wait.
        if (route == WindowRoute::signInRequested)
            fields.onBack = [this] {
                m_showSignInQr = false;
                render();
            };
        fields.rotateAfter = 50;
        m_signIn = new StationSignInQrView(m_store, std::move(fields));
        m_routeChild = m_signIn;
        m_content = centredColumn(m_signIn);
        break;
    }
    case WindowRoute::split: {
        m_content = new QWidget;
        auto *row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_sidebar = new WindowSidebar(m_store, m_nav, [this](const Room &room) { pickRoom(room); });
        connect(m_sidebar, &WindowSidebar::navChosen, this, &WindowRootView::setNav);
        row->addWidget(m_sidebar);
        auto *divider = new ColorFill(Palette::hairline());
        divider->setFixedWidth(1);
        row->addWidget(divider);
        m_detailContent = new QWidget;
        m_detailContent->setObjectName(QStringLiteral("detailPane"));
        m_detailHost = new QVBoxLayout(m_detailContent);
        m_detailHost->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_detailContent, 1);
        m_routeChild = m_content;
        break;
    }
    }
    m_layout->addWidget(m_content);
    // A screen made while the sheet is up starts disabled, as the sheet's callback ran for the
    // screen before it. The new widget also stacks above its siblings, so the sheet is raised over
    // it again.
    m_content->setEnabled(!consentSheet());
    m_content->show();
    m_consent->raise();
}

// The key tells whether the present pane can stay. Switching from Received to Sent keeps "queue",
// so the pane lives on and is just rendered with the other tab. The composer's key also carries
// its identity, so a plain store change leaves it and its contents in place, while a different
// sender or room gives a new one.
void WindowRootView::renderDetail()
{
    const WindowDetail detail = window::detail(m_nav, m_showCompose);
    QString key;
    switch (detail) {
    case WindowDetail::settings: key = QStringLiteral("settings"); break;
    case WindowDetail::compose: key = QStringLiteral("compose:") + composeIdentity(); break;
    case WindowDetail::queue: key = QStringLiteral("queue"); break;
    }
    if (key != m_detailKey) {
        retire(m_detailWidget);
        m_detailWidget = nullptr;
        m_detailChild = nullptr;
        m_detail = detail;
        m_detailKey = key;
        QWidget *child = nullptr;
        switch (detail) {
        case WindowDetail::settings: {
            // The settings may be taller than the window allows: they scroll.
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            // Lets the background painted by paintEvent() show through.
            scroll->viewport()->setAutoFillBackground(false);
            scroll->setWidget(m_settingsFactory(m_store));
            // Has to follow setWidget(), which turns the filling on for the widget it is given.
            scroll->widget()->setAutoFillBackground(false);
            m_detailChild = scroll;
            child = scroll;
            break;
        }
        case WindowDetail::compose: {
            auto *compose = new ComposeView(
                m_store, [this] { closeCompose(); }, composeFixedRoomId(), composeHomeRoomId());
            compose->setObjectName(QStringLiteral("windowComposer"));
            m_detailChild = compose;
            child = centredColumn(compose);
            break;
        }
        case WindowDetail::queue:
            m_detailChild = new WindowQueuePane(
                m_store,
                {[this](SignalTab tab) { setTab(tab); }, [this] { openCompose(); }, [this] { requestSignInQr(); }});
            child = m_detailChild;
            break;
        }
        // For the composer this is the centred host while m_detailChild is the composer inside it:
        // the host is what gets retired, the child is what the accessors return.
        m_detailWidget = child;
        m_detailHost->addWidget(child);
        child->show();
    }
    // Runs on every render and not just after a build: a new pane has no title or list until its
    // first render(), and an existing one takes the tab and the store's news from here.
    if (WindowQueuePane *pane = queuePane())
        pane->render(m_tab);
}

} // namespace qbk
