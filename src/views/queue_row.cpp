/*
 * Lays out and paints one queue row and keeps its child widgets in step with the row's fields.
 * layOut() turns the fields, a width and the timer's size into rectangles; geometryFor() remembers
 * the results by width, and painting, child placement and size hints all read them from there. The
 * row draws its texts itself, while child widgets without drawing of their own repeat them for
 * assistive technology. setFields() only rebinds the actions when nothing visible differs, else
 * rebuild() refreshes everything. Whatever changes the content or a child's size must call
 * forgetLayouts() before the geometry is read again.
 */
#include "views/queue_row.h"

#include "model/labels.h"
#include "model/server_date.h"
#include "platform/localization.h"
#include "views/accessible_factory.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/plain_buttons.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QPainter>

#include <cmath>
#include <deque>
#include <unordered_map>

namespace qbk {

namespace {
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 10;
constexpr qreal kColumnSpacing = 4;
constexpr qreal kStatusTopPadding = 2;
constexpr qreal kMarkFrame = 26;
constexpr qreal kMarkDot = 12;
constexpr qreal kHeaderSpacing = 12;
constexpr qreal kTextIndent = kMarkFrame + kHeaderSpacing; // 38
constexpr qreal kTwoLineSpacing = 6;
constexpr qreal kCardRadius = 13;
constexpr qreal kDoneDiameter = 34;
const QString kFallbackTypeColor = QStringLiteral("#FF8C28");

QFont titleFont() { return Typography::font(TextStyle::callout, QFont::DemiBold); }
QFont captionFont() { return Typography::font(TextStyle::caption); }
QFont positionFont() { return Typography::font(TextStyle::caption, QFont::DemiBold); }
// A title text as drawn in `width` after shrinking by `fit`. The width a
// text gives way to is at least its ellipsis at 82 %; a small tolerance
// keeps rounding from cutting that ellipsis too.
QString fittedTitle(const QString &text, const TextFit &fit, qreal width)
{
    // A text that fits, shrunk or not, is kept whole; with no width at all nothing is shown.
    if (!fit.elided || text.isEmpty() || width <= 0)
        return width > 0 ? text : QString();
    // The text is cut before it is scaled, so the width is converted to unscaled units: a width of
    // 82 at a scale of 0.82 leaves 82 / 0.82 = 100 for the full-size text.
    return QFontMetricsF(titleFont()).elidedText(text, Qt::ElideRight, width / fit.scale + 0.05);
}

CapsuleTextButton::Style onMyWayStyle()
{
    return {Typography::font(TextStyle::caption, QFont::DemiBold), Color(Qt::white), Palette::acknowledgedBlue(),
            std::nullopt, QMarginsF(12, 8, 12, 8)};
}

CapsuleTextButton::Style cancelStyle()
{
    return {Typography::font(TextStyle::caption, QFont::DemiBold), Palette::overdueRed(),
            Palette::alertRed().opacity(0.1), Palette::alertRed().opacity(0.28), QMarginsF(9, 7, 9, 7)};
}

QString onMyWayText() { return L(QStringLiteral("On my way")); }
QString cancelText() { return L(QStringLiteral("Cancel")); }

// Sizes that follow only from fixed texts and fonts, measured once for
// each font (a list measures every row with them).
template <class Size>
Size remembered(const QString &key, const QFont &font, const std::function<Size()> &measure)
{
    // One table for each Size type, so capsules and chips share the QSize one and their keys must
    // not collide; hence the "chip" at the start of a chip's key.
    static QHash<QString, Size> sizes;
    constexpr qsizetype kKept = 4096;
    // A full table is emptied at once rather than entry by entry; the sizes still in use are
    // simply measured again.
    if (sizes.size() >= kKept)
        sizes.clear();
    // The key has to name everything the measurement depends on. With the font in it, a changed
    // text size measures again instead of finding the old size.
    const QString full = key + QLatin1Char('\n') + font.key();
    const auto it = sizes.constFind(full);
    if (it != sizes.constEnd())
        return *it;
    const Size size = measure();
    sizes.insert(full, size);
    return size;
}

// The size a capsule button of `text` in `style` asks for.
QSize capsuleSize(const QString &text, const CapsuleTextButton::Style &style)
{
    // Only text and font are in the key, not the padding, so two styles with the same text and
    // font must also have the same padding, or the second would get the first one's size.
    return remembered<QSize>(text, style.font, [&] { return CapsuleTextButton::sizeFor(text, style); });
}

// Sizes are found without making a button, so a row's height can be known before the row exists.
// The texts and styles must be the ones makeButton() uses, or a button would not match the place
// laid out for it.
QSize buttonSize(QueueRowAction action)
{
    switch (action) {
    case QueueRowAction::acknowledge: return capsuleSize(onMyWayText(), onMyWayStyle());
    case QueueRowAction::done: return CircleSymbolButton::sizeFor(kDoneDiameter);
    case QueueRowAction::cancel: return capsuleSize(cancelText(), cancelStyle());
    }
    return {};
}

QSize chipSize(const QString &status, bool prominent)
{
    return remembered<QSize>(QStringLiteral("chip %1 %2").arg(status).arg(prominent),
                             Typography::font(TextStyle::callout, QFont::DemiBold),
                             [&] { return StatusChip::sizeFor(status, prominent); });
}

QString roomTextOf(const QueueRowFields &f) { return f.room ? f.room->name : L(QStringLiteral("Room")); }

QString typeTextOf(const QueueRowFields &f)
{
    return f.type ? signalTypeDisplayName(f.type->key, f.type->label, f.vertical) : QString();
}

std::optional<QString> metaLineOf(const QueueRowFields &f)
{
    return queueRowMetaLine(f.signal, f.provider, f.requester, f.requesterDepartment, f.showTarget);
}

QList<QueueRowAction> actionsOf(const QueueRowFields &f)
{
    // Only whether a callback is set matters here, not what it does; showsTheSame() compares
    // callbacks in the same way.
    return queueRowActions(f.signal.status, bool(f.onAcknowledge), bool(f.onDone), bool(f.onCancel));
}

QString positionTextOf(const QueueRowFields &f)
{
    return f.position ? L(QStringLiteral("#%lld"), {*f.position}) : QString();
}

// A caption of at most two lines: one line without wrapping when it plainly
// fits (measuring is cheaper than laying out), else wrapped. Remembered for
// the last few thousand texts and widths: a list measures its rows again
// whenever their data change, mostly with the same texts.
QStringList captionLines(const QString &text, const QFont &font, qreal width)
{
    struct Key {
        QString text;
        qreal width;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const { return ::qHash(k.text) ^ std::hash<qreal>()(k.width); }
    };
    static std::unordered_map<Key, QStringList, KeyHash> known;
    // The table serves one font at a time and is emptied when another is asked for. layOut()
    // passes the caption font for both meta line and note, so it does not switch back and forth.
    static QFont knownFont;
    constexpr size_t kKept = 4096;
    if (font != knownFont || known.size() >= kKept) {
        known.clear();
        knownFont = font;
    }
    Key key{text, width};
    if (const auto it = known.find(key); it != known.end())
        return it->second;
    QStringList lines;
    // The extra 1 keeps texts that barely fit out of the shortcut: in a width of 200 an advance of
    // 198.5 passes, while 199.5 goes to the wrapping. A line break also needs the wrapping,
    // however short the text.
    if (!text.contains(QLatin1Char('\n')) && QFontMetricsF(font).horizontalAdvance(text) + 1 < width)
        lines = QStringList{text};
    else
        lines = paint::wrappedLines(text, font, width, 2);
    known.emplace(std::move(key), lines);
    return lines;
}

// Lays a row out; without `full`, only what decides its height.
QueueRowLayout layOut(const QueueRowFields &fields, int width, QSize timerSize, bool full)
{
    // y runs down the row as each part is added, and its last value gives the height. A step that
    // can move y therefore has to run without `full` too, or queueRowHeight() and the row itself
    // would disagree.
    QueueRowLayout g;
    const QMargins m = QueueRow::shadowMargins();
    const qreal cardLeft = m.left();
    const qreal cardWidth = std::max(0, width - m.left() - m.right());
    const qreal left = cardLeft + kPadX;
    // A card 336 wide leaves 336 - 24 = 312 for content, and the meta line and note get 312 - 38 =
    // 274 of it. The clamps keep card and content widths from going below zero in a row narrower
    // than its margins and padding.
    const qreal contentWidth = std::max<qreal>(0, cardWidth - 2 * kPadX);
    qreal y = m.top() + kPadY;

    // Header: mark, title line, wait timer.
    const QFont tFont = titleFont();
    const QFontMetricsF tfm(tFont);
    // The tallest part sets the header's height and the others are centred in it: beside the mark
    // of 26, a timer 16 tall starts 5 lower when the title is no taller than the mark.
    const qreal headerHeight = std::max({kMarkFrame, tfm.height(), qreal(timerSize.height())});
    g.mark = QRectF(left, y + (headerHeight - kMarkFrame) / 2, kMarkFrame, kMarkFrame);
    g.timer = QRectF(left + contentWidth - timerSize.width(), y + (headerHeight - timerSize.height()) / 2,
                     timerSize.width(), timerSize.height());
    // The title line takes its height from the font alone, whatever the texts, so sharing out its
    // width can be skipped when only the height is wanted.
    if (full) {
        const qreal titleLeft = left + kTextIndent;
        const qreal titleAvailable = g.timer.left() - kHeaderSpacing - titleLeft;
        const QString room = roomTextOf(fields);
        const QString type = typeTextOf(fields);
        const qreal roomIdeal = tfm.horizontalAdvance(room);
        const qreal typeIdeal = type.isEmpty() ? 0 : tfm.horizontalAdvance(type);
        // The least width a type name is given: its ellipsis at the smallest scale. An ellipsis 10
        // wide needs 8.2 at 82 %.
        const qreal typeLeast = tfm.horizontalAdvance(QChar(0x2026)) * kTitleMinimumScale;
        g.share = shareTitleLine(titleAvailable, roomIdeal, typeIdeal, typeLeast);
        g.roomFit = fitText(roomIdeal, g.share.roomWidth);
        g.typeFit = fitText(typeIdeal, g.share.typeWidth);
        const qreal titleTop = y + (headerHeight - tfm.height()) / 2;
        // Both texts stand on this baseline, found from the unshrunk font, so a shrunk room name
        // still lines up with a type name at full size.
        g.titleBaseline = titleTop + tfm.ascent();
        g.room = QRectF(titleLeft, titleTop, g.share.roomWidth, tfm.height());
        g.type = QRectF(g.room.right() + kTitleLineSpacing, titleTop, g.share.typeWidth, tfm.height());
        g.shownRoom = fittedTitle(room, g.roomFit, g.room.width());
        g.shownType = fittedTitle(type, g.typeFit, g.type.width());
    }
    y += headerHeight;

    // Meta line and note: caption, two lines at most, indented like the title.
    const QFont cFont = captionFont();
    const QFontMetricsF cfm(cFont);
    // At least 1, so the line breaking gets a positive width even in a row too narrow for any
    // text.
    const qreal textWidth = std::max<qreal>(1, contentWidth - kTextIndent);
    if (const auto meta = metaLineOf(fields)) {
        y += kColumnSpacing;
        g.metaLines = captionLines(*meta, cFont, textWidth);
        g.meta = QRectF(left + kTextIndent, y, textWidth, cfm.lineSpacing() * g.metaLines.size());
        y += g.meta.height();
    }
    const auto &note = fields.signal.note;
    // An empty note counts as none and takes no space, not even the gap above it.
    if (note && !note->isEmpty()) {
        y += kColumnSpacing;
        g.noteLines = captionLines(*note, cFont, textWidth);
        g.note = QRectF(left + kTextIndent, y, textWidth, cfm.lineSpacing() * g.noteLines.size());
        y += g.note.height();
    }

    // Status row.
    y += kColumnSpacing + kStatusTopPadding;
    const QList<QueueRowAction> actions = actionsOf(fields);
    // The order is fixed: chip, then badge, then position. The rectangles are picked out by that
    // order further down. Whether there are actions decides the chip's form, as in rebuild(), so
    // the size measured is that of the chip shown.
    QList<QSizeF> groupSizes{QSizeF(chipSize(fields.signal.status, !actions.isEmpty()))};
    const bool hasBadge = fields.signal.providerIds.has_value();
    // The badge depends on the list being there, not on its length: an empty list still takes a
    // place in the row.
    if (hasBadge)
        groupSizes.append(QSizeF(CombinedBadge::sizeFor(fields.signal.providerIds->size())));
    if (fields.position) {
        g.positionText = positionTextOf(fields);
        const QFont font = positionFont();
        groupSizes.append(
            remembered<QSizeF>(g.positionText, font, [&] { return paint::textSize(font, g.positionText); }));
    }
    QList<QSizeF> buttonSizes;
    for (QueueRowAction action : actions)
        buttonSizes.append(QSizeF(buttonSize(action)));
    QList<qreal> groupWidths;
    qreal groupHeight = 0;
    for (const QSizeF &s : groupSizes) {
        groupWidths.append(s.width());
        groupHeight = std::max(groupHeight, s.height());
    }
    QList<qreal> buttonWidths;
    qreal buttonsHeight = 0;
    for (const QSizeF &s : buttonSizes) {
        buttonWidths.append(s.width());
        buttonsHeight = std::max(buttonsHeight, s.height());
    }
    g.statusLayout = queueRowStatusLayout(groupWidths, buttonWidths, contentWidth);

    qreal groupTop = y;
    qreal groupRowHeight = groupHeight;
    qreal buttonsTop = y;
    qreal buttonsRowHeight = buttonsHeight;
    // On a single line, chip group and buttons share one height and are centred in it: a group 24
    // tall beside a button of 34 starts 5 lower. On two lines the buttons begin 6 below the group,
    // so the same sizes take 24 + 6 + 34 = 64.
    if (g.statusLayout == QueueRowStatusLayout::singleLine) {
        groupRowHeight = buttonsRowHeight = std::max(groupHeight, buttonsHeight);
        y += groupRowHeight;
    } else {
        buttonsTop = y + groupHeight + kTwoLineSpacing;
        y = buttonsTop + buttonsHeight;
    }
    qreal x = left;
    QList<QRectF> groupRects;
    for (const QSizeF &s : groupSizes) {
        groupRects.append(QRectF(QPointF(x, groupTop + (groupRowHeight - s.height()) / 2), s));
        x += s.width() + kQueueRowItemSpacing;
    }
    // value() gives an empty rectangle where there is no entry. The position was added last, so
    // last() finds it with or without a badge before it.
    g.chip = groupRects.value(0);
    if (hasBadge)
        g.badge = groupRects.value(1);
    if (fields.position)
        g.position = groupRects.last();
    // The group starts at the left edge of the content, while the buttons are counted back from
    // the right edge by their whole width.
    x = left + contentWidth - queueRowItemsWidth(buttonWidths);
    for (const QSizeF &s : buttonSizes) {
        g.buttons.append(QRectF(QPointF(x, buttonsTop + (buttonsRowHeight - s.height()) / 2), s));
        x += s.width() + kQueueRowItemSpacing;
    }

    y += kPadY;
    g.card = QRectF(cardLeft, m.top(), cardWidth, y - m.top());
    // Rounded up so a fraction is not cut off: y = 100.4 gives 101 plus the bottom margin. The
    // card itself keeps the exact height.
    g.height = int(std::ceil(y)) + m.bottom();
    return g;
}

// A text the row draws itself, as a part assistive technology can read:
// named by the text, where it is drawn, and never in the way of the pointer.
class QueueRowText : public QWidget {
    Q_OBJECT
public:
    explicit QueueRowText(QWidget *row) : QWidget(row)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void setText(const QString &text)
    {
        // The name is set only when it differs, so a refresh with the same text is not reported as
        // a change.
        if (text != accessibleName())
            setAccessibleName(text);
        // Without text the part is hidden, so assistive technology does not come upon a nameless
        // element.
        setHidden(text.isEmpty());
    }
};

// Matches the class names given by the meta-objects, so renaming either class means changing the
// string here as well. For any other object it answers null, which lets Qt go on to its other
// factories.
QAccessibleInterface *queueRowAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("qbk::QueueRow"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("qbk::QueueRowText"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    return nullptr;
}
} // namespace

QueueRowLayout layOutQueueRow(const QueueRowFields &fields, int width, QSize timerSize)
{
    return layOut(fields, width, timerSize, true);
}

int queueRowHeight(const QueueRowFields &fields, int width)
{
    // No timer exists yet, so the size of "0:00" stands in for it. Only the timer's height reaches
    // the row's height; its width moves nothing but the timer and the title line, so a longer time
    // such as "12:34" gives the same result if it is as tall.
    return layOut(fields, width, WaitTimerText::sizeFor(QStringLiteral("0:00")), false).height;
}

// Named in the order of the row, with absent parts left out. The note is not part of the summary;
// it can be read through its own child.
QString queueRowSummary(const QueueRowFields &fields)
{
    QStringList parts{roomTextOf(fields)};
    if (const QString type = typeTextOf(fields); !type.isEmpty())
        parts.append(type);
    if (const auto meta = metaLineOf(fields))
        parts.append(*meta);
    parts.append(signalStatusLabel(fields.signal.status));
    if (fields.signal.providerIds)
        parts.append(CombinedBadge::textFor(fields.signal.providerIds->size()));
    if (fields.position)
        parts.append(positionTextOf(fields));
    return parts.join(QStringLiteral(", "));
}

// The layouts of the last few widths asked about: a list lays its rows out
// at their width and also asks for their size hints.
struct QueueRow::Layouts {
    static constexpr size_t kWidths = 6;
    // A deque, because geometryFor() hands out references: adding at the back or dropping the
    // front leaves references to the other entries valid, which a vector would not promise.
    std::deque<std::pair<int, QueueRowLayout>> byWidth;
};

bool showsTheSame(const QueueRowFields &a, const QueueRowFields &b)
{
    // A field that affects the display has to be compared here. One left out would make
    // setFields() take the short way and leave the old picture on screen. Callbacks cannot be
    // compared, so only their presence counts.
    return a.signal == b.signal && a.room == b.room && a.type == b.type && a.vertical == b.vertical
        && a.provider == b.provider && a.requester == b.requester && a.requesterDepartment == b.requesterDepartment
        && a.position == b.position && a.highlighted == b.highlighted && bool(a.onAcknowledge) == bool(b.onAcknowledge)
        && bool(a.onDone) == bool(b.onDone) && a.completionLabel == b.completionLabel
        && bool(a.onCancel) == bool(b.onCancel) && a.showTarget == b.showTarget;
}

QueueRow::QueueRow(QueueRowFields fields, QWidget *parent)
    : QWidget(parent), m_fields(std::move(fields)), m_layouts(std::make_unique<Layouts>())
{
    installAccessibleFactoryOnce(queueRowAccessible);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapped captions and the two-line status row make the height depend on the width, so a
    // layout has to ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Children in the order they are drawn, for assistive technology.
    m_roomPart = new QueueRowText(this);
    m_typePart = new QueueRowText(this);
    m_timer = new WaitTimerText(std::nullopt, this);
    // The timer sits on the card: its ticks repaint the timer alone.
    m_timer->setBackdrop(Palette::cardBackground());
    m_metaPart = new QueueRowText(this);
    m_notePart = new QueueRowText(this);
    m_chip = new StatusChip({}, false, this);
    m_badge = new CombinedBadge(0, this);
    m_positionPart = new QueueRowText(this);
    // Has to come last: it fills the placeholder values above and uses every child without
    // checking for null.
    rebuild();
}

// Defined here, where Layouts is a complete type, as the unique_ptr needs for deleting it.
QueueRow::~QueueRow() = default;

void QueueRow::setFields(QueueRowFields fields)
{
    // The new fields are taken over even when they look the same, because their callbacks may hold
    // newer state than the old ones.
    if (showsTheSame(m_fields, fields)) {
        // The same buttons in the same order, with the new actions.
        m_fields = std::move(fields);
        bindActions();
        return;
    }
    m_fields = std::move(fields);
    rebuild();
}

// Ends the life of every layout handed out by geometryFor(), so no reference to one may be kept
// across this call.
void QueueRow::forgetLayouts() { m_layouts->byWidth.clear(); }

QString QueueRow::roomText() const { return roomTextOf(m_fields); }

QString QueueRow::typeText() const { return typeTextOf(m_fields); }

std::optional<QString> QueueRow::metaLine() const { return metaLineOf(m_fields); }

QList<QueueRowAction> QueueRow::actions() const { return actionsOf(m_fields); }

bool QueueRow::hasActions() const { return !actions().isEmpty(); }

QList<PlainButton *> QueueRow::buttons() const
{
    QList<PlainButton *> out;
    for (const auto &entry : m_buttons)
        if (entry.second)
            out.append(entry.second);
    return out;
}

PlainButton *QueueRow::makeButton(QueueRowAction action)
{
    switch (action) {
    case QueueRowAction::acknowledge: {
        auto *b = new CapsuleTextButton(onMyWayText(), onMyWayStyle(), this);
        b->setObjectName(QStringLiteral("onMyWay"));
        return b;
    }
    case QueueRowAction::done: {
        // The check mark grows with the callout text size, while its circle stays at 34.
        const qreal glyph = Symbols::sideForFontSize(Typography::pixelSize(TextStyle::callout));
        auto *b = new CircleSymbolButton(QStringLiteral("checkmark"), kDoneDiameter, glyph, Color(Qt::white),
                                         Palette::doneGreen(), this);
        b->setObjectName(QStringLiteral("done"));
        return b;
    }
    case QueueRowAction::cancel: {
        auto *b = new CapsuleTextButton(cancelText(), cancelStyle(), this);
        b->setObjectName(QStringLiteral("cancel"));
        return b;
    }
    }
    return nullptr;
}

void QueueRow::bindActions()
{
    for (const auto &[action, button] : std::as_const(m_buttons)) {
        if (!button)
            continue;
        switch (action) {
        case QueueRowAction::acknowledge: button->setAction(m_fields.onAcknowledge); break;
        case QueueRowAction::done: button->setAction(m_fields.onDone); break;
        case QueueRowAction::cancel: button->setAction(m_fields.onCancel); break;
        }
    }
}

// Keeps the button of each action that is still wanted, so its focus and press state survive,
// makes the missing ones and removes the rest. The result follows the order of actions(), which is
// also the order of the rectangles in the layout.
void QueueRow::rebuildButtons()
{
    const QList<QueueRowAction> wanted = actions();
    QList<QPair<QueueRowAction, QPointer<PlainButton>>> next;
    bool changed = false;
    for (QueueRowAction action : wanted) {
        QPointer<PlainButton> button;
        for (const auto &entry : std::as_const(m_buttons))
            if (entry.first == action && entry.second)
                button = entry.second;
        if (!button) {
            button = makeButton(action);
            // A child added to a row that is already visible stays hidden until it is shown
            // explicitly.
            button->show();
            changed = true;
        }
        next.append({action, button});
    }
    // Collected before m_buttons is replaced, since afterwards nothing else here would still know
    // the buttons that go.
    QList<QPair<QueueRowAction, PlainButton *>> gone;
    for (const auto &entry : std::as_const(m_buttons))
        if (entry.second && !wanted.contains(entry.first))
            gone.append({entry.first, entry.second});
    m_buttons = next;
    bindActions();
    for (const auto &[action, button] : std::as_const(m_buttons)) {
        if (action != QueueRowAction::done)
            continue;
        // The button shows only a symbol, so its name and tooltip carry the wording. Set ahead of
        // the early return, because the label can change while the buttons stay the same.
        button->setAccessibleName(L(m_fields.completionLabel));
        button->setToolTip(L(m_fields.completionLabel));
    }
    if (gone.isEmpty() && !changed)
        return;
    // A focused button that goes hands the focus to the row's next button,
    // else to the one before it, before it hides (hiding would pass it to
    // whatever comes next in the window, another row's button perhaps).
    for (const auto &[action, button] : std::as_const(gone)) {
        if (!button->hasFocus())
            continue;
        PlainButton *to = nullptr;
        for (const auto &entry : std::as_const(m_buttons)) {
            // The next button is the first with a greater enum value, which relies on the
            // enumerators being declared in the order the buttons are drawn.
            if (entry.first > action) {
                to = entry.second;
                break;
            }
        }
        if (!to && !m_buttons.isEmpty())
            to = m_buttons.last().second; // none after it: the nearest before
        if (to)
            to->setFocus(Qt::OtherFocusReason);
    }
    for (const auto &[action, button] : std::as_const(gone)) {
        button->hide();
        button->deleteLater(); // may be the button whose action rebuilt us
    }
    // Children in the order drawn.
    for (const auto &entry : std::as_const(m_buttons))
        entry.second->raise();
    // By now buttons() answers with the new list, but new buttons have no geometry yet: rebuild()
    // places them only after this returns.
    Q_EMIT buttonsChanged();
}

void QueueRow::rebuild()
{
    // First of all, since the remembered layouts describe the old fields. The children are updated
    // before placeChildren() because the layout asks the timer for its size and the badge's
    // visibility is checked there.
    forgetLayouts();
    const Signal &signal = m_fields.signal;
    m_timer->setSince(parseServerDate(signal.createdAt));
    m_chip->setStatus(signal.status, hasActions());
    m_badge->setVisible(signal.providerIds.has_value());
    m_badge->setCount(signal.providerIds ? signal.providerIds->size() : 0);
    rebuildButtons();
    // The casts hold because the constructor makes all five parts as QueueRowText.
    static_cast<QueueRowText *>(m_roomPart)->setText(roomText());
    static_cast<QueueRowText *>(m_typePart)->setText(typeText());
    static_cast<QueueRowText *>(m_metaPart)->setText(metaLine().value_or(QString()));
    static_cast<QueueRowText *>(m_notePart)->setText(signal.note.value_or(QString()));
    static_cast<QueueRowText *>(m_positionPart)->setText(positionTextOf(m_fields));
    setAccessibleName(queueRowSummary(m_fields));
    // The parent layout is told that the height may differ. The children are still placed right
    // away, because no resize event comes if the row keeps its size.
    updateGeometry();
    placeChildren();
    update();
}

QRectF QueueRow::cardRect() const { return geometryFor(width()).card; }

QueueRowStatusLayout QueueRow::statusLayout() const { return geometryFor(width()).statusLayout; }

TitleLineShare QueueRow::titleShare() const { return geometryFor(width()).share; }

TextFit QueueRow::roomFit() const { return geometryFor(width()).roomFit; }

TextFit QueueRow::typeFit() const { return geometryFor(width()).typeFit; }

QString QueueRow::shownRoomText() const { return geometryFor(width()).shownRoom; }

QString QueueRow::shownTypeText() const { return geometryFor(width()).shownType; }

// The reference stays valid until forgetLayouts() or until enough other widths push the entry out,
// so it is meant for use within one method. The entry added first goes first, however recently it
// was read.
const QueueRowLayout &QueueRow::geometryFor(int width) const
{
    std::deque<std::pair<int, QueueRowLayout>> &cached = m_layouts->byWidth;
    for (const auto &entry : cached)
        if (entry.first == width)
            return entry.second;
    if (cached.size() >= Layouts::kWidths)
        cached.pop_front();
    // Counts the layouts really computed; a width found in the list does not add to it.
    ++m_layoutPasses;
    cached.emplace_back(width, layOutQueueRow(m_fields, width, m_timer->sizeHint()));
    return cached.back().second;
}

int QueueRow::heightForWidth(int width) const { return geometryFor(width).height; }

QSize QueueRow::sizeHint() const
{
    constexpr int kWidth = 360;
    return {kWidth, heightForWidth(kWidth)};
}

QSize QueueRow::minimumSizeHint() const
{
    // The height follows the width (heightForWidth); as a minimum, the
    // least height any width gives, so a layout never reserves the height
    // of the narrowest form.
    constexpr int kWidth = 200;
    constexpr int kWide = 4000;
    return {kWidth, heightForWidth(kWide)};
}

void QueueRow::placeChildren()
{
    const QueueRowLayout &g = geometryFor(width());
    m_timer->setGeometry(g.timer.toAlignedRect());
    m_chip->setGeometry(g.chip.toAlignedRect());
    // Asks whether the badge would show if the row did, so it is placed correctly even before the
    // row is first shown.
    if (m_badge->isVisibleTo(this))
        m_badge->setGeometry(g.badge.toAlignedRect());
    int i = 0;
    for (const auto &entry : std::as_const(m_buttons)) {
        // Only the corner is rounded and the button keeps its own size hint; an aligned rectangle
        // could come out a pixel larger and stretch the capsule or circle.
        if (entry.second && i < g.buttons.size())
            entry.second->setGeometry(QRect(g.buttons[i].topLeft().toPoint(), entry.second->sizeHint()));
        // Counted for entries without a button too, so the index stays with the matching
        // rectangle.
        ++i;
    }
    m_roomPart->setGeometry(g.room.toAlignedRect());
    m_typePart->setGeometry(g.type.toAlignedRect());
    m_metaPart->setGeometry(g.meta.toAlignedRect());
    m_notePart->setGeometry(g.note.toAlignedRect());
    m_positionPart->setGeometry(g.position.toAlignedRect());
    // A name cut at its end is whole in the tooltip (escaped: plain text).
    QStringList cut;
    if (g.roomFit.elided)
        cut.append(roomText());
    if (g.typeFit.elided)
        cut.append(typeText());
    setToolTip(plainToolTip(cut.join(QStringLiteral(" · "))));
}

// Layouts are remembered by width, so a resize has nothing to forget.
void QueueRow::resizeEvent(QResizeEvent *) { placeChildren(); }

bool QueueRow::event(QEvent *event)
{
    // A child changed its size (the timer passed 9:59): lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        // The remembered layouts hold the child's old size and would be found again at the same
        // width, so they go before the children are placed.
        forgetLayouts();
        placeChildren();
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void QueueRow::paintEvent(QPaintEvent *)
{
    // The same layout that placed the children, so what is drawn here lines up with the chip,
    // timer and buttons on top.
    const QueueRowLayout &g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Card.
    const QPainterPath card = paint::roundedRect(g.card, kCardRadius);
    // The shadow is painted before the card that covers its middle, and its outer part falls into
    // the margins that layOut() leaves around the card.
    paint::shadow(p, card, QColor(0, 0, 0, qRound(255 * 0.05)), 4, QPointF(0, 2));
    paint::fill(p, card, Palette::cardBackground().resolve());
    paint::strokeInside(p, g.card, kCardRadius,
                        (m_fields.highlighted ? Palette::highlightGold() : Palette::hairline()).resolve());

    // Type mark: a dot on a pale disc, with a glow of its colour.
    const QColor mark = Color::fromHex(m_fields.type ? m_fields.type->color : kFallbackTypeColor).resolve();
    QPainterPath disc;
    disc.addEllipse(g.mark);
    QPainterPath dot;
    // Centred on the disc: a dot of 12 in a disc of 26 leaves 7 on every side.
    dot.addEllipse(QRectF(g.mark.center() - QPointF(kMarkDot / 2, kMarkDot / 2), QSizeF(kMarkDot, kMarkDot)));
    QColor glow = mark;
    glow.setAlphaF(0.55f);
    paint::shadow(p, dot, glow, 5, QPointF(0, 0));
    // The disc is drawn at 0.22, so its glow is weakened by the same factor, to about 0.12. The
    // dot is cut out of it because it has cast its own, stronger glow already.
    glow.setAlphaF(float(0.55 * 0.22));
    paint::shadow(p, disc.subtracted(dot), glow, 5, QPointF(0, 0));
    QColor pale = mark;
    pale.setAlphaF(0.22f);
    // Disc before dot: the other way round the pale colour would lie over the dot.
    paint::fill(p, disc, pale);
    paint::fill(p, dot, mark);

    // Title line: each text shrinks to 82 % before it is elided.
    const QFont tFont = titleFont();
    auto drawTitle = [&](const QRectF &r, const TextFit &fit, const QString &shown, const QColor &color) {
        if (shown.isEmpty())
            return;
        p.save();
        // The clip is set before the painter is moved and scaled, so it is in the row's
        // coordinates. The 4 above and below and the 1 at the right leave room for glyphs that
        // reach past their measured box.
        p.setClipRect(r.adjusted(0, -4, 1, 4));
        // The origin moves to the start of the baseline before scaling, so the text shrinks
        // towards that point: one 100 wide at a scale of 0.9 covers 90 and stays on the line.
        p.translate(r.left(), g.titleBaseline);
        p.scale(fit.scale, fit.scale);
        p.setFont(tFont);
        p.setPen(color);
        p.drawText(QPointF(0, 0), shown);
        p.restore();
    };
    drawTitle(g.room, g.roomFit, g.shownRoom, Palette::ink().resolve());
    drawTitle(g.type, g.typeFit, g.shownType,
              Palette::signalTypeColor(m_fields.type ? m_fields.type->color : kFallbackTypeColor).resolve());

    // Meta line and note.
    const QFont cFont = captionFont();
    const QFontMetricsF cfm(cFont);
    const QColor secondary = Palette::secondaryInk().resolve();
    // Steps by the line spacing layOut() used for the rectangle's height, so two lines of 16 fill
    // exactly 32. Without a meta line or note the list is empty and nothing is drawn.
    auto drawLines = [&](const QRectF &r, const QStringList &lines) {
        qreal top = r.top();
        for (const QString &line : lines) {
            paint::textLine(p, QRectF(r.left(), top, r.width(), cfm.lineSpacing()), cFont, secondary, line);
            top += cfm.lineSpacing();
        }
    };
    drawLines(g.meta, g.metaLines);
    drawLines(g.note, g.noteLines);

    // Queue position.
    if (m_fields.position)
        paint::textLine(p, g.position, positionFont(), Palette::mutedInk().resolve(), g.positionText);
}

} // namespace qbk

#include "queue_row.moc"
