/*
 * Keeps a shared workstation's panel in step with the store through one method, render(), which
 * runs on each store change and after the actions here. One key names the content on show and a
 * second names the body inside the main column; a part is rebuilt when its key changes and
 * otherwise updated in place. The builders leave texts, counts and the picker's rows unset, so
 * updateColumn() has to follow them.
 */
#include "views/shared_mode_view.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/compose_view.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/role_view_parts.h"
#include "views/small_controls.h"
#include "views/station_sign_in_qr_view.h"
#include "views/symbol_view.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qbk {

namespace {

const QString kSignInKey = QStringLiteral("sign-in");
const QString kColumnKey = QStringLiteral("column");
const QString kNoRoomKey = QStringLiteral("no-room");

} // namespace

SharedModeView::SharedModeView(AppStore *store, QWidget *parent) : StationScreen(store, SignalTab::received, parent)
{
    if (m_store) {
        m_lastSignedIn = m_store->device() ? m_store->device()->signedInMemberId : std::nullopt;
        m_lastConfirmed = m_store->confirmedFlexibleRoomId();
        connect(m_store, &AppStore::changed, this, &SharedModeView::render);
    }
    render();
}

// ---- what the store says ----------------------------------------------

QString SharedModeView::stationName() const
{
    const auto device = m_store ? m_store->device() : std::nullopt;
    return device && device->name ? *device->name : L(QStringLiteral("Flexible workstation"));
}

QString SharedModeView::officeLine() const
{
    return m_store && m_store->office() ? m_store->office()->name : QString();
}

QString SharedModeView::composerIdentity() const
{
    const auto member = m_store ? m_store->signedInMember() : std::nullopt;
    const auto room = m_store ? m_store->confirmedFlexibleRoomId() : std::nullopt;
    // Member "m7" in room "r2" gives "m7:r2"; with neither, the result is "workstation:". render()
    // builds the composer's key from it.
    return (member ? member->id : QStringLiteral("workstation")) + QLatin1Char(':') + room.value_or(QString());
}

std::optional<QString> SharedModeView::lastUsedLine() const
{
    const auto room = m_store ? m_store->lastUsedFlexibleRoom() : std::nullopt;
    if (!room)
        return std::nullopt;
    return L(QStringLiteral("Last used: %@. Choose it or another room for this sign-in."), {room->name});
}

// ---- actions -------------------------------------------------------------

void SharedModeView::openCompose()
{
    if (m_store)
        m_store->setLastError(std::nullopt);
    m_showCompose = true;
    render();
}

void SharedModeView::chooseRoom(const QString &roomId)
{
    if (roomId.isEmpty() || !m_store)
        return;
    // The store decides; the picker then shows what it holds.
    m_store->confirmFlexibleRoom(roomId);
    // Needed even when the store refuses and nothing in it changes: the box has already moved to
    // the row the user picked, and syncPicker() moves it back.
    render();
}

void SharedModeView::resetPresentation()
{
    m_tab = SignalTab::received;
    m_showCompose = false;
    render();
}

// ---- rendering -----------------------------------------------------------

void SharedModeView::dropParts()
{
    // Forgets the pointers without deleting what they point to. The body key has to go with them:
    // if it stayed, setBody() would take a new column's body for the one already built and leave
    // the column empty.
    m_lastUsed = m_error = nullptr;
    m_header = nullptr;
    m_picker = nullptr;
    m_pickerRooms.clear();
    m_bodyHost = nullptr;
    m_body = nullptr;
    m_bodyKey.clear();
    m_tabs = nullptr;
    m_section = nullptr;
    m_sectionHost = nullptr;
    m_card = nullptr;
    m_host = nullptr;
    m_fab = nullptr;
}
void SharedModeView::appearanceChanged() { resetPresentation(); }

void SharedModeView::render()
{
    const auto device = m_store ? m_store->device() : std::nullopt;
    const std::optional<QString> signedIn = device ? device->signedInMemberId : std::nullopt;
    const std::optional<QString> confirmed = m_store ? m_store->confirmedFlexibleRoomId() : std::nullopt;
    // Another member, a sign-out or a sign-in, or the confirmed room gone:
    // start afresh.
    bool reset = false;
    if (signedIn != m_lastSignedIn) {
        m_lastSignedIn = signedIn;
        reset = true;
    }
    if (confirmed != m_lastConfirmed) {
        m_lastConfirmed = confirmed;
        // Losing the room resets the view; going from room A to room B does not, nor does
        // confirming a first one. The tab then stays, and an open composer is replaced through its
        // key.
        if (!confirmed)
            reset = true;
    }
    if (reset) {
        // Set here and not through resetPresentation(), which would call render() from within
        // itself.
        m_tab = SignalTab::received;
        m_showCompose = false;
    }

    if (!signedIn) {
        m_screen = Screen::signedOut;
        // A sign-in screen already up is kept and gets new texts: a new one would start its code
        // requests and countdown over on an unrelated store change.
        if (contentKey() != kSignInKey) {
            StationSignInQrView::Fields fields;
            fields.stationName = stationName();
            fields.officeName = officeLine();
            fields.signInHint = QStringLiteral("Sign in first. After signing in, choose the current room.");
            fields.rotateAfter = 50;
            // The builder uses `fields` by reference and moves it out, so it has to run before
            // this block ends.
            setContent(kSignInKey, [&] { return new StationSignInQrView(m_store, std::move(fields)); });
        } else {
            signInView()->setStationName(stationName());
            signInView()->setOfficeName(officeLine());
        }
        return;
    }

    if (m_showCompose && confirmed) {
        m_screen = Screen::composing;
        // With member and room in the key, other store changes leave the open composer in place,
        // while another member or room gets a new one.
        const QString key = QStringLiteral("compose:") + composerIdentity();
        if (contentKey() != key)
            setContent(key, [&] {
                return new ComposeView(
                    m_store, [this] { closeCompose(); }, confirmed, std::nullopt);
            });
        return;
    }

    m_screen = confirmed ? Screen::roomChosen : Screen::noRoom;
    if (contentKey() != kColumnKey)
        setContent(kColumnKey, [this] { return buildColumn(); });
    updateColumn();
}

// Builds the frame that stays while rooms and tabs change. The body's place is left empty for
// setBody(), and the lower margin is 0 so that the body reaches the bottom edge.
QWidget *SharedModeView::buildColumn()
{
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(16, 16, 16, 0);
    l->setSpacing(12);

    m_header = new StationHeader(QStringLiteral("Flexible"), [this] { signOut(); });
    l->addWidget(m_header);

    // The current room.
    auto *roomRow = new QHBoxLayout;
    roomRow->setSpacing(8);
    roomRow->addWidget(new TextLabel(L(QStringLiteral("Current room")),
                                     Typography::font(TextStyle::caption, QFont::DemiBold), Palette::secondaryInk()),
                       0, Qt::AlignVCenter);
    m_picker = new QComboBox;
    m_picker->setAccessibleName(L(QStringLiteral("Current room")));
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_picker->setFont(Typography::font(TextStyle::caption));
    // Only the user's choice asks the store, never the programme's.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { chooseRoom(m_picker->itemData(index).toString()); });
    roomRow->addWidget(m_picker, 1);
    l->addLayout(roomRow);

    m_bodyHost = new QVBoxLayout;
    m_bodyHost->setContentsMargins(0, 0, 0, 0);
    l->addLayout(m_bodyHost, 1);

    m_fab = new ComposeFab([this] { openCompose(); });
    m_host = new OverlayHost(column, m_fab);
    return m_host;
}

void SharedModeView::syncPicker()
{
    QList<QPair<QString, QString>> rooms;
    const QList<Room> active = m_store ? m_store->activeRooms() : QList<Room>();
    for (const Room &room : active)
        rooms.append({room.id, room.name});
    QSignalBlocker block(m_picker);
    // An unchanged list keeps its rows, so a store change elsewhere does not disturb the box. The
    // count test is for a new box with no active rooms: both lists are then empty and equal, yet
    // the prompt row must still be added.
    if (rooms != m_pickerRooms || m_picker->count() == 0) {
        m_pickerRooms = rooms;
        m_picker->clear();
        m_picker->addItem(L(QStringLiteral("Choose a room…")), QString());
        for (const auto &[id, name] : rooms)
            m_picker->addItem(name, id);
    }
    const QString confirmed = m_store ? m_store->confirmedFlexibleRoomId().value_or(QString()) : QString();
    // Row 0 is the prompt, so with active rooms r1 and r2 a confirmed r2 gives row 2. No confirmed
    // room, or one that is not among the active ones, falls back to row 0.
    m_picker->setCurrentIndex(std::max(0, m_picker->findData(confirmed)));
    m_picker->setEnabled(!rooms.isEmpty());
}

void SharedModeView::setBody(const QString &key)
{
    if (key == m_bodyKey)
        return;
    if (m_body) {
        // deleteLater() keeps the old widgets alive until control returns to the event loop, in
        // case one of them is on the call stack; hiding takes them off the panel at once.
        m_body->hide();
        m_body->deleteLater();
    }
    m_tabs = nullptr;
    m_section = nullptr;
    m_sectionHost = nullptr;
    m_card = nullptr;
    m_lastUsed = nullptr;
    m_bodyKey = key;
    m_body = new QWidget;
    auto *l = new QVBoxLayout(m_body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    m_error = makeErrorLine();
    const std::optional<QString> room = m_store ? m_store->confirmedFlexibleRoomId() : std::nullopt;
    if (key == kNoRoomKey || !room) {
        m_lastUsed = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::secondaryInk());
        m_card = new ChooseRoomCard(m_lastUsed);
        l->addWidget(m_card);
        l->addWidget(m_error);
        l->addStretch(1);
    } else {
        m_tabs = new QueueTabToggle(m_tab, 0, 0);
        connect(m_tabs, &QueueTabToggle::tabPressed, this, &SharedModeView::setTab);
        l->addWidget(m_tabs);
        QVBoxLayout *innerLayout = nullptr;
        QScrollArea *scroll = makeScrollingColumnUnderComposeButton(&innerLayout, 76);
        m_sectionHost = new QVBoxLayout;
        m_sectionHost->setContentsMargins(0, 0, 0, 0);
        innerLayout->addLayout(m_sectionHost);
        // Comes after the tabs and the section's layout exist, since showSection() uses both; the
        // error line then goes below the section.
        showSection(*room);
        innerLayout->addWidget(m_error);
        innerLayout->addStretch(1);
        l->addWidget(scroll, 1);
    }
    m_bodyHost->addWidget(m_body);
}

// Swaps the queue under the tabs without replacing them or the scroll area. It needs m_tabs,
// m_sectionHost and m_fab to be set.
void SharedModeView::showSection(const QString &room)
{
    if (m_section) {
        m_section->hide();
        m_sectionHost->removeWidget(m_section);
        m_section->deleteLater();
    }
    m_sectionTab = m_tab;
    if (m_tab == SignalTab::received)
        m_section = new PersonalQueueSection(m_store, false, room);
    else
        m_section = new SentQueueSection(m_store, room);
    m_sectionHost->addWidget(m_section);
    // A row that leaves with the focus hands it to this queue's tab; the
    // compose button comes after the rows.
    m_section->setFocusFallback(m_tabs->tabs().at(m_tab == SignalTab::sent ? 1 : 0));
    m_section->setFocusSuccessor(m_fab);
}

void SharedModeView::updateColumn()
{
    m_header->setTexts(stationName(), officeLine());
    m_header->setMember(m_store ? m_store->signedInMember() : std::nullopt);
    syncPicker();

    const std::optional<QString> room = m_store ? m_store->confirmedFlexibleRoomId() : std::nullopt;
    // A new room builds its section inside setBody(), which leaves m_sectionTab equal to m_tab, so
    // the test below does not build it twice. When just the tab changes, setBody() returns early
    // and the test swaps the section.
    setBody(room ? QStringLiteral("room:%1").arg(*room) : kNoRoomKey);
    if (room && m_sectionHost && m_sectionTab != m_tab)
        showSection(*room);
    // The tabs exist only in a room's body, and the room is read from the store, so the store
    // needs no test here.
    if (m_tabs) {
        m_tabs->setTab(m_tab);
        m_tabs->setCounts(m_store->receivedCountForRoom(room).total, m_store->sentCount(room).total);
    }
    if (m_lastUsed) {
        const std::optional<QString> line = lastUsedLine();
        m_lastUsed->setText(line.value_or(QString()));
        m_lastUsed->setVisible(line.has_value());
    }
    showError(m_error, m_store ? m_store->lastError() : std::nullopt);
    m_host->setOverlayVisible(room.has_value());
}

} // namespace qbk
