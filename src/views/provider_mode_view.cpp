/*
 * Switches the member's screen between two contents, the column and the composer, each known by a
 * string key. render() is the one way in: it runs at construction, on each changed() of the store
 * and after the composer opens or closes. It builds the wanted content when the current key is a
 * different one and then, for the column, writes the store's present values into the widgets. The
 * part pointers belong to the column built last, so dropParts() has to reset them when that column
 * goes.
 */
#include "views/provider_mode_view.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/compose_view.h"
#include "views/member_status_control.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/queue_sections.h"
#include "views/role_view_parts.h"
#include "views/small_controls.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

namespace {

const QString kColumnKey = QStringLiteral("column");

// "Send a request": the paper plane and the text on a wide yellow button.
class SendRequestButton : public PlainButton {
public:
    SendRequestButton()
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(text());
        setObjectName(QStringLiteral("sendRequest"));
    }
    static QString text() { return L(QStringLiteral("Send a request")); }
    static QFont font() { return Typography::font(TextStyle::callout, QFont::DemiBold); }
    static qreal side() { return Symbols::sideForFontSize(Typography::pixelSize(TextStyle::callout)); }
    // Room for the symbol, a gap of 8 and the text, with 10 left on every side: a symbol 16 wide
    // and a text 100.3 wide give ceil(124.3) + 20 = 145. paintEvent() draws with the same gap, so
    // the two have to change together.
    QSize sizeHint() const override
    {
        const QSizeF t = paint::textSize(font(), text());
        return {int(std::ceil(side() + 8 + t.width())) + 20, int(std::ceil(std::max(t.height(), side()))) + 20};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(pressOpacity());
        const QRectF r(rect());
        paint::fill(p, paint::roundedRect(r, 12), Palette::brandYellow().resolve());
        const QColor ink = Palette::inkOnYellow().resolve();
        // Symbol and text are centred as one group. In a button 300 wide a group of 124 starts at
        // x = 88, and with a symbol of 16 the text starts at 88 + 16 + 8 = 112.
        const qreal w = side() + 8 + paint::textSize(font(), text()).width();
        const qreal x = (r.width() - w) / 2;
        Symbols::paint(p, QStringLiteral("paperplane.fill"), QRectF(x, (r.height() - side()) / 2, side(), side()), ink);
        paint::textLine(p, QRectF(x + side() + 8, 0, r.width() - x - side() - 8, r.height()), font(), ink, text());
        // The ring's path lies 1 inside the edge, so its radius is 1 less than the button's 12 to
        // keep the corners parallel.
        paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 11));
    }
};

} // namespace

ProviderModeView::ProviderModeView(AppStore *store, QWidget *parent) : RoleScreen(parent), m_store(store)
{
    if (m_store)
        connect(m_store, &AppStore::changed, this, &ProviderModeView::render);
    // Without a store no changed() is connected, so this call alone brings up the column.
    render();
}

QString ProviderModeView::cardName() const
{
    const auto member = m_store ? m_store->deviceMember() : std::nullopt;
    return member ? member->name : L(QStringLiteral("Provider"));
}

QString ProviderModeView::departmentLine() const
{
    const auto member = m_store ? m_store->deviceMember() : std::nullopt;
    // A member is found only through m_store, so the pointer needs no second check here.
    return member ? m_store->departmentLabel(member->department, false) : QString();
}

bool ProviderModeView::offShiftNoteShown() const
{
    const auto member = m_store ? m_store->deviceMember() : std::nullopt;
    return member && member->onShift == false; // absent counts as on shift
}

void ProviderModeView::openCompose()
{
    // The old error goes first, so the column does not show it again after the composer closes,
    // unless a new one was set meanwhile. The flag is still false here, so a changed() sent by the
    // clearing would render the column.
    if (m_store)
        m_store->setLastError(std::nullopt);
    m_showCompose = true;
    render();
}

void ProviderModeView::closeCompose()
{
    // This is also the composer's own close callback, so the composer can still be on the call
    // stack while render() replaces it.
    m_showCompose = false;
    render();
}

// Null while the column is the content, because the cast then fails.
ComposeView *ProviderModeView::composeView() const { return qobject_cast<ComposeView *>(content()); }

void ProviderModeView::dropParts()
{
    m_avatarHost = nullptr;
    m_avatar = nullptr;
    // The key has to go together with the avatar: if it stayed, updateColumn() would find it
    // unchanged and leave the new column's avatar slot empty.
    m_avatarKey.clear();
    m_name = m_department = m_offShift = m_error = nullptr;
    m_status = nullptr;
    m_send = nullptr;
    m_queue = nullptr;
}
void ProviderModeView::appearanceChanged() { closeCompose(); }

void ProviderModeView::render()
{
    if (m_showCompose) {
        // A composer already shown is left alone, so a change in the store does not throw away
        // what is being typed.
        if (contentKey() != QLatin1String("compose"))
            setContent(QStringLiteral("compose"), [this] {
                return new ComposeView(
                    m_store, [this] { closeCompose(); }, std::nullopt, std::nullopt);
            });
        return;
    }
    if (contentKey() != kColumnKey)
        setContent(kColumnKey, [this] { return buildColumn(); });
    updateColumn();
}

// Builds the widgets with empty member texts and no avatar; updateColumn() fills them right after,
// and again on later renders without building anew.
QWidget *ProviderModeView::buildColumn()
{
    QVBoxLayout *l = nullptr;
    QScrollArea *scroll = makeScrollingColumn(&l, 16);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(14);

    // The member's card.
    auto *card = new QHBoxLayout;
    card->setSpacing(9);
    // An empty slot that keeps the avatar's place at the start of the card, so updateColumn() can
    // exchange the avatar without touching the rest.
    m_avatarHost = new QVBoxLayout;
    m_avatarHost->setContentsMargins(0, 0, 0, 0);
    card->addLayout(m_avatarHost);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    m_name = new TextLabel(QString(), Typography::font(TextStyle::headline), Palette::ink());
    names->addWidget(m_name);
    m_department = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::mutedInk());
    names->addWidget(m_department);
    card->addLayout(names, 1);
    m_status = new MemberStatusControl(m_store);
    card->addWidget(m_status, 0, Qt::AlignVCenter);
    l->addLayout(card);

    m_offShift = new TextLabel(L(QStringLiteral("You're off shift. You won't receive new signals.")),
                               Typography::font(TextStyle::caption), Palette::mutedInk());
    m_offShift->setWraps(true);
    l->addWidget(m_offShift);

    m_send = new SendRequestButton;
    m_send->setAction([this] { openCompose(); });
    l->addWidget(m_send);

    m_error = makeErrorLine();
    l->addWidget(m_error);

    auto *queue = new QVBoxLayout;
    queue->setSpacing(8);
    queue->addWidget(new SectionHeader(QStringLiteral("Your queue")));
    m_queue = new PersonalQueueSection(m_store, false, std::nullopt, nullptr,
                                       PersonalQueueSection::Placeholder::memberComputer);
    // A row that leaves with the focus and no row after it: the control
    // above the queue.
    m_queue->setFocusFallback(m_send);
    queue->addWidget(m_queue);
    l->addLayout(queue);
    l->addStretch(1);
    return scroll;
}

// Needs the widgets of buildColumn(), which render() makes sure of. The status control and the
// queue are not refreshed here; they were given the store itself.
void ProviderModeView::updateColumn()
{
    const auto member = m_store ? m_store->deviceMember() : std::nullopt;
    const std::optional<QString> color = member ? member->color : std::nullopt;
    // The avatar is made anew only when its name or colour changes.
    const QString avatarKey = cardName() + QLatin1Char('\n') + color.value_or(QStringLiteral("-"));
    // A member "Ana" without a colour has the key "Ana", a line break and "-"; gaining a colour
    // changes the last part and so replaces the avatar.
    if (avatarKey != m_avatarKey) {
        if (m_avatar)
            m_avatar->deleteLater();
        m_avatar = new MemberAvatar(cardName(), color, 28, Palette::background());
        m_avatarHost->addWidget(m_avatar);
        m_avatarKey = avatarKey;
    }
    m_name->setText(cardName());
    m_department->setText(departmentLine());
    m_offShift->setVisible(offShiftNoteShown());
    showError(m_error, m_store ? m_store->lastError() : std::nullopt);
}

} // namespace qbk
