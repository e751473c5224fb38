/*
 * Draws the two-tab switch, the empty-queue message and the list of queue rows, and keeps that
 * list in step with a model. A section measures rows without building them, and makes QueueRow
 * widgets for the rows in or next to the visible band, keeping one that holds the focus. Model
 * signals first update the parallel lists (widget slots, cached heights, cached tops); place()
 * then works out which rows need widgets. The subclasses call setUp() from their constructors and
 * supply each row's actions through fieldsFor(). A press runs from a row's button through act() to
 * the store.
 */
#include "views/queue_sections.h"

#include "views/symbol_view.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/accessible_factory.h"
#include "views/paint_util.h"
#include "views/small_controls.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/ticker.h"
#include "views/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qbk {

// ---- QueueTabToggle ----------------------------------------------------

namespace {
QFont tabTitleFont() { return Typography::font(TextStyle::callout, QFont::DemiBold); }
QFont badgeFont() { return Typography::font(TextStyle::caption2, QFont::Bold); }
constexpr QMarginsF kBadgePadding(5, 1, 5, 1);
constexpr qreal kTabSpacing = 6;
constexpr qreal kTabPaddingY = 8;

// `a` towards `b` by `amount`, alpha included.
QColor mix(const QColor &a, const QColor &b, qreal amount)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
                            a.blueF() + (b.blueF() - a.blueF()) * amount,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * amount);
}

// The platform's ease-in-out at `progress` (0 to 1): the cubic Bezier from
// (0, 0) to (1, 1) with control points (0.42, 0) and (0.58, 1), its x found
// by bisection.
qreal easeInOut(qreal progress)
{
    const auto bezier = [](qreal t, qreal p1, qreal p2) {
        const qreal u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    qreal lo = 0;
    qreal hi = 1;
    // x rises steadily with t for these control points, so halving the interval closes in on the
    // one t that matches. Thirty halvings leave an error of about one in a billion. A progress of
    // 0.5 gives t = 0.5 and, by symmetry, 0.5 back.
    for (int i = 0; i < 30; ++i) {
        const qreal mid = (lo + hi) / 2;
        (bezier(mid, 0.42, 0.58) < progress ? lo : hi) = mid;
    }
    return bezier((lo + hi) / 2, 0, 1);
}

// One tab, painted as a blend between its unselected and selected looks. shown() is the blend
// factor, and every colour in paintEvent() that changes with the selection is mixed from it. A
// press does not change the state by itself: that happens when the owner calls setState().
class TabButton : public PlainButton {
public:
    TabButton(QString titleKey, QWidget *parent) : PlainButton(parent), m_title(L(titleKey))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
        setAccessibleRole(QAccessible::RadioButton); // one tab of two
        setAccessibleName(m_title);
        // This connection lasts as long as the button. subscribe() in setState() and unsubscribe()
        // here mark the time during which a switch needs ticks, and m_switching tells whether one
        // is running.
        connect(&Ticker::animation(), &Ticker::tick, this, [this] {
            if (!m_switching) {
                // A switch cut short (set at once meanwhile) needs no more ticks.
                Ticker::animation().unsubscribe(this);
                return;
            }
            // Clearing the flag before update() makes the last paint use the exact end state,
            // since shown() then returns plain 0 or 1.
            if (switchProgress() >= 1) {
                m_switching = false;
                Ticker::animation().unsubscribe(this);
            }
            update();
        });
    }
    // `animate`: ease from how it looks now to the new state.
    void setState(bool selected, qint64 count, bool animate)
    {
        if (selected != m_selected) {
            // shown() must be read while m_selected and m_switchStart still describe the old
            // switch. If a switch to selected has reached 0.3 when it is reversed, m_from becomes
            // 0.3 and the new ease runs from there to 0 without a jump.
            m_from = shown();
            // Without animation this also ends a switch that is still running: shown() gives the
            // end state at once, and the next tick unsubscribes.
            m_switching = animate;
            if (animate) {
                m_switchStart = Clock::shared()->monotonic();
                Ticker::animation().subscribe(this);
            }
        }
        m_selected = selected;
        m_count = count;
        // The checked state is set here because nextCheckState() is empty and a click leaves it
        // alone. It follows the selection at once, even while the colours are still easing.
        setChecked(selected);
        const std::optional<QString> badge = QueueTabToggle::badgeText(count);
        setAccessibleName(badge ? m_title + QLatin1Char(' ') + *badge : m_title);
        // A badge that appears, goes or gains a digit changes sizeHint(), so the layout has to ask
        // again.
        updateGeometry();
        update();
    }
    // 0 (unselected) to 1 (selected), as drawn now.
    qreal shown() const
    {
        const qreal to = m_selected ? 1 : 0;
        if (!m_switching)
            return to;
        return m_from + (to - m_from) * easeInOut(switchProgress());
    }
    QSize sizeHint() const override
    {
        const QSizeF t = paint::textSize(tabTitleFont(), m_title);
        qreal w = t.width();
        if (const auto badge = QueueTabToggle::badgeText(m_count))
            w += kTabSpacing + badgeSize(*badge).width();
        // The 16 leaves 8 on each side of the text. Rounding up keeps a fractional text width from
        // being cut. The badge's height is not counted here.
        return {int(std::ceil(w + 16)), int(std::ceil(t.height() + 2 * kTabPaddingY))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override { } // the owner's choice decides
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(pressOpacity());
        const QRectF r(rect());
        const qreal s = shown();
        paint::fill(p, paint::roundedRect(r, 10),
                    mix(Palette::cardBackground().resolve(), Palette::brandYellow().resolve(), s));
        // The outline fades out as the yellow fades in, and at 1 it would be fully transparent, so
        // it is not drawn.
        if (s < 1)
            paint::strokeInside(p, r, 10, Palette::hairline().opacity(1 - s).resolve());
        const QSizeF t = paint::textSize(tabTitleFont(), m_title);
        const std::optional<QString> badge = QueueTabToggle::badgeText(m_count);
        const QSizeF b = badge ? badgeSize(*badge) : QSizeF();
        const qreal w = t.width() + (badge ? kTabSpacing + b.width() : 0);
        // Title and badge are centred as one group. In a tab 120 wide, a title of 50 and a badge
        // of 20 take 76 with the gap, so the title starts at 22 and the badge at 78.
        qreal x = (r.width() - w) / 2;
        const QColor fg = mix(Palette::secondaryInk().resolve(), Palette::inkOnYellow().resolve(), s);
        paint::textLine(p, QRectF(x, 0, t.width(), r.height()), tabTitleFont(), fg, m_title);
        if (badge) {
            x += t.width() + kTabSpacing;
            const QRectF br(x, (r.height() - b.height()) / 2, b.width(), b.height());
            paint::fill(p, paint::capsule(br),
                        mix(Palette::brandYellow().resolve(), Palette::inkOnYellow().opacity(0.25).resolve(), s));
            paint::textLine(p, br - kBadgePadding, badgeFont(), Palette::inkOnYellow().resolve(), *badge,
                            Qt::AlignHCenter);
        }
        paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
    }

private:
    qreal switchProgress() const
    {
        const qint64 elapsed = (Clock::shared()->monotonic() - m_switchStart).count();
        // The clamp holds the value at 1 when a tick or a paint comes after the duration has
        // passed.
        return std::clamp(qreal(elapsed) / qreal(QueueTabToggle::switchDuration.count()), 0.0, 1.0);
    }
    static QSizeF badgeSize(const QString &text)
    {
        const QFontMetricsF fm(badgeFont());
        return {MonoDigits::width(fm, text) + kBadgePadding.left() + kBadgePadding.right(),
                fm.height() + kBadgePadding.top() + kBadgePadding.bottom()};
    }
    QString m_title;
    bool m_selected = false;
    qint64 m_count = 0;
    bool m_switching = false;
    // Where the running switch began, on the scale of shown(). It has no effect while m_switching
    // is false.
    qreal m_from = 0;
    Millis m_switchStart{0};
};
} // namespace

QueueTabToggle::QueueTabToggle(SignalTab tab, qint64 receivedCount, qint64 sentCount, QWidget *parent)
    : QWidget(parent), m_tab(tab)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QList<QPair<SignalTab, QString>> tabs{{SignalTab::received, QStringLiteral("Received")},
                                                {SignalTab::sent, QStringLiteral("Sent")}};
    for (const auto &[value, title] : tabs) {
        auto *button = new TabButton(title, this);
        button->setObjectName(value == SignalTab::received ? QStringLiteral("received") : QStringLiteral("sent"));
        // A listener of tabPressed may delete the toggle, so the action holds a guarded pointer
        // and checks it again after the signal.
        QPointer<QueueTabToggle> self(this);
        const SignalTab pressed = value;
        button->setAction([self, pressed] {
            if (!self)
                return;
            // The owner answers with setTab() before the signal returns:
            // that switch is the one that eases.
            self->m_pressing = true;
            Q_EMIT self->tabPressed(pressed);
            if (self)
                self->m_pressing = false;
        });
        layout->addWidget(button, 1);
        m_tabs.append(button);
    }
    // This also gives both buttons their first state, because setCounts() ends in setTab().
    setCounts(receivedCount, sentCount);
}

void QueueTabToggle::setTab(SignalTab tab)
{
    // Sets both tabs every time, taking each count from the "count" property that setCounts()
    // stored on the button. m_tabs holds received at 0 and sent at 1, the order in which the
    // constructor adds them. The switch eases only when the call comes from inside a press; a
    // change from elsewhere shows at once.
    m_tab = tab;
    static_cast<TabButton *>(m_tabs[0])->setState(tab == SignalTab::received, m_tabs[0]->property("count").toLongLong(),
                                                  m_pressing);
    static_cast<TabButton *>(m_tabs[1])->setState(tab == SignalTab::sent, m_tabs[1]->property("count").toLongLong(),
                                                  m_pressing);
}

qreal QueueTabToggle::selectionShown(SignalTab tab) const
{
    return static_cast<const TabButton *>(m_tabs[tab == SignalTab::received ? 0 : 1])->shown();
}

void QueueTabToggle::setCounts(qint64 receivedCount, qint64 sentCount)
{
    // The properties must be written before setTab(), which reads them back.
    m_tabs[0]->setProperty("count", receivedCount);
    m_tabs[1]->setProperty("count", sentCount);
    setTab(m_tab);
}

std::optional<QString> QueueTabToggle::badgeText(qint64 count)
{
    // Zero and negative counts have no badge, and callers then leave out its space as well.
    if (count < 1)
        return std::nullopt;
    return L(QStringLiteral("%lld"), {count});
}

QList<PlainButton *> QueueTabToggle::tabs() const { return m_tabs; }

// ---- EmptyQueueLabel ---------------------------------------------------

EmptyQueueLabel::EmptyQueueLabel(QString symbol, QString titleKey, std::optional<QString> subtitleKey, QWidget *parent)
    : EmptyQueueLabel(std::move(symbol), std::move(titleKey), std::move(subtitleKey),
                      {TextStyle::title2, Palette::mutedInk(), Typography::font(TextStyle::callout, QFont::Medium),
                       Palette::secondaryInk(), 28, 6},
                      parent)
{ }

EmptyQueueLabel *EmptyQueueLabel::memberQueue(QWidget *parent)
{
    return new EmptyQueueLabel(
        QStringLiteral("checkmark.circle"), QStringLiteral("No one is waiting for you."), std::nullopt,
        {TextStyle::title3, Palette::doneGreen(), Typography::font(TextStyle::caption), Palette::mutedInk(), 14, 4},
        parent);
}

EmptyQueueLabel::EmptyQueueLabel(QString symbol, QString titleKey, std::optional<QString> subtitleKey, const Look &look,
                                 QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, look.padding, 0, look.padding);
    layout->setSpacing(look.spacing);
    layout->addWidget(new SymbolView(m_symbol, Symbols::sideForFontSize(Typography::pixelSize(look.symbolSize)),
                                     look.symbolColor, this),
                      0, Qt::AlignHCenter);
    m_title = new TextLabel(L(titleKey), look.titleFont, look.titleColor, this);
    m_title->setWraps(true);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    // Without a subtitle key no label is made, and subtitle() answers from whether the label
    // exists.
    if (subtitleKey) {
        m_subtitle = new TextLabel(L(*subtitleKey), Typography::font(TextStyle::caption), Palette::mutedInk(), this);
        m_subtitle->setWraps(true);
        m_subtitle->setAlignment(Qt::AlignHCenter);
        layout->addWidget(m_subtitle);
    }
}

QString EmptyQueueLabel::title() const { return m_title->text(); }

std::optional<QString> EmptyQueueLabel::subtitle() const
{
    return m_subtitle ? std::optional<QString>(m_subtitle->text()) : std::nullopt;
}

// ---- QueueSection ------------------------------------------------------

namespace {
constexpr int kRowSpacing = 8;
constexpr int kRowWidth = 360; // a row's own width, before the list is laid out
constexpr int kMinimumRowWidth = 200;
// How many widths keep their measured heights. A layout may ask for several widths before it
// settles, and keeping a few saves measuring every row again each time.
constexpr size_t kWidthsKept = 4;
// Row widgets at most, however tall the list is shown (a row is some 70
// points tall at the least, so this is more than any screen holds).
constexpr int kMaxRowWidgets = 64;

// Two questions, because the application has no focus widget while its windows are inactive, yet a
// window remembers which of its widgets gets the focus back. A row remembered in that way must not
// be dropped either.
bool holdsFocus(const QWidget *row)
{
    const QWidget *app = QApplication::focusWidget();
    const QWidget *window = row->window()->focusWidget();
    return (app && row->isAncestorOf(app)) || (window && row->isAncestorOf(window));
}

QAccessibleInterface *rowListAccessible(const QString &className, QObject *object)
{
    // The name has to match the class with its namespace. Returning null for everything else
    // leaves those objects to the other accessibility factories.
    if (className == QLatin1String("qbk::QueueRowList") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    return nullptr;
}
} // namespace

// The widget the rows are placed on: as tall as every row at its width. The
// rows that can be seen are placed again whenever it, or anything that
// carries it (the scroll area's content as it scrolls, the viewport), moves
// or changes size, shown or not.
class QueueRowList : public QWidget {
    Q_OBJECT
public:
    explicit QueueRowList(QueueSection *section) : QWidget(section), m_section(section)
    {
        installAccessibleFactoryOnce(rowListAccessible);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // It draws nothing itself, and its rows stand from the top: growing
        // or shrinking repaints no row that stays where it is.
        setAttribute(Qt::WA_StaticContents);
        watchAncestors();
    }
    ~QueueRowList() override
    {
        // The pointers are guarded because an ancestor may have been destroyed before the list.
        for (const QPointer<QWidget> &w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_section->listHeight(width); }
    // A row's own width; the height at the width the rows have now (the
    // height follows the width, and layouts ask for that).
    QSize sizeHint() const override
    {
        // An empty list takes no space at all. Otherwise the height is asked for at the width used
        // for placing, so the hint agrees with where the rows really stand.
        return m_section->rowCount() > 0 ? QSize(kRowWidth, heightForWidth(m_section->placementWidth())) : QSize(0, 0);
    }
    // The height follows the width alone.
    QSize minimumSizeHint() const override { return {m_section->rowCount() > 0 ? kMinimumRowWidth : 0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { m_section->place(); }
    void moveEvent(QMoveEvent *) override { m_section->place(); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: m_section->place(); break;
        // A new parent somewhere above changes the chain, so the filters are moved to the new
        // ancestors before the rows are placed.
        case QEvent::ParentChange:
            watchAncestors();
            m_section->place();
            break;
        default: break;
        }
        // The events are only observed. Returning true would keep them from the ancestor they were
        // sent to.
        return false;
    }

private:
    void watchAncestors()
    {
        // The old filters go first, so that an ancestor dropped from the chain no longer causes
        // placing.
        for (const QPointer<QWidget> &w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
        m_watched.clear();
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
            // The walk ends at the window: its position on the screen has no part in which rows
            // can be seen, and visibleBand() stops there too.
            if (w->isWindow())
                break;
        }
    }

    QueueSection *m_section;
    QList<QPointer<QWidget>> m_watched;
};

QueueSection::QueueSection(AppStore *store, QueueQuery query, QString listNameKey, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new QueueModel(store, std::move(query), this)),
      m_listNameKey(std::move(listNameKey))
{
    // Growing with its list repaints nothing that stays where it is.
    setAttribute(Qt::WA_StaticContents);
}

QueueSection::~QueueSection()
{
    // The rows go first, while the section is still whole: their going
    // moves the focus and the geometry the list listens to.
    m_ready = false;
    delete m_list;
    m_list = nullptr;
}

void QueueSection::setUp(QVBoxLayout *column, EmptyQueueLabel *empty)
{
    // To be called once, from the subclass constructor and not from this class's own. The rebuild
    // at the end can reach fieldsFor(), and a virtual call gets to the subclass only after the
    // base constructor has finished.
    m_empty = empty;
    column->addWidget(m_empty);
    m_list = new QueueRowList(this);
    m_list->setAccessibleName(L(m_listNameKey));
    column->addWidget(m_list);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insertRows(first, last); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeRows(first, last); });
    connect(m_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                moveRows(first, last, before);
            });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                refreshRows(topLeft.row(), bottomRight.row());
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, &QueueSection::rebuildRows);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &QueueSection::rebuildRows);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    // Must come before rebuildRows(), whose place() does nothing while m_ready is false.
    m_ready = true;
    rebuildRows();
}

QWidget *QueueSection::list() const { return m_list; }

void QueueSection::setFocusSuccessor(QWidget *widget)
{
    m_focusSuccessor = widget;
    m_chainDirty = true;
    place();
}

QueueRow *QueueSection::rowAt(int row) const
{
    // Null for a row number out of range and also for a row that has no widget at the moment, so a
    // null answer does not mean that the row does not exist.
    return row >= 0 && row < m_widgets.size() ? m_widgets.at(row) : nullptr;
}

QueueRow *QueueSection::rowFor(const QString &signalId) const
{
    const std::optional<int> row = m_model->rowOf(signalId);
    return row ? rowAt(*row) : nullptr;
}

QList<QueueRow *> QueueSection::rows() const
{
    QList<QueueRow *> out;
    for (QueueRow *row : m_widgets)
        if (row)
            out.append(row);
    return out;
}

bool QueueSection::isEmptyShown() const { return m_empty && !m_empty->isHidden(); }

QueueRowFields QueueSection::fieldsAt(int row) const
{
    // Gathers what the model and the store know about a row. Both the widgets and the height
    // measuring take their fields from here, so a row measured without a widget gets the height
    // its widget will have.
    QueueRowFields f;
    f.signal = m_model->signalAt(row);
    const QueueRowRecords &records = m_model->recordsAt(row);
    f.room = records.room;
    f.type = records.type;
    f.provider = records.provider;
    f.requester = records.requester;
    if (m_store) {
        f.vertical = m_store->office() ? m_store->office()->vertical : std::nullopt;
        if (f.requester)
            f.requesterDepartment = m_store->departmentLabel(f.requester->department, false);
    }
    // The subclass adds the actions, labels and position. The actions matter for the height too,
    // since they decide which buttons the row has and whether those need a second line.
    return fieldsFor(std::move(f), m_model->positionAt(row));
}

std::function<void()> QueueSection::act(const Signal &signal, const QString &action) const
{
    QPointer<AppStore> store = m_store;
    // The signal is copied into the action, so a press answers the signal the row was showing,
    // even if the model has since moved on. The guarded store pointer makes a press after the
    // store is gone do nothing.
    return [store, signal, action] {
        // The store applies the answer (or sets lastError); every press
        // starts its own request.
        if (store)
            store->updateSignal(signal, action);
    };
}

// ---- heights and tops ----

QueueSection::Heights &QueueSection::heightsAt(int width)
{
    // The entry used last stands in front, so repeated questions about one width end here. The
    // reference returned points into m_heights: a later call with another width may reorder the
    // entries or drop one.
    if (!m_heights.empty() && m_heights.front().width == width)
        return m_heights.front();
    // The widths asked about most lately stay.
    for (auto it = m_heights.begin(); it != m_heights.end(); ++it) {
        if (it->width == width) {
            // Moved to the front, so that the entry at the back is the one left unused for
            // longest.
            Heights found = std::move(*it);
            m_heights.erase(it);
            m_heights.push_front(std::move(found));
            return m_heights.front();
        }
    }
    // With four widths kept, a question about a fifth drops the last entry.
    if (m_heights.size() >= kWidthsKept)
        m_heights.pop_back();
    // -1 stands for not measured yet, for each row and for the total. There is one slot per row,
    // in step with m_widgets; insertRows(), removeRows() and moveRows() keep it so.
    m_heights.push_front({width, QList<int>(m_widgets.size(), -1), -1});
    return m_heights.front();
}

int QueueSection::rowHeight(int row, int width)
{
    int &height = heightsAt(width).rows[row];
    // Measured on first use and then kept until refreshRows() or a rebuild forgets it.
    if (height < 0)
        height = queueRowHeight(fieldsAt(row), width);
    return height;
}

int QueueSection::listHeight(int width)
{
    const int n = int(m_widgets.size());
    if (n == 0)
        return 0;
    if (heightsAt(width).total < 0) {
        // The gaps stand between rows only: three rows of 70 make 210 + 16 = 226. The sum is 64
        // bits wide so that a very long list cannot overflow it.
        qint64 total = qint64(kRowSpacing) * (n - 1);
        for (int i = 0; i < n; ++i)
            total += rowHeight(i, width);
        heightsAt(width).total = total;
    }
    // Capped at the largest height Qt allows a widget. The full total stays in the cache.
    return int(std::min<qint64>(heightsAt(width).total, QWIDGETSIZE_MAX));
}

// `width` has to be placementWidth(), because rowTop() adds up heights at that width whatever is
// passed here. The callers below both do so.
QRect QueueSection::rowGeometry(int row, int width) { return QRect(0, rowTop(row), width, rowHeight(row, width)); }

int QueueSection::placementWidth() const
{
    // Until the list has been given a size its width() means nothing, so a row's own width stands
    // in for it.
    return m_list && m_list->testAttribute(Qt::WA_Resized) ? m_list->width() : kRowWidth;
}

void QueueSection::forgetTopsFrom(int row)
{
    // A row's top depends on every row above it, so a change at one row spoils the tops below.
    // Tops above it stay. Dropping the row's own top as well costs one addition later.
    if (m_tops.size() > row)
        m_tops.resize(std::max(0, row));
}

int QueueSection::rowTop(int row)
{
    const int width = placementWidth();
    // Heights follow the width, so tops found at another width are worthless.
    if (width != m_topsWidth) {
        m_topsWidth = width;
        m_tops.clear();
    }
    if (m_tops.isEmpty())
        m_tops.append(0);
    while (m_tops.size() <= row) {
        const int previous = int(m_tops.size()) - 1;
        // Tops are built one from another: rows of 70 and 90 give tops of 0, 78 and 176. Only rows
        // above the one asked for are measured, which spares the rest of a long list.
        m_tops.append(m_tops.last() + rowHeight(previous, width) + kRowSpacing);
    }
    return m_tops.at(row);
}

int QueueSection::rowAtY(int y)
{
    // The last row whose top is at `y` or above; tops are found as far as
    // needed.
    const int n = int(m_widgets.size());
    if (n == 0)
        return 0;
    // Needed before the loop: it drops tops from another width and makes sure there is a first
    // one, without which last() would have nothing to return.
    rowTop(0);
    while (m_tops.size() < n && m_tops.last() <= y)
        rowTop(int(m_tops.size()));
    // With tops 0, 78 and 176, a `y` of 100 gives row 1, and 74, in the gap under the first row,
    // gives row 0. A `y` above the list would give -1 and is raised to 0.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return std::max(0, int(after - m_tops.begin()) - 1);
}

QRect QueueSection::visibleBand() const
{
    // Before its first layout the list counts as tall as it would be.
    QRect band
        = m_list->testAttribute(Qt::WA_Resized) ? m_list->rect() : QRect(0, 0, placementWidth(), QWIDGETSIZE_MAX);
    QPoint offset; // the list's origin in the coordinates of `w`'s parent
    // Cuts the band down by each ancestor in turn, up to the window, so that nested scroll areas
    // and clipping parents all count.
    for (const QWidget *w = m_list; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        // The parent's area in the list's own coordinates. For a list scrolled up by 300 in a
        // viewport 600 tall the offset is -300, and the band runs from 300 to 899.
        band &= QRect(-offset, w->parentWidget()->size());
        if (band.isEmpty())
            break;
    }
    return band;
}

// ---- placing rows ----

void QueueSection::place()
{
    // Every change ends up here, including those that come before setUp() is done or while the
    // section is being destroyed.
    if (!m_ready || !m_list)
        return;
    if (m_placing) {
        m_placeAgain = true; // a focus change or a scroll while placing
        return;
    }
    m_placing = true;
    // A request that comes in while placing is not nested but answered by another round, so
    // m_widgets is not changed under the loop in placeOnce().
    do {
        m_placeAgain = false;
        placeOnce();
    } while (m_placeAgain);
    m_placing = false;
}

void QueueSection::placeOnce()
{
    const int n = int(m_widgets.size());
    const int width = placementWidth();
    // This empty range wants no row at all. If it stays, each widget is retired except one that
    // holds the focus.
    int first = 0;
    int last = -1;
    const QRect band = visibleBand();
    // Nothing for a list that will not show (a section on its way out).
    if (n > 0 && !band.isEmpty() && m_list->isVisibleTo(m_list->window())) {
        // One row more on each side: Tab reaches it, and the scroll area
        // follows.
        first = std::max(0, rowAtY(band.top()) - 1);
        // The last row is bound by the end of the list, by the band plus one row, and by the
        // widget limit. With `first` at 10 the limit ends the range at row 73.
        last = std::min({n - 1, rowAtY(band.bottom()) + 1, first + kMaxRowWidgets - 1});
    }
    for (int i = 0; i < n; ++i) {
        QueueRow *row = m_widgets.at(i);
        const bool wanted = i >= first && i <= last;
        if (!row && !wanted)
            continue;
        // A focused row is kept when it is scrolled out of sight; otherwise the keyboard user
        // would lose their place. It still goes through the steps below and gets its right
        // position.
        if (row && !wanted && !holdsFocus(row)) {
            // The slot is emptied first, so that whatever hiding the row sets off can no longer
            // find it through m_widgets.
            m_widgets[i] = nullptr;
            retire(row);
            continue;
        }
        if (!row)
            row = makeRow(i);
        const QRect geometry = rowGeometry(i, width);
        if (row->geometry() != geometry)
            row->setGeometry(geometry);
        // A child made after its parent was shown stays hidden until it is shown itself.
        if (row->isHidden())
            row->show();
    }
    // Last, because the order can be set only once the missing rows have been made.
    if (m_chainDirty)
        orderRows();
}

void QueueSection::focusRow(int row)
{
    // Moves the focus to the first button of a row. With -1, or a row without buttons, it goes to
    // the fallback widget, if that can be seen and is enabled.
    QueueRow *widget = rowAt(row);
    if (row >= 0 && row < m_widgets.size() && !widget) {
        // Off screen: it keeps its widget while it has the focus.
        widget = makeRow(row);
        widget->setGeometry(rowGeometry(row, placementWidth()));
        widget->show();
    }
    const QList<PlainButton *> buttons = widget ? widget->buttons() : QList<PlainButton *>();
    if (!buttons.isEmpty())
        buttons.first()->setFocus(Qt::OtherFocusReason);
    else if (m_focusFallback && m_focusFallback->isVisibleTo(window()) && m_focusFallback->isEnabled())
        m_focusFallback->setFocus(Qt::OtherFocusReason);
    // The row that had the focus before may have been kept only for that reason, and can be
    // retired now.
    place();
}

QueueRow *QueueSection::makeRow(int row)
{
    // Fills an empty slot of m_widgets. The new row has no position and is hidden: the caller
    // gives it its geometry and shows it.
    auto *widget = new QueueRow(fieldsAt(row), m_list);
    // Just marks the focus chain as out of date. It is rebuilt at the end of the next placing.
    connect(widget, &QueueRow::buttonsChanged, this, [this] { m_chainDirty = true; });
    m_widgets[row] = widget;
    m_chainDirty = true;
    return widget;
}

void QueueSection::retire(QueueRow *row)
{
    // A retired row lives on until the event loop deletes it, and must not mark the chain as out
    // of date in the meantime.
    disconnect(row, nullptr, this, nullptr);
    row->hide();
    row->deleteLater(); // later: it may hold the button whose press led here
}

QWidget *QueueSection::tabAnchor() const
{
    // The control before the list in the focus chain, passing over the
    // rows' own buttons and a successor made before the list.
    const QWidget *window = m_list->window();
    // The focus chain is a ring, so the walk needs its own ends: back at the list, or at the
    // window when nothing before the list takes Tab.
    for (QWidget *w = m_list->previousInFocusChain(); w && w != m_list && w != window; w = w->previousInFocusChain()) {
        if (m_list->isAncestorOf(w) || w == m_focusSuccessor)
            continue;
        if (w->focusPolicy() & Qt::TabFocus)
            return w;
    }
    return nullptr;
}

void QueueSection::orderRows()
{
    m_chainDirty = false;
    const QList<QueueRow *> shown = rows();
    // The list's children in the order shown: assistive technology reads
    // them so.
    QList<QueueRow *> children;
    for (QObject *child : m_list->children())
        if (auto *row = qobject_cast<QueueRow *>(child); row && shown.contains(row))
            children.append(row);
    // raise() moves a widget to the end of its parent's children, so raising the rows from first
    // to last leaves them in the order shown. It is skipped when the order is already right.
    if (children != shown)
        for (QueueRow *row : shown)
            row->raise();
    // The focus chain: after the control before the list, row by row, and
    // the successor after the last.
    QWidget *previous = tabAnchor();
    // Each button is linked behind the one before it, so `previous` carries over from row to row
    // and rows without buttons are passed over. With no anchor the first button keeps its place
    // and the others follow it.
    for (QueueRow *row : shown) {
        for (PlainButton *button : row->buttons()) {
            if (previous)
                QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    if (m_focusSuccessor && previous)
        QWidget::setTabOrder(previous, m_focusSuccessor);
}

void QueueSection::focusChanged(QWidget *now)
{
    if (!m_ready || !now || !m_list->isAncestorOf(now))
        return;
    // The scroll area follows the focus from row to row.
    QWidget *row = now;
    // Climbs from the focused button to the row, the direct child of the list, so that the whole
    // card is scrolled into view and not just its button. It ends because `now` is known to be
    // inside the list.
    while (row->parentWidget() != m_list)
        row = row->parentWidget();
    for (QWidget *w = m_list->parentWidget(); w; w = w->parentWidget()) {
        // Only the nearest scroll area is moved; the walk stops there whether or not it scrolled.
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(m_list))
                scroll->ensureWidgetVisible(row, 0, 0);
            break;
        }
    }
}

// ---- following the model ----

void QueueSection::insertRows(int first, int last)
{
    const int count = last - first + 1;
    // New rows start without widgets, and place() makes those that can be seen. Rows from `first`
    // on shift down together with their cached heights, so nothing old is measured again.
    m_widgets.insert(first, count, nullptr);
    for (Heights &h : m_heights) {
        h.rows.insert(first, count, -1);
        h.total = -1;
    }
    forgetTopsFrom(first);
    m_list->updateGeometry();
    // Before place(), because a list that is still hidden gets no rows.
    showEmptyWhenEmpty();
    place();
    // When several rows come in at once, only the first is announced.
    announceNew(first);
}

void QueueSection::removeRows(int first, int last)
{
    const int count = last - first + 1;
    QList<QueueRow *> gone;
    bool hadFocus = false;
    // The widgets and the question of focus have to be collected before the slots are removed, as
    // m_widgets no longer knows these rows afterwards.
    for (int i = first; i <= last; ++i) {
        if (QueueRow *row = m_widgets.at(i)) {
            gone.append(row);
            hadFocus = hadFocus || holdsFocus(row);
        }
    }
    m_widgets.remove(first, count);
    for (Heights &h : m_heights) {
        h.rows.remove(first, count);
        h.total = -1;
    }
    forgetTopsFrom(first);
    m_list->updateGeometry();
    // The removed rows are in no slot now, so placing leaves them alone. They stay alive until the
    // focus has moved on.
    place();
    if (hadFocus) {
        // To the row that takes its place, else to the fallback (never to
        // another row above, whose button a second press would answer),
        // before the row that held it hides.
        focusRow(first < int(m_widgets.size()) ? first : -1);
    }
    for (QueueRow *row : std::as_const(gone))
        retire(row);
    // After the focus has moved, since hiding the list while one of its buttons had the focus
    // would let Qt choose where it goes.
    showEmptyWhenEmpty();
}

void QueueSection::moveRows(int first, int last, int before)
{
    // The model's numbering: rows first..last go in front of row `before`
    // as it was counted before the move.
    const int count = last - first + 1;
    // Taking the moved rows out shifts a target behind them up by their number. In A B C D E,
    // moving row 1 before row 4 gives 4 - 1 = 3, and so A C D B E.
    const int to = before > last ? before - count : before;
    const auto moveIn = [&](auto &list) {
        auto moving = list.mid(first, count);
        list.remove(first, count);
        for (int i = 0; i < count; ++i)
            list.insert(to + i, moving.at(i));
    };
    moveIn(m_widgets);
    // Heights travel with their rows. The totals stay valid, because the same rows are added up in
    // another order.
    for (Heights &h : m_heights)
        moveIn(h.rows);
    // Rows above both the old and the new place keep their tops.
    forgetTopsFrom(std::min(first, to));
    m_chainDirty = true;
    place();
}

void QueueSection::refreshRows(int first, int last)
{
    for (Heights &h : m_heights) {
        // New fields may wrap to other lines or show other buttons, so the heights go at each
        // width kept, also for rows without a widget.
        for (int i = first; i <= last; ++i)
            h.rows[i] = -1;
        h.total = -1;
    }
    forgetTopsFrom(first);
    for (int i = first; i <= last; ++i)
        if (QueueRow *row = m_widgets.at(i))
            row->setFields(fieldsAt(i));
    m_list->updateGeometry();
    place();
}

void QueueSection::rebuildRows()
{
    // Row numbers mean nothing across a reset, so the focus is remembered by signal id.
    QString focusedId;
    QList<QueueRow *> gone;
    for (QueueRow *row : std::as_const(m_widgets)) {
        if (!row)
            continue;
        if (holdsFocus(row))
            focusedId = row->fields().signal.id;
        gone.append(row);
    }
    // Every slot starts empty, and nothing of the old rows is used again. The old widgets live on
    // in `gone` until the focus has been handed over.
    m_widgets = QList<QueueRow *>(m_model->rowCount(), nullptr);
    m_heights.clear();
    m_tops.clear();
    m_list->updateGeometry();
    place();
    if (!focusedId.isEmpty()) {
        const std::optional<int> again = m_model->rowOf(focusedId);
        // If the signal is no longer in the queue, -1 sends the focus to the fallback.
        focusRow(again ? *again : -1);
    }
    for (QueueRow *row : std::as_const(gone))
        retire(row);
    showEmptyWhenEmpty();
}

void QueueSection::showEmptyWhenEmpty()
{
    // Either the message or the list is shown, never both.
    const bool empty = m_model->rowCount() == 0;
    m_empty->setHidden(!empty);
    m_list->setHidden(empty);
}

void QueueSection::announceNew(int row)
{
    // A new signal changes the list's name, which a screen reader speaks;
    // nobody hears a list that is not shown.
    if (m_list->isVisible())
        m_list->setAccessibleName(L(QStringLiteral("New signal: %@"), {queueRowSummary(fieldsAt(row))}));
}

// ---- the two sections --------------------------------------------------

PersonalQueueSection::PersonalQueueSection(AppStore *store, bool showHeader, std::optional<QString> roomId,
                                           QWidget *parent, Placeholder placeholder)
    : QueueSection(store, QueueQuery::receivedQueue(std::move(roomId)), QStringLiteral("Your signals"), parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (showHeader)
        column->addWidget(new SectionHeader(QStringLiteral("Your signals"), this));
    // The header has to be in the column before this, since setUp() adds the message and the list
    // below it.
    setUp(column,
          placeholder == Placeholder::memberComputer
              ? EmptyQueueLabel::memberQueue(this)
              : new EmptyQueueLabel(QStringLiteral("tray"), QStringLiteral("No one is waiting for you."), std::nullopt,
                                    this));
}

QueueRowFields PersonalQueueSection::fieldsFor(QueueRowFields base, std::optional<int>) const
{
    // The position is left out, so a received row shows no place in the queue.
    QueueRowFields f = std::move(base);
    // Given whatever the status is: queueRowActions() offers the button only while the signal is
    // waiting.
    f.onAcknowledge = act(f.signal, QStringLiteral("acknowledge"));
    f.onDone = act(f.signal, QStringLiteral("done"));
    f.completionLabel = QStringLiteral("Done");
    return f;
}

SentQueueSection::SentQueueSection(AppStore *store, std::optional<QString> roomId, QWidget *parent)
    : QueueSection(store, QueueQuery::sentQueue(std::move(roomId)), QStringLiteral("Sent"), parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    setUp(column,
          new EmptyQueueLabel(QStringLiteral("paperplane"), QStringLiteral("Nothing sent yet."),
                              QStringLiteral("Tap + to send a signal."), this));
}

QueueRowFields SentQueueSection::fieldsFor(QueueRowFields base, std::optional<int> position) const
{
    QueueRowFields f = std::move(base);
    // A row the model has no position for leaves the field empty.
    if (position)
        f.position = *position;
    // The same action as in the received list, under another label. No acknowledge action is
    // given, so a sent row has no such button.
    f.onDone = act(f.signal, QStringLiteral("done"));
    f.completionLabel = QStringLiteral("Mark completed");
    f.onCancel = act(f.signal, QStringLiteral("cancel"));
    // Lets queueRowMetaLine() add whom the signal was sent to.
    f.showTarget = true;
    return f;
}

} // namespace qbk

#include "queue_sections.moc"
