/*
 * Builds and paints the column left of the detail pane: navigation rows, station status, room list
 * and footer. The store's narrower signals only mark what is out of date (a flag for the whole
 * room list, a set of ids for single rooms); its general `changed` signal then runs refresh(),
 * which does no more room work than the marks ask for, so a mark set after `changed` waits for the
 * next refresh. Once the sidebar has been shown, a refresh while it is hidden is put off until the
 * next show. Presses go outwards through navChosen and the room callback, and the rows look
 * different only once setNav() or a refresh passes the new state back in.
 */
#include "shell/window_sidebar.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/accessible_factory.h"
#include "views/brand.h"
#include "views/member_status_control.h"
#include "views/paint_util.h"
#include "views/role_view_parts.h"
#include "views/small_controls.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace qbk {

namespace {

constexpr qreal kRowRadius = 11;
// The nav and room paddings serve both sizeHint() and paintEvent() of their row. The gaps beside
// them (9 in a nav row, 8 in a room row) are literals repeated in both methods and have to be
// changed in pairs, or the measured width no longer fits what is painted.
constexpr QMarginsF kNavPadding(11, 8, 11, 8);
constexpr QMarginsF kBadgePadding(6, 2, 6, 2);
constexpr QMarginsF kRoomPadding(11, 5, 11, 5);
constexpr qreal kDot = 7;
constexpr int kRoomListHeight = 220;

QFont navTitleFont() { return Typography::font(TextStyle::callout, QFont::DemiBold); }
QFont badgeFont() { return Typography::font(TextStyle::caption2, QFont::Bold); }

// A row of the sidebar to assistive technology: pressed like a button,
// and selected while it is the page shown (or the current room).
class SidebarRowAccessible : public QAccessibleWidget {
public:
    // `selected` receives the widget on every query, so one class serves both kinds of row and
    // keeps no copy of the selection that could go stale.
    SidebarRowAccessible(QWidget *row, QAccessible::Role role, std::function<bool(const QWidget *)> selected)
        : QAccessibleWidget(row, role), m_selected(std::move(selected))
    { }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = m_selected(widget());
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // The tooltip only repeats the name (it is there for a cut name).
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return {};
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        // The press action is listed first, and only while the row is enabled; doAction() tests
        // the same condition, so a disabled room row neither offers a press nor carries one out.
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        // The cast needs the widget to be a button. That holds because sidebarAccessible() creates
        // this interface for the two row classes and nothing else.
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton *>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    std::function<bool(const QWidget *)> m_selected;
};

QAccessibleInterface *sidebarAccessible(const QString &className, QObject *object)
{
    // Guards the static_cast below: Qt passes factories any QObject, not just widgets.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // The names are compared with the meta-object's class name, namespace included. Renaming a row
    // class or the namespace without changing these strings still compiles, but its rows lose this
    // interface.
    if (className == QLatin1String("qbk::SidebarNavRow"))
        return new SidebarRowAccessible(widget, QAccessible::PageTab, [](const QWidget *w) {
            return static_cast<const SidebarNavRow *>(w)->isSelected();
        });
    if (className == QLatin1String("qbk::SidebarRoomRow"))
        return new SidebarRowAccessible(widget, QAccessible::Button, [](const QWidget *w) {
            return static_cast<const SidebarRoomRow *>(w)->isCurrent();
        });
    // Null tells Qt that this factory does not handle the class, so that others are asked.
    return nullptr;
}

// Tells assistive technology that `row` is selected or no longer.
void announceSelection(QWidget *row)
{
    // The event carries which flags flipped, not their new values, so the same event serves
    // selecting and deselecting. The listener reads the new value through state(), which is why
    // callers store it before they call this.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(row, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// ---- SidebarNavRow -----------------------------------------------------

SidebarNavRow::SidebarNavRow(QString symbol, QString titleKey, QWidget *parent)
    : PlainButton(parent), m_symbol(std::move(symbol)), m_titleKey(std::move(titleKey))
{
    // Both row constructors do this, so the factory is in place whichever kind of row is made
    // first.
    installAccessibleFactoryOnce(sidebarAccessible);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is painted by the row and not set as button text, so assistive technology gets a
    // name only from here.
    setAccessibleName(title());
}

QString SidebarNavRow::title() const { return L(m_titleKey); }

void SidebarNavRow::setSelected(bool selected)
{
    // setNav() runs on every refresh; without this return each store change would announce a
    // selection that did not change.
    if (selected == m_selected)
        return;
    m_selected = selected;
    announceSelection(this);
    update();
}

void SidebarNavRow::setBadgeCount(qint64 count)
{
    if (count == m_count)
        return;
    // A repaint is enough: sizeHint() leaves the badge out, and the title gives up the room for it
    // in paintEvent().
    m_count = count;
    update();
}

std::optional<QString> SidebarNavRow::badgeText(qint64 count)
{
    // Zero and negative counts give no text, and paintEvent() then draws no capsule and lets the
    // title run to the right edge.
    if (count < 1)
        return std::nullopt;
    return L(QStringLiteral("%lld"), {count});
}

Color SidebarNavRow::badgeTextColor(bool selected)
{
    // The digits take the colour of what lies behind the capsule: the yellow fill of a selected
    // row, else the sidebar's background.
    return selected ? Palette::brandYellow() : Palette::sidebarBackground();
}

Color SidebarNavRow::badgeFill(bool selected) { return selected ? Palette::inkOnYellow() : Palette::ink(); }

Color SidebarNavRow::contentColor(bool selected) { return selected ? Palette::inkOnYellow() : Palette::secondaryInk(); }

QSize SidebarNavRow::sizeHint() const
{
    const qreal symbol = Symbols::sideForFontSize(12);
    const QSizeF text = paint::textSize(navTitleFont(), title());
    const qreal height = std::max(symbol, text.height()) + kNavPadding.top() + kNavPadding.bottom();
    // Rounded up, since rounding down could cut the last glyph. With a symbol 14 wide and a title
    // of 50.3 this is 11 + 14 + 9 + 50.3 + 11 = 95.3, so 96.
    return QSize(int(std::ceil(kNavPadding.left() + symbol + 9 + text.width() + kNavPadding.right())),
                 int(std::ceil(height)));
}

// A minimum width of 0 lets the layout make the row narrower than its title; the height stays
// fixed.
QSize SidebarNavRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SidebarNavRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that fill, symbol, badge, title and focus ring all fade
    // together.
    p.setOpacity(pressOpacity());
    const QRectF r(rect());
    const QPainterPath shape = paint::roundedRect(r, kRowRadius);
    if (m_selected)
        paint::fill(p, shape, Palette::brandYellow().resolve());
    const QRectF inner = r.marginsRemoved(kNavPadding);
    const QColor content = contentColor(m_selected).resolve();
    const qreal side = Symbols::sideForFontSize(12);
    Symbols::paint(p, m_symbol, QRectF(inner.left(), inner.center().y() - side / 2, side, side), content);
    // The title's right limit, moved left when a badge is drawn. With the inner edge at 200 and a
    // capsule 24 wide, the capsule starts at 176 and the title ends at 167.
    qreal right = inner.right();
    if (const std::optional<QString> badge = badgeText(m_count)) {
        const QSizeF text = paint::textSize(badgeFont(), *badge);
        const QSizeF size(text.width() + kBadgePadding.left() + kBadgePadding.right(),
                          text.height() + kBadgePadding.top() + kBadgePadding.bottom());
        const QRectF capsule(inner.right() - size.width(), inner.center().y() - size.height() / 2, size.width(),
                             size.height());
        paint::fill(p, paint::capsule(capsule), badgeFill(m_selected).resolve());
        p.setFont(badgeFont());
        p.setPen(badgeTextColor(m_selected).resolve());
        const QFontMetricsF metrics(badgeFont());
        // The capsule was sized by the plain text width, while the digits are drawn at the
        // MonoDigits width; the latter is measured separately so that they are centred by the
        // width they really take.
        const qreal width = MonoDigits::width(metrics, *badge);
        // The point is the left end of the baseline. With the centre at 16, ascent 10 and descent
        // 2 the baseline is 16 + 4 = 20, so the glyph box runs from 10 to 22, evenly around the
        // centre.
        MonoDigits::draw(p,
                         QPointF(capsule.center().x() - width / 2,
                                 capsule.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                         *badge);
        right = capsule.left() - 9;
    }
    const qreal titleLeft = inner.left() + side + 9;
    // The width is held at 0 or above, as a large badge in a narrow row could put `right` left of
    // the title's start.
    paint::textLine(p, QRectF(titleLeft, inner.top(), std::max<qreal>(0, right - titleLeft), inner.height()),
                    navTitleFont(), content, title());
    if (hasFocus())
        paintFocusRing(p, shape);
}

// ---- SidebarRoomRow ----------------------------------------------------

SidebarRoomRow::SidebarRoomRow(QWidget *parent) : PlainButton(parent)
{
    installAccessibleFactoryOnce(sidebarAccessible);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRoomRow::setRoom(const Room &room, const Color &dot, bool emphasised, bool current)
{
    // Two colours count as equal only if they match in both schemes; comparing the current scheme
    // alone would miss a difference that shows after a switch between light and dark.
    const auto sameColor = [](const Color &a, const Color &b) {
        return a.resolve(ColorScheme::light) == b.resolve(ColorScheme::light)
            && a.resolve(ColorScheme::dark) == b.resolve(ColorScheme::dark);
    };
    // `m_set` lets the first call through even if its values equal the defaults. The enabled state
    // is compared too because the cursor depends on it: when only the role changes, the room can
    // be the same while the row has become pressable.
    if (m_set && room == m_room && sameColor(dot, m_dot) && emphasised == m_emphasised && current == m_current
        && isEnabled() == m_setEnabled)
        return;
    // Has to be worked out before `m_current` is overwritten; the announcement itself waits until
    // the new value is stored.
    const bool selectionChanged = current != m_current;
    m_set = true;
    m_setEnabled = isEnabled();
    m_room = room;
    m_dot = dot;
    m_emphasised = emphasised;
    m_current = current;
    setToolTip(plainToolTip(room.name));
    setAccessibleName(room.name);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (selectionChanged)
        announceSelection(this);
    // A new name, or the heavier font of an emphasised row, changes the size hint, which the
    // layout would otherwise keep from before.
    updateGeometry();
    update();
}

QFont SidebarRoomRow::nameFont() const
{
    // Used for measuring and painting alike, so an emphasised name is measured in the weight it is
    // drawn in.
    return Typography::font(TextStyle::caption, m_emphasised ? QFont::DemiBold : QFont::Normal);
}

QSize SidebarRoomRow::sizeHint() const
{
    const QSizeF name = paint::textSize(nameFont(), m_room.name);
    const qreal height = std::max(kDot, name.height()) + kRoomPadding.top() + kRoomPadding.bottom();
    return QSize(int(std::ceil(kRoomPadding.left() + kDot + 8 + name.width() + kRoomPadding.right())),
                 int(std::ceil(height)));
}

QSize SidebarRoomRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SidebarRoomRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressOpacity());
    const QRectF inner = QRectF(rect()).marginsRemoved(kRoomPadding);
    QPainterPath dot;
    dot.addEllipse(QRectF(inner.left(), inner.center().y() - kDot / 2, kDot, kDot));
    paint::fill(p, dot, m_dot.resolve());
    qreal right = inner.right();
    if (m_current) {
        const qreal side = Symbols::sideForFontSize(9);
        Symbols::paint(p, QStringLiteral("checkmark"), QRectF(right - side, inner.center().y() - side / 2, side, side),
                       Palette::mutedInk().resolve());
        // The name stops 8 before the checkmark. With the inner edge at 200 and a mark 10 wide,
        // the mark covers 190 to 200 and the name ends at 182; in other rows it may run to 200.
        right -= side + 8;
    }
    const qreal nameLeft = inner.left() + kDot + 8;
    paint::textLine(p, QRectF(nameLeft, inner.top(), std::max<qreal>(0, right - nameLeft), inner.height()), nameFont(),
                    (m_emphasised ? Palette::ink() : Palette::secondaryInk()).resolve(), m_room.name);
    if (hasFocus())
        paintFocusRing(p, paint::roundedRect(QRectF(rect()), 6));
}

// ---- WindowSidebar -----------------------------------------------------

WindowSidebar::WindowSidebar(AppStore *store, WindowNav nav, std::function<void(const Room &)> onPickRoom,
                             QWidget *parent)
    : QWidget(parent), m_store(store), m_nav(nav), m_onPickRoom(std::move(onPickRoom))
{
    setObjectName(QStringLiteral("windowSidebar"));
    setFixedWidth(kWidth);
    // Installed on the sidebar, this layout makes it the parent of each widget added below, so
    // those created without a parent are still owned and deleted with it.
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(16, 0, 16, 0);
    l->setSpacing(0);

    l->addSpacing(30);
    l->addWidget(new BrandWordmark(19), 0, Qt::AlignLeft);
    l->addSpacing(14);

    // The status slot: the acting member's menu, else the station's pill.
    m_status = new MemberStatusControl(store);
    l->addWidget(m_status, 0, Qt::AlignLeft);
    m_pillHost = new QWidget;
    auto *pillRow = new QHBoxLayout(m_pillHost);
    pillRow->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_pillHost, 0, Qt::AlignLeft);
    l->addSpacing(18);

    m_signalsRow = new SidebarNavRow(QStringLiteral("line.3.horizontal"), QStringLiteral("Signals"));
    m_signalsRow->setObjectName(QStringLiteral("navSignals"));
    // Only reports the choice. The row is drawn as selected once setNav() is called with the new
    // page.
    m_signalsRow->setAction([this] { Q_EMIT navChosen(WindowNav::signals); });
    l->addWidget(m_signalsRow);
    l->addSpacing(4);
    m_settingsRow = new SidebarNavRow(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    m_settingsRow->setObjectName(QStringLiteral("navSettings"));
    m_settingsRow->setAction([this] { Q_EMIT navChosen(WindowNav::settings); });
    l->addWidget(m_settingsRow);

    l->addSpacing(22);
    l->addWidget(new SectionHeader(QStringLiteral("Rooms")));
    l->addSpacing(6);

    // Fills in `m_roomColumn`, so it must come before the lines that set up the column.
    m_roomScroll = makeScrollingColumn(&m_roomColumn, 0);
    m_roomScroll->setObjectName(QStringLiteral("roomList"));
    m_roomScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_roomColumn->setSpacing(2);
    // Takes up spare height at the end, so that the rows are not spread apart.
    m_roomColumn->addStretch(1);
    m_roomScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    l->addWidget(m_roomScroll);

    // Pushes the divider and the footer to the bottom edge, whatever height the room list has.
    l->addStretch(1);
    l->addSpacing(12);
    auto *divider = new ColorFill(Palette::hairline());
    divider->setFixedHeight(1);
    l->addWidget(divider);
    l->addSpacing(12);
    m_footerRow = new QHBoxLayout;
    m_footerRow->setContentsMargins(0, 0, 0, 0);
    l->addLayout(m_footerRow);
    l->addSpacing(12);

    if (m_store) {
        // These can alter the rooms, the dots' colours, the current room or whether rows can be
        // picked, so all rows need another look. Only a flag is set, so several of them before one
        // `changed` cost a single pass.
        for (auto roomsChange : {&AppStore::roomsChanged, &AppStore::signalTypesChanged, &AppStore::deviceChanged,
                                 &AppStore::roleChanged, &AppStore::flexibleRoomSessionChanged})
            connect(m_store, roomsChange, this, [this] { m_roomsStale = true; });
        connect(m_store, &AppStore::signalsChanged, this, [this] {
            // `m_roomsRevision` is the queue revision at the last full pass over the rooms; if it
            // is still the same, this signal gives no reason for another.
            if (m_store->queueRevision() != m_roomsRevision)
                m_roomsStale = true;
        });
        connect(m_store, &AppStore::queueEntriesChanged, this, [this](const QList<QueueEntryChange> &changes) {
            // Both sides count: a signal that moves from room A to room B can change the dot of
            // each. An entry without a `before` or an `after` adds just the one room it has.
            for (const QueueEntryChange &change : changes) {
                if (change.before)
                    m_changedRooms.insert(change.before->roomId);
                if (change.after)
                    m_changedRooms.insert(change.after->roomId);
            }
        });
        connect(m_store, &AppStore::changed, this, &WindowSidebar::refresh);
    }
    // The first fill. It runs although the widget is not visible yet, because refresh() holds back
    // only after a first show.
    refresh();
}

void WindowSidebar::setNav(WindowNav nav)
{
    m_nav = nav;
    m_signalsRow->setSelected(nav == WindowNav::signals);
    m_settingsRow->setSelected(nav == WindowNav::settings);
}

QString WindowSidebar::stationTitle() const
{
    // Without a store the title is that of a room computer with no known room.
    if (!m_store)
        return window::stationTitle(DeviceRole::room, std::nullopt, std::nullopt);
    return window::stationTitle(m_store->role(), m_store->deviceRoom(), m_store->device());
}

std::optional<QString> WindowSidebar::currentRoomId() const
{
    if (!m_store)
        return std::nullopt;
    return window::currentRoomId(m_store->role(), m_store->device(), m_store->confirmedFlexibleRoomId());
}

Color WindowSidebar::dotColor(const std::optional<Signal> &signal, const std::optional<SignalType> &type)
{
    // A signal whose type the store cannot find looks like a room without a signal. The orange
    // further down is for a known type whose colour text does not parse.
    if (!signal || !type)
        return Palette::mutedInk().opacity(0.45);
    // The service's colour as sent, without the palette's tuning.
    if (const std::optional<Rgb> rgb = parseHex(type->color))
        return Color(QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue)));
    return Palette::fallbackOrange();
}

void WindowSidebar::signOut() { startStationSignOut(m_store); }

QString WindowSidebar::stationPillTag() const
{
    // Any role but the room computer's, and a missing store, gives "Flexible". refreshStatusSlot()
    // makes the same choice for the pill it builds, so the two have to be changed together.
    return L(m_store && m_store->role() == DeviceRole::room ? QStringLiteral("Room computer")
                                                            : QStringLiteral("Flexible"));
}

QList<SidebarRoomRow *> WindowSidebar::roomRows() const { return m_rooms.order(); }

QStringList WindowSidebar::footerTexts() const { return m_footerTexts; }

void WindowSidebar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt marks a widget visible before it sends the show event, so the refresh() below passes its
    // own visibility test.
    m_everShown = true;
    if (m_stale)
        refresh();
}

void WindowSidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::sidebarBackground().resolve());
}

void WindowSidebar::refresh()
{
    // The main window closed to the tray keeps its sidebar: the room dots
    // read the whole active queue, so a hidden sidebar waits for its show.
    if (m_everShown && !isVisible()) {
        // Nothing is lost by returning: the store connections go on marking rooms while the
        // sidebar is hidden, and showEvent() calls refresh() again when this flag is set.
        m_stale = true;
        return;
    }
    m_stale = false;
    setNav(m_nav);
    m_signalsRow->setBadgeCount(m_store ? m_store->badgeCount() : 0);
    refreshStatusSlot();
    // The full pass covers the single rooms as well and empties their set, so at most one of the
    // two runs.
    if (m_roomsStale)
        refreshRooms();
    else if (!m_changedRooms.isEmpty())
        refreshChangedRooms();
    refreshFooter();
}

void WindowSidebar::refreshStatusSlot()
{
    const bool acting = m_store && m_store->actingMember();
    // The status control hides itself without an acting member.
    m_pillHost->setVisible(!acting);
    // The hidden pill is left as it was; it is brought up to date on the first refresh without an
    // acting member.
    if (acting)
        return;
    const bool room = m_store && m_store->role() == DeviceRole::room;
    const QString tagKey = room ? QStringLiteral("Room computer") : QStringLiteral("Flexible");
    // The tag is handed over when the pill is built, so another tag needs a new pill, while a
    // changed title is only set on the existing one.
    if (!m_pill || m_pillKey != tagKey) {
        delete m_pill;
        m_pill = new StatusPillLabel(new IdentityTag(tagKey), stationTitle(), false);
        m_pill->setObjectName(QStringLiteral("stationPill"));
        m_pillHost->layout()->addWidget(m_pill);
        m_pill->show();
        m_pillKey = tagKey;
    } else {
        m_pill->setText(stationTitle());
    }
    // As wide as the sidebar lets it be, and as tall as that width needs
    // (two lines where tag and name do not fit on one).
    const int width = std::min(m_pill->sizeHint().width(), kWidth - 32);
    // Set on every pass, as a new title can need another width or height. The 32 is the sidebar
    // layout's left and right margin of 16 each.
    m_pill->setFixedSize(width, m_pill->heightForWidth(width));
}

void WindowSidebar::refreshRooms()
{
    // All marks are settled here, before the rows are read, and the revision is noted so that a
    // later signalsChanged for the same queue does not ask for this work again.
    m_roomsStale = false;
    m_changedRooms.clear();
    m_roomsRevision = m_store ? m_store->queueRevision() : 0;
    const QList<Room> rooms = m_store ? m_store->activeRooms() : QList<Room>();
    const std::optional<QString> current = currentRoomId();
    // Rooms can be picked on a shared workstation only; in other roles the rows still show, but
    // disabled.
    const bool picks = m_store && m_store->role() == DeviceRole::shared;
    // Rows are kept by room id, so keyboard focus stays with its room; a
    // repeated id shows once.
    QSet<QString> shown;
    for (const Room &room : rooms) {
        if (shown.contains(room.id))
            continue;
        shown.insert(room.id);
        // A row is taken out by its room's id and handed back through keep() in the order of
        // `rooms`. Rows nobody takes belong to rooms that are no longer active and are left for
        // finish().
        SidebarRoomRow *row = m_rooms.take(room.id);
        if (!row) {
            row = new SidebarRoomRow;
            // The room is read from the row at the time of the press, not captured here: the row
            // is reused across refreshes, and a captured copy would keep an old name.
            row->setAction([this, row] {
                if (m_onPickRoom)
                    m_onPickRoom(row->room());
            });
        }
        // Must come before showRoom(): setRoom() reads the enabled state for its comparison and
        // for the cursor.
        if (row->isEnabled() != picks)
            row->setEnabled(picks);
        showRoom(row, room, current);
        m_rooms.keep(room.id, row);
    }
    // Comes before the measuring below, so that the height is that of the rows of this pass.
    m_rooms.finish(m_roomColumn);
    // At most 220 points high; more rooms scroll.
    const int content = std::min(m_roomColumn->sizeHint().height(), kRoomListHeight);
    // With rows 24 high and gaps of 2, five rows give 5 * 24 + 4 * 2 = 128, taken as it is; twelve
    // give 310, held to 220. The comparison avoids a new layout when the height stays.
    if (m_roomScroll->minimumHeight() != content || m_roomScroll->maximumHeight() != content)
        m_roomScroll->setFixedHeight(content);
}

void WindowSidebar::refreshChangedRooms()
{
    const std::optional<QString> current = currentRoomId();
    for (const QString &roomId : std::as_const(m_changedRooms)) {
        // A changed room without a row, such as one that is not active, is skipped. Order, enabled
        // state and list height are left alone here; a change to those goes through the full pass.
        if (SidebarRoomRow *row = m_rooms.value(roomId)) {
            const Room room = row->room();
            showRoom(row, room, current);
        }
    }
    m_changedRooms.clear();
}

void WindowSidebar::showRoom(SidebarRoomRow *row, const Room &room, const std::optional<QString> &current)
{
    // Without a store there is no signal, so the next line reaches through `m_store` only when it
    // is set.
    const std::optional<Signal> signal = m_store ? m_store->leadingSignalOfRoom(room.id) : std::nullopt;
    const std::optional<SignalType> type = signal ? m_store->signalTypeFor(*signal) : std::nullopt;
    const bool isCurrent = current && *current == room.id;
    // setRoom() drops a call that changes nothing, so passing every row through here causes no
    // needless repaints.
    row->setRoom(room, dotColor(signal, type), isEmphasised(isCurrent, signal.has_value()), isCurrent);
}

void WindowSidebar::refreshFooter()
{
    const std::optional<Member> acting = m_store ? m_store->actingMember() : std::nullopt;
    const bool signedIn = m_store && m_store->signedInMember();
    QStringList texts;
    QString key;
    if (acting) {
        // `texts` has exactly two entries in both branches, which the at(0) and at(1) below rely
        // on; a missing office gives an empty second line, not a missing one.
        texts = {acting->name, m_store->departmentLabel(acting->department, false)};
        // The key has to hold everything the footer shows, or a change to it would not rebuild the
        // footer. A signed-in member with the colour #FF0000 gives "member", "colour #FF0000" and
        // "1" on separate lines, followed by name and department. The "colour " prefix keeps an
        // empty colour apart from none.
        key = QStringLiteral("member\n%1\n%2")
                  .arg(acting->color ? QStringLiteral("colour ") + *acting->color : QString(),
                       signedIn ? QStringLiteral("1") : QStringLiteral("0"));
    } else {
        texts = {stationTitle(), m_store && m_store->office() ? m_store->office()->name : QString()};
        key = QStringLiteral("station");
    }
    key += QLatin1Char('\n') + texts.join(QLatin1Char('\n'));
    // An unchanged footer keeps its widgets, and with them the keyboard focus on its button.
    if (key == m_footerKey)
        return;
    m_footerKey = key;
    m_footerTexts = texts;
    m_memberFooter = acting.has_value();
    if (m_footer) {
        // deleteLater() acts only once control is back in the event loop; until then the old
        // footer would show beside the new one.
        m_footer->hide();
        m_footer->deleteLater(); // it may hold the button whose press led here
    }
    // The old button goes with the old footer, and only the signed-in branch below sets a new one;
    // otherwise the pointer would be left dangling.
    m_signOut = nullptr;
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *first = new TextLabel(texts.at(0), Typography::font(TextStyle::caption, QFont::DemiBold), Palette::ink());
    auto *second = new TextLabel(texts.at(1), Typography::font(TextStyle::caption2), Palette::mutedInk());
    // With the Ignored policy a long name does not count towards the layout's preferred width, so
    // the lines get the space that the picture and the button leave over.
    first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Names: cut at the end where they must be, whole in the tooltip.
    first->setTextAsToolTip(true);
    second->setTextAsToolTip(true);
    lines->addWidget(first);
    lines->addWidget(second);
    if (acting)
        row->addWidget(new MemberAvatar(acting->name, acting->color, 28, Palette::sidebarBackground()), 0,
                       Qt::AlignVCenter);
    else
        row->addWidget(new BrandTile(26), 0, Qt::AlignVCenter);
    row->addLayout(lines, 1);
    // An acting member is not enough: without a signed-in one the footer shows name and department
    // but no button.
    if (acting && signedIn) {
        m_signOut
            = new CapsuleTextButton(L(QStringLiteral("Sign out")),
                                    {Typography::font(TextStyle::caption2, QFont::DemiBold), Palette::inkOnYellow(),
                                     Palette::brandYellow(), std::nullopt, QMarginsF(7, 4, 7, 4), 7.0});
        m_signOut->setObjectName(QStringLiteral("signOut"));
        m_signOut->setCursor(Qt::PointingHandCursor);
        m_signOut->setAction([this] { signOut(); });
        row->addWidget(m_signOut, 0, Qt::AlignVCenter);
    }
    m_footerRow->addWidget(m_footer);
    m_footer->show();
}

} // namespace qbk
