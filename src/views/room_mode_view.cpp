/*
 * Decides what a room computer shows and keeps it in step with the store. Store changes, button
 * handlers and being shown or hidden lead to render(), which puts the sign-in screen first, then
 * the composer, then the main column. A content is rebuilt only when its key differs from the one
 * on show. The column is filled in two steps: buildColumn() makes the fixed parts, updateColumn()
 * sets texts, counts, the queue and the error. Without a store the readers fall back to default
 * texts, no values and zero counts.
 */
#include "views/room_mode_view.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/compose_view.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/role_view_parts.h"
#include "views/small_controls.h"
#include "views/station_sign_in_qr_view.h"
#include "views/symbol_view.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qbk {

namespace {

// This key and the next lead to the same view class, but only the second has a way back; a key
// each makes render() rebuild when sign-in turns from requested to required.
const QString kSignInKey = QStringLiteral("sign-in");
const QString kSignInBackKey = QStringLiteral("sign-in-back");
const QString kColumnKey = QStringLiteral("column");

} // namespace

RoomModeView::RoomModeView(AppStore *store, QWidget *parent) : StationScreen(store, SignalTab::sent, parent)
{
    if (m_store) {
        // Taken before the first render(), so a member already signed in is not mistaken for one
        // who has just signed in.
        m_lastSignedIn = m_store->device() ? m_store->device()->signedInMemberId : std::nullopt;
        connect(m_store, &AppStore::changed, this, &RoomModeView::render);
    }
    render();
}

// ---- what the store says ----------------------------------------------

QString RoomModeView::title() const
{
    const auto room = m_store ? m_store->deviceRoom() : std::nullopt;
    return room ? room->name : L(QStringLiteral("This room"));
}

QString RoomModeView::officeLine() const { return m_store && m_store->office() ? m_store->office()->name : QString(); }

std::optional<QString> RoomModeView::hint() const
{
    const auto room = m_store ? m_store->deviceRoom() : std::nullopt;
    if (!room)
        return std::nullopt;
    const QString key = m_store->signedInMember() ? QStringLiteral("hint-home-room-signed-in")
                                                  : QStringLiteral("hint-home-room-by-admin");
    QString text = L(key);
    text.replace(QStringLiteral("{room}"), room->name);
    return text;
}

QString RoomModeView::composerIdentity() const
{
    const auto member = m_store ? m_store->signedInMember() : std::nullopt;
    return member ? member->id : QStringLiteral("autonomous-room");
}

std::optional<QString> RoomModeView::composerFixedRoomId() const
{
    // With a member signed in no room is fixed; the home room still reaches the composer as an
    // argument of its own.
    if (!m_store || m_store->signedInMember())
        return std::nullopt;
    return composerHomeRoomId();
}

std::optional<QString> RoomModeView::composerHomeRoomId() const
{
    return m_store && m_store->device() ? m_store->device()->roomId : std::nullopt;
}

qint64 RoomModeView::receivedCount() const
{
    const auto acting = m_store ? m_store->actingMember() : std::nullopt;
    return acting ? m_store->receivedCountForMember(acting->id).total : 0;
}

qint64 RoomModeView::sentCount() const { return m_store ? m_store->sentCount().total : 0; }

// ---- actions -------------------------------------------------------------

void RoomModeView::openCompose()
{
    // The composer clears lastError itself when it is shown.
    m_showCompose = true;
    render();
}

void RoomModeView::requestSignInQr()
{
    m_showSignInQr = true;
    render();
}

void RoomModeView::resetForAppearance()
{
    m_showCompose = false;
    m_tab = SignalTab::sent;
    m_showSignInQr = false;
    render();
}

// ---- rendering -----------------------------------------------------------

void RoomModeView::dropParts()
{
    // These widgets go with the old content. Clearing m_queueKey matters too: if it still read
    // "sent", updateColumn() would see no change and leave the new column without a queue.
    m_error = nullptr;
    m_header = nullptr;
    m_tabs = nullptr;
    m_queueHost = nullptr;
    m_queue = nullptr;
    m_queueKey.clear();
    m_fab = nullptr;
}
void RoomModeView::appearanceChanged() { resetForAppearance(); }

void RoomModeView::render()
{
    const std::optional<QString> signedIn
        = m_store && m_store->device() ? m_store->device()->signedInMemberId : std::nullopt;
    // Acts on a change alone. Example: nobody is signed in and the QR screen was asked for; the
    // store then reports member "m1", the flag falls, and this same pass moves on past the sign-in
    // screen. A sign-out leaves the flag as it was.
    if (signedIn != m_lastSignedIn) {
        m_lastSignedIn = signedIn;
        if (signedIn)
            m_showSignInQr = false; // someone signed in: back to the column
    }

    // Required wins over requested, and both win over the composer. m_showCompose stays set
    // meanwhile, so the composer can come up once the sign-in screen is done.
    const bool required = m_store && m_store->needsStationSignIn();
    if (required || m_showSignInQr) {
        m_screen = required ? Screen::signInRequired : Screen::signInRequested;
        const QString key = required ? kSignInKey : kSignInBackKey;
        if (contentKey() != key) {
            StationSignInQrView::Fields fields;
            fields.stationName = title();
            fields.officeName = officeLine();
            fields.signInHint = QStringLiteral("Scan with the Quillbrook app to sign in.");
            if (!required)
                fields.onBack = [this] {
                    m_showSignInQr = false;
                    render();
                };
            fields.rotateAfter = 50;
            // `fields` can be captured by reference and moved from because setContent() calls the
            // builder once, before it returns.
            setContent(key, [&] { return new StationSignInQrView(m_store, std::move(fields)); });
        } else {
            signInView()->setStationName(title());
            signInView()->setOfficeName(officeLine());
        }
        return;
    }

    if (m_showCompose) {
        m_screen = Screen::composer;
        // A new composer whenever the signed-in member changes.
        const QString key = QStringLiteral("compose:") + composerIdentity();
        if (contentKey() != key)
            setContent(key, [this] {
                return new ComposeView(
                    m_store, [this] { closeCompose(); }, composerFixedRoomId(), composerHomeRoomId());
            });
        return;
    }

    m_screen = Screen::mainColumn;
    if (contentKey() != kColumnKey)
        setContent(kColumnKey, [this] { return buildColumn(); });
    // Needed right after building too: buildColumn() leaves the header's texts, the counts and the
    // queue to this call.
    updateColumn();
}

QWidget *RoomModeView::buildColumn()
{
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(16, 16, 16, 0);
    l->setSpacing(12);

    m_header = new StationHeader(QStringLiteral("Room computer"), [this] { signOut(); });
    l->addWidget(m_header);

    m_tabs = new QueueTabToggle(m_tab, 0, 0);
    connect(m_tabs, &QueueTabToggle::tabPressed, this, &RoomModeView::setTab);
    l->addWidget(m_tabs);

    QVBoxLayout *innerLayout = nullptr;
    QScrollArea *scroll = makeScrollingColumnUnderComposeButton(&innerLayout, 76);
    // The queue has a layout of its own, so a section swapped in later lands above the error line,
    // not after it.
    m_queueHost = new QVBoxLayout;
    m_queueHost->setContentsMargins(0, 0, 0, 0);
    innerLayout->addLayout(m_queueHost);
    m_error = makeErrorLine();
    innerLayout->addWidget(m_error);
    innerLayout->addStretch(1);
    l->addWidget(scroll, 1);

    m_fab = new ComposeFab([this] { openCompose(); });
    auto *host = new OverlayHost(column, m_fab);
    host->setOverlayVisible(true);
    return host;
}

QString RoomModeView::queueKey() const
{
    if (m_tab == SignalTab::sent)
        return QStringLiteral("sent");
    // Names the kind of queue, not the member: passing from one acting member to another keeps the
    // section.
    return m_store && m_store->actingMember() ? QStringLiteral("received") : QStringLiteral("send-only");
}

void RoomModeView::updateColumn()
{
    m_header->setTexts(title(), officeLine(), hint());
    m_header->setMember(m_store ? m_store->signedInMember() : std::nullopt);
    m_tabs->setTab(m_tab);
    m_tabs->setCounts(receivedCount(), sentCount());

    const QString key = queueKey();
    if (key != m_queueKey) {
        // The old queue lives until the event loop deletes it; hidden, it takes no room in
        // m_queueHost beside the new one.
        if (m_queue) {
            m_queue->hide();
            m_queue->deleteLater();
        }
        QueueSection *section = nullptr;
        if (key == QLatin1String("sent"))
            m_queue = section = new SentQueueSection(m_store, std::nullopt);
        else if (key == QLatin1String("received"))
            m_queue = section = new PersonalQueueSection(m_store, false, std::nullopt);
        else
            m_queue = makeSendOnlyState([this] { requestSignInQr(); }, 20);
        m_queueKey = key;
        m_queueHost->addWidget(m_queue);
        // The send-only state is no QueueSection and gets no focus links. In tabs(), 1 is the sent
        // tab and 0 the received one.
        if (section) {
            // A row that leaves with the focus hands it to this queue's tab;
            // the compose button comes after the rows.
            section->setFocusFallback(m_tabs->tabs().at(m_tab == SignalTab::sent ? 1 : 0));
            section->setFocusSuccessor(m_fab);
        }
    }
    // Runs on each update, so the line goes away once the store holds no error.
    showError(m_error, m_store ? m_store->lastError() : std::nullopt);
}

} // namespace qbk
