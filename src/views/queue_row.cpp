/*
 * Lays out and paints one queue entry as a card, with the timer, chip, badge and buttons as child
 * widgets and the other texts drawn directly. setFields() either swaps the button actions or calls
 * rebuild(), which renews the children. layOut() computes every rectangle for a given width and
 * geometryFor() caches the result; size hints, child placement and painting all read it, so they
 * agree. Whatever changes a child's size or a text must call forgetLayouts() before the geometry
 * is read again.
 */
#include "views/queue_row.h"

#include "model/labels.h"
#include "model/server_date.h"
#include "platform/localization.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/plain_buttons.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QEvent>
#include <QPainter>

#include <cmath>
#include <deque>

namespace qbk {

namespace {
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 10;
constexpr qreal kColumnSpacing = 4;
constexpr qreal kStatusTopPadding = 2;
constexpr qreal kMarkFrame = 26;
constexpr qreal kMarkDot = 12;
constexpr qreal kHeaderSpacing = 12;
// Title, meta line and note share this indent, so their left edges line up to the right of the
// mark.
constexpr qreal kTextIndent = kMarkFrame + kHeaderSpacing; // 38
constexpr qreal kTwoLineSpacing = 6;
constexpr qreal kCardRadius = 13;
// Colours both the mark and the type text when the fields hold no type.
const QString kFallbackTypeColor = QStringLiteral("#FF8C28");

QFont titleFont() { return Typography::font(TextStyle::callout, QFont::DemiBold); }
QFont captionFont() { return Typography::font(TextStyle::caption); }
QFont positionFont() { return Typography::font(TextStyle::caption, QFont::DemiBold); }
// A title text as drawn in `width` after shrinking by `fit`. The width a
// text gives way to is at least its ellipsis at 82 %; a small tolerance
// keeps rounding from cutting that ellipsis too.
QString fittedTitle(const QString &text, const TextFit &fit, qreal width)
{
    if (!fit.elided || text.isEmpty() || width <= 0)
        return width > 0 ? text : QString();
    // The text is measured at full size but painted scaled down, so the width is divided by the
    // scale: 82 of room at a scale of 0.82 fits 100 of unscaled text.
    return QFontMetricsF(titleFont()).elidedText(text, Qt::ElideRight, width / fit.scale + 0.05);
}
} // namespace

// Everything paintEvent() and placeChildren() need for one width, in the row's own coordinates.
// Rectangles of absent parts stay empty, and the height includes the shadow margins around the
// card.
struct QueueRow::Geometry {
    QRectF card;
    QRectF mark;
    qreal titleBaseline = 0;
    QRectF room;
    QRectF type;
    TitleLineShare share;
    TextFit roomFit;
    TextFit typeFit;
    QString shownRoom; // the title texts as drawn (cut when they must be)
    QString shownType;
    QRectF timer;
    QStringList metaLines;
    QRectF meta;
    QStringList noteLines;
    QRectF note;
    QueueRowStatusLayout statusLayout = QueueRowStatusLayout::singleLine;
    QRectF chip;
    QRectF badge;
    QRectF position;
    QString positionText;
    QList<QRectF> buttons;
    int height = 0;
};

// The layouts of the last few widths asked about: a list lays its rows out
// at their width and also asks for their size hints.
struct QueueRow::Layouts {
    // Besides the row's real width, sizeHint() asks at 360 and minimumSizeHint() at 4000, so
    // several widths are in use at once.
    static constexpr size_t kWidths = 6;
    std::deque<std::pair<int, Geometry>> byWidth;
};

// Tells whether two sets of fields give the same picture. Callbacks cannot be compared, so only
// their presence counts, which is what decides the buttons. A new field that affects the display
// must be added here, or setFields() would keep showing the old value.
bool showsTheSame(const QueueRowFields &a, const QueueRowFields &b)
{
    return a.signal == b.signal && a.room == b.room && a.type == b.type && a.vertical == b.vertical
        && a.provider == b.provider && a.requester == b.requester && a.requesterDepartment == b.requesterDepartment
        && a.position == b.position && a.highlighted == b.highlighted && bool(a.onAcknowledge) == bool(b.onAcknowledge)
        && bool(a.onDone) == bool(b.onDone) && a.completionLabel == b.completionLabel
        && bool(a.onCancel) == bool(b.onCancel) && a.showTarget == b.showTarget;
}

QueueRow::QueueRow(QueueRowFields fields, QWidget *parent)
    : QWidget(parent), m_fields(std::move(fields)), m_layouts(std::make_unique<Layouts>())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), since the texts wrap and the status row may split at
    // smaller widths.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The timer, chip and badge live as long as the row and must exist before rebuild(), which
    // fills them and then measures them.
    m_timer = new WaitTimerText(std::nullopt, this);
    // The timer sits on the card: its ticks repaint the timer alone.
    m_timer->setBackdrop(Palette::cardBackground());
    m_chip = new StatusChip({}, false, this);
    m_badge = new CombinedBadge(0, this);
    rebuild();
}

// Defined here because destroying the layouts needs their complete type, which the header does not
// have.
QueueRow::~QueueRow() = default;

// Takes new fields with as little work as possible: if the picture stays the same, the child
// widgets are kept and a press or focus on a button is not lost.
void QueueRow::setFields(QueueRowFields fields)
{
    if (showsTheSame(m_fields, fields)) {
        // The same buttons in the same order, with the new actions.
        m_fields = std::move(fields);
        // Read after the assignment, but equal to the earlier list, because status and callback
        // presence were just found equal. Entry i therefore still belongs to button i.
        const QList<QueueRowAction> shown = actions();
        for (qsizetype i = 0; i < shown.size() && i < m_buttons.size(); ++i) {
            if (!m_buttons.at(i))
                continue;
            switch (shown.at(i)) {
            case QueueRowAction::acknowledge: m_buttons.at(i)->setAction(m_fields.onAcknowledge); break;
            case QueueRowAction::done: m_buttons.at(i)->setAction(m_fields.onDone); break;
            case QueueRowAction::cancel: m_buttons.at(i)->setAction(m_fields.onCancel); break;
            }
        }
        return;
    }
    m_fields = std::move(fields);
    rebuild();
}

// Also ends the life of every reference geometryFor() has returned, so none may be held across
// this call.
void QueueRow::forgetLayouts() { m_layouts->byWidth.clear(); }

QString QueueRow::roomText() const { return m_fields.room ? m_fields.room->name : L(QStringLiteral("Room")); }

QString QueueRow::typeText() const
{
    if (!m_fields.type)
        return {};
    return signalTypeDisplayName(m_fields.type->key, m_fields.type->label, m_fields.vertical);
}

std::optional<QString> QueueRow::metaLine() const
{
    return queueRowMetaLine(m_fields.signal, m_fields.provider, m_fields.requester, m_fields.requesterDepartment,
                            m_fields.showTarget);
}

// The status and the callbacks that are set decide together which buttons appear; rebuild()
// creates them in this order.
QList<QueueRowAction> QueueRow::actions() const
{
    return queueRowActions(m_fields.signal.status, bool(m_fields.onAcknowledge), bool(m_fields.onDone),
                           bool(m_fields.onCancel));
}

bool QueueRow::hasActions() const { return !actions().isEmpty(); }

QList<PlainButton *> QueueRow::buttons() const
{
    QList<PlainButton *> out;
    for (const auto &b : m_buttons)
        if (b)
            out.append(b);
    return out;
}

void QueueRow::rebuild()
{
    // The cached rectangles belong to the old fields; placeChildren() below would otherwise reuse
    // them, as the width has not changed.
    forgetLayouts();
    const Signal &signal = m_fields.signal;
    m_timer->setSince(parseServerDate(signal.createdAt));
    m_chip->setStatus(signal.status, hasActions());
    // Presence decides, not size: an empty list of providers still shows the badge, with a count
    // of 0.
    m_badge->setVisible(signal.providerIds.has_value());
    m_badge->setCount(signal.providerIds ? signal.providerIds->size() : 0);

    for (const auto &old : std::as_const(m_buttons)) {
        if (old) {
            // Deletion waits for the event loop, so the old button is hidden now to keep it from
            // showing beside its successor.
            old->hide();
            old->deleteLater(); // may be the button whose action rebuilt us
        }
    }
    m_buttons.clear();
    for (QueueRowAction action : actions()) {
        PlainButton *button = nullptr;
        switch (action) {
        case QueueRowAction::acknowledge: {
            // The style leaves out the corner radius, which makes the button a capsule.
            auto *b = new CapsuleTextButton(L(QStringLiteral("On my way")),
                                            {Typography::font(TextStyle::caption, QFont::DemiBold), Color(Qt::white),
                                             Palette::acknowledgedBlue(), std::nullopt, QMarginsF(12, 8, 12, 8)},
                                            this);
            b->setObjectName(QStringLiteral("onMyWay"));
            b->setAction(m_fields.onAcknowledge);
            button = b;
            break;
        }
        case QueueRowAction::done: {
            const qreal glyph = Symbols::sideForFontSize(Typography::pixelSize(TextStyle::callout));
            auto *b = new CircleSymbolButton(QStringLiteral("checkmark"), 34, glyph, Color(Qt::white),
                                             Palette::doneGreen(), this);
            b->setObjectName(QStringLiteral("done"));
            // The button shows only a symbol, so its meaning reaches the user through the
            // accessible name and the tooltip.
            b->setAccessibleName(L(m_fields.completionLabel));
            b->setToolTip(L(m_fields.completionLabel));
            b->setAction(m_fields.onDone);
            button = b;
            break;
        }
        case QueueRowAction::cancel: {
            auto *b = new CapsuleTextButton(L(QStringLiteral("Cancel")),
                                            {Typography::font(TextStyle::caption, QFont::DemiBold),
                                             Palette::overdueRed(), Palette::alertRed().opacity(0.1),
                                             Palette::alertRed().opacity(0.28), QMarginsF(9, 7, 9, 7)},
                                            this);
            b->setObjectName(QStringLiteral("cancel"));
            b->setAction(m_fields.onCancel);
            button = b;
            break;
        }
        }
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        m_buttons.append(button);
    }
    setAccessibleName(roomText() + QStringLiteral(" · ") + typeText());
    // The new content may need another height, so the parent layout is told. The children are
    // placed here as well, because no resize follows when the size stays the same.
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

// Returns the layout for a width, computing it on the first request. The reference holds until
// forgetLayouts() runs or later requests for other widths push the entry out.
const QueueRow::Geometry &QueueRow::geometryFor(int width) const
{
    std::deque<std::pair<int, Geometry>> &cached = m_layouts->byWidth;
    for (const auto &entry : cached)
        if (entry.first == width)
            return entry.second;
    // The entry added first goes first, however recently it was used. Adding at the back and
    // removing at the front of a deque leaves references to the other entries intact.
    if (cached.size() >= Layouts::kWidths)
        cached.pop_front();
    cached.emplace_back(width, layOut(width));
    return cached.back().second;
}

QueueRow::Geometry QueueRow::layOut(int width) const
{
    // Counts the layouts actually computed; answers from the cache do not raise it.
    ++m_layoutPasses;
    Geometry g;
    const QMargins m = shadowMargins();
    const qreal cardLeft = m.left();
    // Held at 0 for a row narrower than its shadow margins, as is the content width below. A card
    // of 336 leaves 336 - 24 = 312 for the content.
    const qreal cardWidth = std::max(0, width - m.left() - m.right());
    const qreal left = cardLeft + kPadX;
    const qreal contentWidth = std::max<qreal>(0, cardWidth - 2 * kPadX);
    qreal y = m.top() + kPadY;

    // Header: mark, title line, wait timer.
    const QFont tFont = titleFont();
    const QFontMetricsF tfm(tFont);
    const QSize timerSize = m_timer->sizeHint();
    // The tallest of mark, title and timer sets the height and each is centred in it: in a header
    // of 26, a timer of 16 starts 5 below the top.
    const qreal headerHeight = std::max({kMarkFrame, tfm.height(), qreal(timerSize.height())});
    g.mark = QRectF(left, y + (headerHeight - kMarkFrame) / 2, kMarkFrame, kMarkFrame);
    g.timer = QRectF(left + contentWidth - timerSize.width(), y + (headerHeight - timerSize.height()) / 2,
                     timerSize.width(), timerSize.height());
    const qreal titleLeft = left + kTextIndent;
    // What is left between mark and timer. With no side margins, a content width of 312 and a
    // timer of 40, the timer starts at 284 and the title at 50, leaving 284 - 12 - 50 = 222.
    const qreal titleAvailable = g.timer.left() - kHeaderSpacing - titleLeft;
    const QString room = roomText();
    const QString type = typeText();
    const qreal roomIdeal = tfm.horizontalAdvance(room);
    const qreal typeIdeal = type.isEmpty() ? 0 : tfm.horizontalAdvance(type);
    // Three steps lead to the drawn title: the line is shared between room and type, each text
    // gets a scale for its share, and fittedTitle() cuts what still does not fit.
    g.share = shareTitleLine(titleAvailable, roomIdeal, typeIdeal);
    g.roomFit = fitText(roomIdeal, g.share.roomWidth);
    g.typeFit = fitText(typeIdeal, g.share.typeWidth);
    const qreal titleTop = y + (headerHeight - tfm.height()) / 2;
    // One baseline serves both texts, so they stay level even when their scales differ.
    g.titleBaseline = titleTop + tfm.ascent();
    g.room = QRectF(titleLeft, titleTop, g.share.roomWidth, tfm.height());
    g.type = QRectF(g.room.right() + kTitleLineSpacing, titleTop, g.share.typeWidth, tfm.height());
    g.shownRoom = fittedTitle(room, g.roomFit, g.room.width());
    g.shownType = fittedTitle(type, g.typeFit, g.type.width());
    y += headerHeight;

    // Meta line and note: caption, two lines at most, indented like the title.
    const QFont cFont = captionFont();
    const QFontMetricsF cfm(cFont);
    // At least 1, so that wrapping gets a positive width even in a very narrow row.
    const qreal textWidth = std::max<qreal>(1, contentWidth - kTextIndent);
    if (const auto meta = metaLine()) {
        // The gap is added only together with the line, so a missing meta line or note leaves no
        // hole.
        y += kColumnSpacing;
        g.metaLines = paint::wrappedLines(*meta, cFont, textWidth, 2);
        g.meta = QRectF(left + kTextIndent, y, textWidth, cfm.lineSpacing() * g.metaLines.size());
        y += g.meta.height();
    }
    const auto &note = m_fields.signal.note;
    if (note && !note->isEmpty()) {
        y += kColumnSpacing;
        g.noteLines = paint::wrappedLines(*note, cFont, textWidth, 2);
        g.note = QRectF(left + kTextIndent, y, textWidth, cfm.lineSpacing() * g.noteLines.size());
        y += g.note.height();
    }

    // Status row.
    y += kColumnSpacing + kStatusTopPadding;
    // The order matters: the chip is always first, the badge second if there is one, and the
    // position last. The rectangles are picked out by these places further down.
    QList<QSizeF> groupSizes{QSizeF(m_chip->sizeHint())};
    const bool hasBadge = m_fields.signal.providerIds.has_value();
    if (hasBadge)
        groupSizes.append(QSizeF(m_badge->sizeHint()));
    if (m_fields.position) {
        g.positionText = L(QStringLiteral("#%lld"), {*m_fields.position});
        groupSizes.append(paint::textSize(positionFont(), g.positionText));
    }
    QList<QSizeF> buttonSizes;
    for (const auto &b : m_buttons)
        if (b)
            buttonSizes.append(QSizeF(b->sizeHint()));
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
    // Decides from the widths alone whether the group and the buttons share a line.
    g.statusLayout = queueRowStatusLayout(groupWidths, buttonWidths, contentWidth);

    qreal groupTop = y;
    qreal groupRowHeight = groupHeight;
    qreal buttonsTop = y;
    qreal buttonsRowHeight = buttonsHeight;
    if (g.statusLayout == QueueRowStatusLayout::singleLine) {
        // On one line both sides use the taller height and are centred in it: a group of 20 beside
        // buttons of 34 starts 7 lower than they do.
        groupRowHeight = buttonsRowHeight = std::max(groupHeight, buttonsHeight);
        y += groupRowHeight;
    } else {
        // On two lines the buttons go under the group: heights of 20 and 34 with the gap of 6 take
        // 60 in all.
        buttonsTop = y + groupHeight + kTwoLineSpacing;
        y = buttonsTop + buttonsHeight;
    }
    qreal x = left;
    QList<QRectF> groupRects;
    for (const QSizeF &s : groupSizes) {
        groupRects.append(QRectF(QPointF(x, groupTop + (groupRowHeight - s.height()) / 2), s));
        x += s.width() + kQueueRowItemSpacing;
    }
    g.chip = groupRects.value(0);
    if (hasBadge)
        g.badge = groupRects.value(1);
    if (m_fields.position)
        g.position = groupRects.last();
    // The buttons are set flush right, so their start is the content's right edge less their total
    // width.
    x = left + contentWidth - queueRowItemsWidth(buttonWidths);
    for (const QSizeF &s : buttonSizes) {
        g.buttons.append(QRectF(QPointF(x, buttonsTop + (buttonsRowHeight - s.height()) / 2), s));
        x += s.width() + kQueueRowItemSpacing;
    }

    y += kPadY;
    g.card = QRectF(cardLeft, m.top(), cardWidth, y - m.top());
    // y already contains the top margin, so only the bottom one is added. Rounding up keeps a
    // fractional card inside the widget: 97.3 becomes 98 plus the margin.
    g.height = int(std::ceil(y)) + m.bottom();
    return g;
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
    const Geometry &g = geometryFor(width());
    // Grows the rectangle outwards to whole pixels, so that a span from 10.4 to 20.2 becomes 10 to
    // 21 and nothing is cut.
    m_timer->setGeometry(g.timer.toAlignedRect());
    m_chip->setGeometry(g.chip.toAlignedRect());
    // Asks whether the badge would show within the row; isVisible() would be false as long as the
    // row itself is not on screen.
    if (m_badge->isVisibleTo(this))
        m_badge->setGeometry(g.badge.toAlignedRect());
    int i = 0;
    for (const auto &b : std::as_const(m_buttons)) {
        // Only the position is rounded. The size is the button's own hint, since rounding a whole
        // rectangle outwards could make it a pixel larger.
        if (b && i < g.buttons.size())
            b->setGeometry(QRect(g.buttons[i].topLeft().toPoint(), b->sizeHint()));
        ++i;
    }
    // A name cut at its end is whole in the tooltip (escaped: plain text).
    QStringList cut;
    // A text that is only shrunk can still be read in full, so it adds nothing to the tooltip.
    if (g.roomFit.elided)
        cut.append(roomText());
    if (g.typeFit.elided)
        cut.append(typeText());
    setToolTip(plainToolTip(cut.join(QStringLiteral(" · "))));
}

void QueueRow::resizeEvent(QResizeEvent *) { placeChildren(); }

bool QueueRow::event(QEvent *event)
{
    // A child changed its size (the timer passed 9:59): lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        // The width is the same as before, so the cache would return the sizes from before the
        // change; it has to be emptied before the children are placed.
        forgetLayouts();
        placeChildren();
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

// Paints what is not a child widget, from back to front, and takes all positions from the cached
// geometry without measuring the layout again.
void QueueRow::paintEvent(QPaintEvent *)
{
    const Geometry &g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Card.
    const QPainterPath card = paint::roundedRect(g.card, kCardRadius);
    // Drawn before the fill, which then covers the part of the shadow that lies under the card.
    paint::shadow(p, card, QColor(0, 0, 0, qRound(255 * 0.05)), 4, QPointF(0, 2));
    paint::fill(p, card, Palette::cardBackground().resolve());
    paint::strokeInside(p, g.card, kCardRadius,
                        (m_fields.highlighted ? Palette::highlightGold() : Palette::hairline()).resolve());

    // Type mark: a dot on a pale disc, with a glow of its colour.
    const QColor mark = Color::fromHex(m_fields.type ? m_fields.type->color : kFallbackTypeColor).resolve();
    QPainterPath disc;
    disc.addEllipse(g.mark);
    QPainterPath dot;
    dot.addEllipse(QRectF(g.mark.center() - QPointF(kMarkDot / 2, kMarkDot / 2), QSizeF(kMarkDot, kMarkDot)));
    QColor glow = mark;
    glow.setAlphaF(0.55f);
    paint::shadow(p, dot, glow, 5, QPointF(0, 0));
    glow.setAlphaF(float(0.55 * 0.22));
    // The disc is painted at 22 % opacity, so its glow is weakened by the same factor: 0.55 * 0.22
    // = 0.121. The dot is cut out because its own glow has just been drawn.
    paint::shadow(p, disc.subtracted(dot), glow, 5, QPointF(0, 0));
    QColor pale = mark;
    pale.setAlphaF(0.22f);
    // The disc goes first, as it would otherwise tint the dot.
    paint::fill(p, disc, pale);
    paint::fill(p, dot, mark);

    // Title line: each text shrinks to 82 % before it is elided.
    const QFont tFont = titleFont();
    auto drawTitle = [&](const QRectF &r, const TextFit &fit, const QString &shown, const QColor &color) {
        if (shown.isEmpty())
            return;
        p.save();
        // The clip reaches 1 past the right edge and 4 above and below, leaving a little room for
        // glyphs that extend beyond their box.
        p.setClipRect(r.adjusted(0, -4, 1, 4));
        // Moving the origin to the baseline before scaling makes the text shrink towards its left
        // end, so its start and baseline stay put. Both changes are undone by restore(), so the
        // second text starts afresh.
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
    // Each line advances by the line spacing that layOut() used for the block's height. An empty
    // list draws nothing, so an absent meta line or note needs no test here.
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
