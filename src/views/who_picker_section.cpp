/*
 * Turns the store's people and departments plus the current selection into a list of clickable
 * rows and a line of text about routing. The flow is a loop: rows() derives plain row values,
 * refresh() puts them into buttons found by identity, a click runs one of the toggles, and
 * edited() refreshes again before it emits the selection. Store signals and the two setters enter
 * the same loop at refresh(), so the buttons hold no state of their own beyond the row last given
 * to them. The recipient rules are not decided here but passed on to the free functions of the
 * same names, over a RecipientOffice built from the store at each call.
 */
#include "views/who_picker_section.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/paint_util.h"
#include "views/plain_buttons.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

// The prefix keeps the kinds apart when keys coincide: a department "a1" gives "dept:a1", a member
// "a1" gives "member:a1". refresh() finds a row's button by this string, so it must not depend on
// anything that changes while the row stays, such as its text or selection.
QString WhoPickerRow::identity() const
{
    switch (kind) {
    case Kind::anyProvider: return QStringLiteral("any");
    case Kind::department: return QStringLiteral("dept:") + key;
    case Kind::member: return QStringLiteral("member:") + key;
    }
    return {};
}

namespace {
constexpr QMarginsF kRowPadding(10, 6, 10, 6);
constexpr qreal kRowSpacing = 8;
constexpr qreal kMemberIndent = 12;
constexpr qreal kBarWidth = 2;
constexpr qreal kBarGap = 6;
// 12 + 2 + 6 = 20 pixels: the card of a member row starts here, to the right of the colour bar and
// its gap.
constexpr qreal kMemberInset = kMemberIndent + kBarWidth + kBarGap;
constexpr qreal kDotSide = 8;
constexpr qreal kContentSpacing = 6;

QFont calloutFont() { return Typography::font(TextStyle::callout); }
QFont captionFont() { return Typography::font(TextStyle::caption); }
QFont checkFont() { return Typography::font(TextStyle::caption, QFont::Bold); }
QFont dndFont() { return Typography::font(TextStyle::caption2, QFont::DemiBold); }
// Needs a font sized in pixels: QFont::pixelSize() gives -1 for a font that was sized in points.
qreal symbolSide(const QFont &font) { return Symbols::sideForFontSize(font.pixelSize()); }

// One picker row: drawn whole (content, check mark, background and border);
// a member row also draws its colour bar and takes clicks only on its
// selectable part.
class PickerRowButton : public PlainButton {
public:
    explicit PickerRowButton(QWidget *parent) : PlainButton(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Takes over the row's data and repaints only on a difference, so a refresh that changes
    // nothing for this row costs one comparison.
    void setRow(const WhoPickerRow &row)
    {
        if (row == m_row)
            return;
        m_row = row;
        // The row paints its text itself, so assistive technology learns the name and the queue
        // only from here.
        setAccessibleName(m_row.kind == WhoPickerRow::Kind::member ? m_row.text + QLatin1Char(' ') + m_row.queueText
                                                                   : m_row.text);
        // Must come before setChecked(), which Qt ignores on a button that is not checkable.
        setCheckable(true);
        setChecked(m_row.selected);
        updateGeometry();
        update();
    }
    const WhoPickerRow &row() const { return m_row; }

    // The height comes from the tallest possible part, not from what this row shows, so rows of
    // all kinds are equally high and selecting one doesn't move the others. If the tallest part is
    // 18.4, the sum with the padding is 30.4 and the row gets 31 pixels.
    QSize sizeHint() const override
    {
        const qreal h = std::max({QFontMetricsF(calloutFont()).height(), QFontMetricsF(captionFont()).height(),
                                  symbolSide(checkFont()), kDotSide});
        return {200, int(std::ceil(h + kRowPadding.top() + kRowPadding.bottom()))};
    }
    QSize minimumSizeHint() const override { return {int(kMemberInset) + 60, sizeHint().height()}; }

protected:
    // Clicks on the indent and the colour bar of a member row fall outside this rectangle and do
    // nothing.
    bool hitButton(const QPoint &pos) const override { return selectableRect().contains(pos); }
    void nextCheckState() override { } // the selection decides, through setRow()

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(pressOpacity());
        const bool selected = m_row.selected;
        const Color rowColor = Palette::color(m_row.colorIndex);
        const QRectF r = selectableRect();
        if (m_row.kind == WhoPickerRow::Kind::member) {
            const QRectF bar(kMemberIndent, 2, kBarWidth, height() - 4);
            paint::fill(p, paint::roundedRect(bar, 1),
                        (selected ? Palette::inkOnYellow().opacity(0.55) : rowColor.opacity(0.5)).resolve());
        }
        const QPainterPath shape = paint::roundedRect(r, 10);
        paint::fill(p, shape, (selected ? Palette::brandYellow() : Palette::cardBackground()).resolve());
        paint::strokeInside(p, r, 10, (selected ? Palette::highlightGold() : Palette::hairline()).resolve());

        const QRectF content = r - kRowPadding;
        const QColor textColor = (selected ? Palette::inkOnYellow() : Palette::ink()).resolve();
        // The right limit for text. The check mark takes its place first, so a long name loses
        // width to it instead of running underneath.
        qreal right = content.right();
        if (selected) {
            const qreal side = symbolSide(checkFont());
            Symbols::paint(p, QStringLiteral("checkmark"),
                           QRectF(right - side, content.center().y() - side / 2, side, side), textColor);
            right -= side + kRowSpacing;
        }
        qreal x = content.left();
        // Draws one piece of text at x and moves x past it. Pieces drawn earlier win the space:
        // with x at 100 and right at 160, a text 80 wide gets 60, x becomes 166, and the pieces
        // after it are skipped.
        auto textPart = [&](const QString &text, const QFont &font, const QColor &color) {
            if (text.isEmpty() || x >= right)
                return;
            const qreal w = std::min(paint::textSize(font, text).width(), right - x);
            paint::textLine(p, QRectF(x, content.top(), w, content.height()), font, color, text);
            x += w + kContentSpacing;
        };
        if (m_row.kind == WhoPickerRow::Kind::member) {
            const QRectF dot(x, content.center().y() - kDotSide / 2, kDotSide, kDotSide);
            QPainterPath circle;
            circle.addEllipse(dot);
            paint::fill(p, circle, StatusDot::color(m_row.status, selected).resolve());
            x += kDotSide + kRowSpacing;
            textPart(m_row.text, calloutFont(), textColor);
            textPart(m_row.queueText, captionFont(),
                     (selected ? Palette::inkOnYellow() : Palette::mutedInk()).resolve());
            if (m_row.dnd)
                textPart(L(QStringLiteral("DND")), dndFont(),
                         (selected ? Palette::inkOnYellow() : Palette::neutralStatusText()).resolve());
        } else {
            const QString icon = m_row.kind == WhoPickerRow::Kind::anyProvider ? QStringLiteral("person.2.fill")
                                                                               : QStringLiteral("person.3.fill");
            const qreal side = symbolSide(captionFont());
            Symbols::paint(p, icon, QRectF(x, content.center().y() - side / 2, side, side),
                           (selected ? Palette::inkOnYellow() : rowColor).resolve());
            x += side + kRowSpacing;
            textPart(m_row.text, calloutFont(), textColor);
        }
        // One pixel inside the card, with radius 9 instead of 10, so the ring's corners run
        // parallel to the border's.
        paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
    }

private:
    // The part that is both painted as a card and open to clicks; sharing it keeps the two in
    // step. The lower bound of 0 avoids a negative width when the widget is narrower than the
    // inset.
    QRectF selectableRect() const
    {
        const qreal left = m_row.kind == WhoPickerRow::Kind::member ? kMemberInset : 0;
        return QRectF(left, 0, std::max<qreal>(0, width() - left), height());
    }

    WhoPickerRow m_row;
};
} // namespace

// With a null store the section still builds, but shows neither rows nor a hint. The closing
// refresh() uses m_rowsLayout and m_hint, so both have to exist by then.
WhoPickerSection::WhoPickerSection(AppStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *title = new TextLabel(L(QStringLiteral("Who")), Typography::font(TextStyle::headline), Palette::ink());
    title->setAccessibleRole(QAccessible::Heading);
    layout->addWidget(title);
    auto *caption = new TextLabel(
        L(QStringLiteral("Pick a group, or check people for a combined call. First to respond takes it.")),
        captionFont(), Palette::secondaryInk());
    caption->setWraps(true);
    layout->addWidget(caption);
    auto *list = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    layout->addWidget(list);
    m_hint = new TextLabel(QString(), Typography::font(TextStyle::caption2), Palette::mutedInk(), this);
    m_hint->setWraps(true);
    layout->addWidget(m_hint);
    if (m_store) {
        for (auto signal : {&AppStore::membersChanged, &AppStore::officeChanged, &AppStore::signalsChanged,
                            &AppStore::deviceChanged, &AppStore::signalTypesChanged})
            connect(m_store, signal, this, &WhoPickerSection::refresh);
    }
    refresh();
}

// Emits nothing, so the composer can hand back a selection it has just received without starting a
// loop: the values then equal those held and the call returns at once.
void WhoPickerSection::setSelection(const QList<QString> &selectedProviderIds, bool explicitAny)
{
    if (selectedProviderIds == m_ids && explicitAny == m_explicitAny)
        return;
    m_ids = selectedProviderIds;
    m_explicitAny = explicitAny;
    refresh();
}

void WhoPickerSection::setTypeTarget(const std::optional<QString> &typeTarget)
{
    if (typeTarget == m_typeTarget)
        return;
    m_typeTarget = typeTarget;
    refresh();
}

// Order of the result: the any-provider row if the provider department isn't listed, then the
// listed departments in office order, each followed by its people, then the people of unlisted
// departments. A listed department without candidates gives no row, except as noted below for
// providers.
QList<WhoPickerRow> WhoPickerSection::rows() const
{
    QList<WhoPickerRow> out;
    if (!m_store)
        return out;
    const RecipientOffice office = RecipientOffice::of(*m_store);
    const QString providerLabel = m_store->departmentLabel(kProviderDepartment, false);
    auto anyRow = [&](int color) {
        WhoPickerRow row;
        row.kind = WhoPickerRow::Kind::anyProvider;
        row.text = L(QStringLiteral("Any %@"), {providerLabel});
        row.selected = m_explicitAny;
        row.colorIndex = color;
        return row;
    };
    auto memberRow = [&](const Member &m, int color) {
        WhoPickerRow row;
        row.kind = WhoPickerRow::Kind::member;
        row.key = m.id;
        row.text = m.name;
        const qsizetype waiting = m_store->receivedCountForMember(m.id).total;
        row.queueText = waiting == 0 ? L(QStringLiteral("· free")) : L(QStringLiteral("· %lld in queue"), {waiting});
        row.status = m.status;
        row.dnd = m.status == QLatin1String("dnd");
        row.selected = m_ids.contains(m.id);
        row.colorIndex = color;
        return row;
    };

    if (!office.listsDepartment(kProviderDepartment) && office.allowsAnyProvider)
        out.append(anyRow(0));
    int index = 0;
    for (const OfficeDepartment &department : office.departments) {
        // Counts departments without rows too, so colours stay put as people come and go: with
        // three departments and nobody in the second, the third still has index 2.
        const int color = index++;
        QList<Member> members;
        for (const Member &m : office.candidates)
            if (m.department == department.key)
                members.append(m);
        if (!members.isEmpty()) {
            WhoPickerRow row;
            row.kind = WhoPickerRow::Kind::department;
            row.key = department.key;
            row.text = L(QStringLiteral("Any %@"), {m_store->departmentLabel(department.key, false)});
            // std::all_of is true for an empty list; the check on members above keeps an empty
            // department from counting as selected.
            row.selected
                = std::all_of(members.cbegin(), members.cend(), [&](const Member &m) { return m_ids.contains(m.id); });
            row.colorIndex = color;
            out.append(row);
            for (const Member &m : members)
                out.append(memberRow(m, color));
        } else if (department.key == kProviderDepartment && office.allowsAnyProvider) {
            // Nobody is a candidate in the provider department, so the any-provider row stands in
            // its place and takes its colour.
            out.append(anyRow(color));
        }
    }
    // One past the last listed index, shared by everyone whose department isn't listed: with three
    // departments that is 3.
    const int unlistedColor = int(office.departments.size());
    for (const Member &m : office.candidates)
        if (!office.listsDepartment(m.department))
            out.append(memberRow(m, unlistedColor));
    return out;
}

// Describes the outcome of effectiveTarget(), not the raw selection, so the type's target
// department counts as well. The order of the checks matters: a department comes before ids, and
// the last two texts are reached only when the target has neither. No value means that the line is
// hidden, as for a single person.
std::optional<QString> WhoPickerSection::routingHint() const
{
    if (!m_store)
        return std::nullopt;
    const RecipientPair pair = effectiveTarget(m_ids, m_explicitAny, *m_store, m_typeTarget);
    if (pair.dept)
        return L(QStringLiteral("Goes to everyone in %@ on shift. First to respond takes it."),
                 {m_store->departmentLabel(*pair.dept, false)});
    if (pair.ids.size() >= 2)
        return L(QStringLiteral("Combined call: all %lld get it. First to respond takes it."), {pair.ids.size()});
    if (pair.ids.size() == 1)
        return std::nullopt;
    if (m_ids.isEmpty() && !m_explicitAny)
        return L(QStringLiteral("Pick who should get it."));
    return L(QStringLiteral("Goes to the next available %@."), {m_store->departmentLabel(kProviderDepartment, false)});
}

QList<PlainButton *> WhoPickerSection::rowButtons() const { return m_rowWidgets.order(); }

// Clears the picked people whether it switches on or off, so switching off leaves nothing
// selected. The other two taps clear the flag in return, which keeps the two ways of choosing
// exclusive.
void WhoPickerSection::toggleAny()
{
    m_explicitAny = !m_explicitAny;
    m_ids.clear();
    edited();
}

// A partly selected department is completed first and emptied only by the next tap. With
// candidates a, b, c and the selection b, x, the first tap gives b, x, a, c and the second leaves
// x.
void WhoPickerSection::toggleDepartment(const QString &key)
{
    m_explicitAny = false;
    if (!m_store)
        return edited();
    const QList<QString> ids = RecipientOffice::of(*m_store).candidateIds(key);
    // The explicit test for an empty list is needed because std::all_of would report a department
    // without candidates as fully selected.
    const bool selected = !ids.isEmpty()
        && std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return m_ids.contains(id); });
    if (selected) {
        m_ids.removeIf([&](const QString &id) { return ids.contains(id); });
    } else {
        for (const QString &id : ids)
            if (!m_ids.contains(id))
                m_ids.append(id);
    }
    edited();
}

void WhoPickerSection::toggleMember(const QString &id)
{
    m_explicitAny = false;
    if (m_ids.contains(id))
        m_ids.removeOne(id);
    else
        m_ids.append(id);
    edited();
}

// Refreshes first, so a listener to the signal already finds the rows and the hint matching the
// selection it receives.
void WhoPickerSection::edited()
{
    refresh();
    Q_EMIT selectionEdited(m_ids, m_explicitAny);
}

// Matches buttons to the current rows: each identity reuses its button or gets a new one, and
// finish() closes the pass once all rows have been kept.
void WhoPickerSection::refresh()
{
    for (const WhoPickerRow &row : rows()) {
        const QString identity = row.identity();
        // The cast holds because this function is the only one that puts widgets into
        // m_rowWidgets, and it creates them all as PickerRowButton.
        auto *button = static_cast<PickerRowButton *>(m_rowWidgets.take(identity));
        if (!button) {
            button = new PickerRowButton(m_rowsLayout->parentWidget());
            button->setObjectName(identity);
        }
        button->setRow(row);
        QPointer<WhoPickerSection> self(this);
        // Copied for the action below, which outlives the loop: `row` refers into a temporary list
        // that is gone once the loop ends.
        const WhoPickerRow::Kind kind = row.kind;
        const QString key = row.key;
        button->setAction([self, kind, key] {
            if (!self)
                return;
            switch (kind) {
            case WhoPickerRow::Kind::anyProvider: self->toggleAny(); break;
            case WhoPickerRow::Kind::department: self->toggleDepartment(key); break;
            case WhoPickerRow::Kind::member: self->toggleMember(key); break;
            }
        });
        m_rowWidgets.keep(identity, button);
    }
    m_rowWidgets.finish(m_rowsLayout);
    const std::optional<QString> hint = routingHint();
    m_hint->setText(hint.value_or(QString()));
    // Hidden instead of merely empty, so that the layout gives its space away.
    m_hint->setVisible(hint.has_value());
}

// The qbk:: prefix is needed here and in the two functions below: without it the name would find
// the static member itself.
QList<QString> WhoPickerSection::memberIds(const QString &department, const QList<Member> &members)
{
    return qbk::memberIds(department, members);
}

RecipientSelection WhoPickerSection::resolveRecipients(const QString &target, const AppStore &store,
                                                       const std::optional<QString> &fallbackDepartment)
{
    return qbk::resolveRecipients(target, RecipientOffice::of(store), fallbackDepartment);
}

RecipientPair WhoPickerSection::effectiveTarget(const QList<QString> &selectedIds, bool explicitAny,
                                                const AppStore &store, const std::optional<QString> &typeTarget)
{
    return qbk::effectiveTarget(selectedIds, explicitAny, RecipientOffice::of(store), typeTarget);
}

} // namespace qbk
