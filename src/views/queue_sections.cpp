#include "views/queue_sections.h"

#include "views/symbol_view.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/paint_util.h"
#include "views/small_controls.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/ticker.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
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
    for (int i = 0; i < 30; ++i) {
        const qreal mid = (lo + hi) / 2;
        (bezier(mid, 0.42, 0.58) < progress ? lo : hi) = mid;
    }
    return bezier((lo + hi) / 2, 0, 1);
}

class TabButton : public PlainButton {
public:
    TabButton(QString titleKey, QWidget *parent) : PlainButton(parent), m_title(L(titleKey))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
        setAccessibleRole(QAccessible::RadioButton); // one tab of two
        setAccessibleName(m_title);
        connect(&Ticker::animation(), &Ticker::tick, this, [this] {
            if (!m_switching) {
                // A switch cut short (set at once meanwhile) needs no more ticks.
                Ticker::animation().unsubscribe(this);
                return;
            }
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
            m_from = shown();
            m_switching = animate;
            if (animate) {
                m_switchStart = Clock::shared()->monotonic();
                Ticker::animation().subscribe(this);
            }
        }
        m_selected = selected;
        m_count = count;
        setChecked(selected);
        const std::optional<QString> badge = QueueTabToggle::badgeText(count);
        setAccessibleName(badge ? m_title + QLatin1Char(' ') + *badge : m_title);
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
        if (s < 1)
            paint::strokeInside(p, r, 10, Palette::hairline().opacity(1 - s).resolve());
        const QSizeF t = paint::textSize(tabTitleFont(), m_title);
        const std::optional<QString> badge = QueueTabToggle::badgeText(m_count);
        const QSizeF b = badge ? badgeSize(*badge) : QSizeF();
        const qreal w = t.width() + (badge ? kTabSpacing + b.width() : 0);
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
    setCounts(receivedCount, sentCount);
}

void QueueTabToggle::setTab(SignalTab tab)
{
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
    m_tabs[0]->setProperty("count", receivedCount);
    m_tabs[1]->setProperty("count", sentCount);
    setTab(m_tab);
}

std::optional<QString> QueueTabToggle::badgeText(qint64 count)
{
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
    if (subtitleKey) {
        m_subtitle = new TextLabel(L(*subtitleKey), Typography::font(TextStyle::caption), Palette::mutedInk(), this);
        m_subtitle->setWraps(true);
        m_subtitle->setAlignment(Qt::AlignHCenter);
        layout->addWidget(m_subtitle);
    }
    setAccessibleName(m_title->text());
}

QString EmptyQueueLabel::title() const { return m_title->text(); }

std::optional<QString> EmptyQueueLabel::subtitle() const
{
    return m_subtitle ? std::optional<QString>(m_subtitle->text()) : std::nullopt;
}

// ---- QueueSection ------------------------------------------------------

QueueSection::QueueSection(AppStore *store, QueueQuery query, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new QueueModel(store, std::move(query), this))
{ }

void QueueSection::setUp(QVBoxLayout *column, EmptyQueueLabel *empty)
{
    m_empty = empty;
    column->addWidget(m_empty);
    auto *list = new QWidget(this);
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    column->addWidget(list);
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
    rebuildRows();
}

QueueRow *QueueSection::rowFor(const QString &signalId) const
{
    const std::optional<int> row = m_model->rowOf(signalId);
    return row && *row < m_rows.size() ? m_rows.at(*row) : nullptr;
}

bool QueueSection::isEmptyShown() const { return m_empty && !m_empty->isHidden(); }

QueueRowFields QueueSection::fieldsAt(int row) const
{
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
    return fieldsFor(std::move(f), m_model->positionAt(row));
}

std::function<void()> QueueSection::act(const Signal &signal, const QString &action) const
{
    QPointer<AppStore> store = m_store;
    return [store, signal, action] {
        // The store applies the answer (or sets lastError); every press
        // starts its own request.
        if (store)
            store->updateSignal(signal, action);
    };
}

void QueueSection::insertRows(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        auto *row = new QueueRow(fieldsAt(i), m_list->parentWidget());
        m_rows.insert(i, row);
        m_list->insertWidget(i, row);
        row->show();
    }
    showEmptyWhenEmpty();
}

void QueueSection::removeRows(int first, int last)
{
    for (int i = last; i >= first; --i) {
        QueueRow *gone = m_rows.takeAt(i);
        m_list->removeWidget(gone);
        gone->hide();
        gone->deleteLater(); // later: it may hold the button whose press led here
    }
    showEmptyWhenEmpty();
}

void QueueSection::moveRows(int first, int last, int before)
{
    // The model's numbering: rows first..last go in front of row `before`
    // as it was counted before the move.
    const int count = last - first + 1;
    const int to = before > last ? before - count : before;
    QList<QueueRow *> moving = m_rows.mid(first, count);
    m_rows.remove(first, count);
    for (int i = 0; i < count; ++i) {
        m_rows.insert(to + i, moving.at(i));
        m_list->removeWidget(moving.at(i));
        m_list->insertWidget(to + i, moving.at(i));
    }
}

void QueueSection::refreshRows(int first, int last)
{
    for (int i = first; i <= last; ++i)
        m_rows.at(i)->setFields(fieldsAt(i));
}

void QueueSection::rebuildRows()
{
    if (!m_rows.isEmpty())
        removeRows(0, int(m_rows.size()) - 1);
    if (m_model->rowCount() > 0)
        insertRows(0, m_model->rowCount() - 1);
    showEmptyWhenEmpty();
}

void QueueSection::showEmptyWhenEmpty()
{
    const bool empty = m_model->rowCount() == 0;
    m_empty->setHidden(!empty);
    m_list->parentWidget()->setHidden(empty);
}

// ---- the two sections --------------------------------------------------

PersonalQueueSection::PersonalQueueSection(AppStore *store, bool showHeader, std::optional<QString> roomId,
                                           QWidget *parent, Placeholder placeholder)
    : QueueSection(store, QueueQuery::receivedQueue(std::move(roomId)), parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (showHeader)
        column->addWidget(new SectionHeader(QStringLiteral("Your signals"), this));
    setUp(column,
          placeholder == Placeholder::memberComputer
              ? EmptyQueueLabel::memberQueue(this)
              : new EmptyQueueLabel(QStringLiteral("tray"), QStringLiteral("No one is waiting for you."), std::nullopt,
                                    this));
}

QueueRowFields PersonalQueueSection::fieldsFor(QueueRowFields base, std::optional<int>) const
{
    QueueRowFields f = std::move(base);
    f.onAcknowledge = act(f.signal, QStringLiteral("acknowledge"));
    f.onDone = act(f.signal, QStringLiteral("done"));
    f.completionLabel = QStringLiteral("Done");
    return f;
}

SentQueueSection::SentQueueSection(AppStore *store, std::optional<QString> roomId, QWidget *parent)
    : QueueSection(store, QueueQuery::sentQueue(std::move(roomId)), parent)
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
    if (position)
        f.position = *position;
    f.onDone = act(f.signal, QStringLiteral("done"));
    f.completionLabel = QStringLiteral("Mark completed");
    f.onCancel = act(f.signal, QStringLiteral("cancel"));
    f.showTarget = true;
    return f;
}

} // namespace qbk
