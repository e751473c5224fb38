/*
 * Formats waiting times and paints the small widgets that show a signal's state, a member's
 * availability or a combined count. The timer keeps a start time rather than an elapsed one: its
 * text, colour and spoken name are worked out from that start and the shared clock when asked for,
 * and a ticker drives it between showEvent and hideEvent. The other widgets change through setters
 * that store the value before renewing what depends on it. Size hints and paint code measure with
 * the same font and padding helpers, so a change to a helper reaches both.
 */
#include "views/status_visuals.h"

#include "model/labels.h"
#include "model/signal.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "views/accessible_factory.h"
#include "views/paint_util.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/ticker.h"
#include "views/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>
#include <limits>

namespace qbk {

// ---- formatElapsed and the wait timer ---------------------------------

QString formatElapsed(double seconds)
{
    // Stays 0 for NaN, both infinities, zero and negative input, which gives "0:00".
    qint64 s = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        constexpr double kMax = 9.2233720368547748e18; // first double above INT64_MAX
        // Converting a double outside the qint64 range is undefined in C++, so the bound is tested
        // before the cast.
        s = seconds >= kMax ? std::numeric_limits<qint64>::max() : qint64(seconds);
    }
    // 75.9 is cut to 75 and gives "1:15"; 3599 gives "59:59" and 3600 moves to the long form,
    // "1:00:00".
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

double waitElapsedSeconds(const std::optional<QDateTime> &since, const QDateTime &now)
{
    // A missing or invalid time reads as no wait at all: "0:00" and not overdue.
    if (!since || !since->isValid() || !now.isValid())
        return 0;
    const double elapsed = double(since->msecsTo(now)) / 1000.0;
    // A start later than `now`, as after the clock is set back, gives a negative span and counts
    // as 0.
    if (!std::isfinite(elapsed) || elapsed < 0)
        return 0;
    return elapsed;
}

WaitTimerState waitTimerState(const std::optional<QDateTime> &since, const QDateTime &now)
{
    // Text and overdue flag come from one reading and change together: 299.999 seconds gives
    // "4:59" and not overdue, 300 gives "5:00" and overdue.
    const double elapsed = waitElapsedSeconds(since, now);
    return {formatElapsed(elapsed), elapsed >= kOverdueSeconds};
}

namespace {
QFont timerFont() { return Typography::font(TextStyle::callout, QFont::DemiBold); }

// The timer reads its text when asked, so a tick announces nothing.
class WaitTimerAccessible : public QAccessibleWidget {
public:
    explicit WaitTimerAccessible(QWidget *timer) : QAccessibleWidget(timer, QAccessible::StaticText) { }
    QString text(QAccessible::Text t) const override
    {
        // Only the name is computed live; other kinds of text stay with the base class. The cast
        // relies on statusVisualAccessible() creating this interface for WaitTimerText objects
        // alone.
        if (t == QAccessible::Name)
            return WaitTimerText::accessibleText(static_cast<const WaitTimerText *>(widget())->currentState());
        return QAccessibleWidget::text(t);
    }
};

// The status visuals are texts to assistive technology, not fillers.
QAccessibleInterface *statusVisualAccessible(const QString &className, QObject *object)
{
    // Null declines the object, which leaves it to other factories or Qt's default.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // These strings must match the namespace-qualified names that Q_OBJECT records. After a rename
    // without a change here, the widget would lose its text role with no build error.
    if (className == QLatin1String("qbk::WaitTimerText"))
        return new WaitTimerAccessible(widget);
    // Both classes keep their text in accessibleName, which QAccessibleWidget already reports, so
    // only the role has to be supplied.
    if (className == QLatin1String("qbk::StatusChip") || className == QLatin1String("qbk::CombinedBadge"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    return nullptr;
}

} // namespace

WaitTimerText::WaitTimerText(std::optional<QDateTime> since, QWidget *parent)
    : QWidget(parent), m_since(std::move(since))
{
    installAccessibleFactoryOnce(statusVisualAccessible);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The starting length lets the first onTick() ask for a new layout only if the text has
    // changed length since construction.
    m_lastTextLength = int(currentState().text.size());
}

void WaitTimerText::setBackdrop(std::optional<Color> backdrop)
{
    m_backdrop = std::move(backdrop);
    // The attribute promises Qt that paintEvent covers the whole rectangle, so Qt no longer
    // prepares what lies behind. paintEvent keeps the promise only when a backdrop is set, so both
    // must change together.
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.has_value());
    update();
}

void WaitTimerText::setSince(std::optional<QDateTime> since)
{
    m_since = std::move(since);
    // Runs the tick by hand, so a new start time shows at once and a longer or shorter text gets
    // its layout.
    onTick();
}

WaitTimerState WaitTimerText::currentState() const { return waitTimerState(m_since, Clock::shared()->now()); }

QColor WaitTimerText::currentColor() const
{
    return (currentState().overdue ? Palette::overdueRed() : Palette::secondaryInk()).resolve();
}

QString WaitTimerText::accessibleText(const WaitTimerState &state)
{
    // Uses the same formatted text that is painted, so the spoken and the visible wait agree.
    return L(state.overdue ? QStringLiteral("Waited %@, overdue") : QStringLiteral("Waited %@"), {state.text});
}

QSize WaitTimerText::sizeFor(const QString &text)
{
    // Must use the font and digit measure of paintEvent; rounding up keeps a fractional width or
    // height from being cut off.
    const QFontMetricsF fm(timerFont());
    const qreal w = MonoDigits::width(fm, text);
    return {int(std::ceil(w)), int(std::ceil(fm.height()))};
}

QSize WaitTimerText::sizeHint() const { return sizeFor(currentState().text); }

void WaitTimerText::onTick()
{
    // Digits are equally wide, so length stands in for width: "9:59" to "10:00" goes from 4 to 5
    // characters and needs a new layout, "10:00" to "10:01" needs only a repaint.
    const int length = int(currentState().text.size());
    if (length != m_lastTextLength) {
        m_lastTextLength = length;
        updateGeometry();
    }
    update();
}

// The connection is made only if none is held. A second one would run onTick() twice a beat, and
// hideEvent could break only the one whose handle was kept.
void WaitTimerText::showEvent(QShowEvent *)
{
    // Listens to the beat only while shown: hidden timers cost nothing.
    if (!m_tickConnection)
        m_tickConnection = connect(&Ticker::seconds(), &Ticker::tick, this, &WaitTimerText::onTick);
    Ticker::seconds().subscribe(this);
    // The text has aged while hidden, so it is refreshed now instead of at the next beat.
    onTick();
}

void WaitTimerText::hideEvent(QHideEvent *)
{
    disconnect(m_tickConnection);
    // The empty handle makes isTicking() false and lets the next showEvent connect again.
    m_tickConnection = {};
    Ticker::seconds().unsubscribe(this);
}

void WaitTimerText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_backdrop)
        p.fillRect(rect(), m_backdrop->resolve());
    p.setRenderHint(QPainter::TextAntialiasing);
    // Read once, so text and colour belong to the same moment even if the clock passes the overdue
    // limit during painting.
    const WaitTimerState state = currentState();
    const QFont f = timerFont();
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen((state.overdue ? Palette::overdueRed() : Palette::secondaryInk()).resolve());
    const qreal w = MonoDigits::width(fm, state.text);
    const qreal x = width() - w; // trailing-aligned if given more room
    // Centres the line vertically: with a height of 20, a font height of 16 and an ascent of 12,
    // the baseline is at 2 + 12 = 14. When the widget is narrower than the text, x is negative and
    // is raised to 0 below, so the end is cut and not the leading digits.
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    MonoDigits::draw(p, QPointF(std::max<qreal>(0, x), baseline), state.text);
}

// ---- StatusChip --------------------------------------------------------

namespace {
QFont chipFont(bool prominent)
{
    return Typography::font(prominent ? TextStyle::callout : TextStyle::caption, QFont::DemiBold);
}
QMarginsF chipPadding(bool prominent) { return prominent ? QMarginsF(11, 6, 11, 6) : QMarginsF(8, 3, 8, 3); }
QSize paddedSize(const QSizeF &content, const QMarginsF &padding)
{
    // Rounds up after adding the padding: content of 40.2 by 13 with margins of 8 and 3 becomes
    // 56.2 by 19, thus 57 by 19.
    return {int(std::ceil(content.width() + padding.left() + padding.right())),
            int(std::ceil(content.height() + padding.top() + padding.bottom()))};
}
} // namespace

StatusChip::StatusChip(QString status, bool prominent, QWidget *parent)
    : QWidget(parent), m_status(std::move(status)), m_prominent(prominent)
{
    installAccessibleFactoryOnce(statusVisualAccessible);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Assistive technology reads this stored name, not the painted text, so setStatus() has to
    // renew it as well.
    setAccessibleName(text());
}

void StatusChip::setStatus(const QString &status, bool prominent)
{
    // Stored first, because text() and sizeHint() read these members.
    m_status = status;
    m_prominent = prominent;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString StatusChip::text() const { return signalStatusLabel(m_status); }

const Color &StatusChip::tint(const QString &status)
{
    if (status == SignalStatus::waiting)
        return Palette::waitingYellow();
    if (status == SignalStatus::acknowledged)
        return Palette::acknowledgedBlue();
    if (status == SignalStatus::done)
        return Palette::doneGreen();
    // A status outside the three known ones still gets a muted chip.
    return Palette::mutedInk();
}

// Each text colour belongs to the background that fill() gives the same status: solid for waiting,
// a 16% tint for the rest. Change the two together.
const Color &StatusChip::foreground(const QString &status)
{
    if (status == SignalStatus::waiting)
        return Palette::inkOnYellow();
    if (status == SignalStatus::acknowledged)
        return Palette::acknowledgedText();
    if (status == SignalStatus::done)
        return Palette::doneText();
    return Palette::neutralStatusText();
}

Color StatusChip::fill(const QString &status)
{
    return status == SignalStatus::waiting ? tint(status) : tint(status).opacity(0.16);
}

QSize StatusChip::sizeFor(const QString &status, bool prominent)
{
    // Measures the localized label, not the raw status string, as paintEvent draws the label.
    return paddedSize(paint::textSize(chipFont(prominent), signalStatusLabel(status)), chipPadding(prominent));
}

QSize StatusChip::sizeHint() const { return sizeFor(m_status, m_prominent); }

void StatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paint::fill(p, paint::capsule(r), fill(m_status).resolve());
    paint::textLine(p, r - chipPadding(m_prominent), chipFont(m_prominent), foreground(m_status).resolve(), text(),
                    Qt::AlignHCenter);
}

// ---- StatusDot ---------------------------------------------------------

StatusDot::StatusDot(std::optional<QString> status, bool onSelectedBackground, QWidget *parent)
    : QWidget(parent), m_status(std::move(status)), m_onSelected(onSelectedBackground)
{
    setFixedSize(8, 8);
}

void StatusDot::setStatus(std::optional<QString> status, bool onSelectedBackground)
{
    m_status = std::move(status);
    m_onSelected = onSelectedBackground;
    // The size is fixed at 8 by 8, so a new status needs a repaint but no layout.
    update();
}

// No status and an unknown status both give the muted colour. Only "busy" depends on the
// background; the other cases ignore the flag.
const Color &StatusDot::color(const std::optional<QString> &status, bool onSelectedBackground)
{
    if (!status)
        return Palette::mutedInk();
    if (*status == QLatin1String("available"))
        return Palette::doneGreen();
    if (*status == QLatin1String("busy"))
        return onSelectedBackground ? Palette::inkOnYellow() : Palette::waitingYellow();
    if (*status == QLatin1String("dnd"))
        return Palette::dndGray();
    return Palette::mutedInk();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPainterPath path;
    // Keeps the circle 8 wide around the centre of whatever rectangle the widget has.
    const QRectF r(QRectF(rect()).center() - QPointF(4, 4), QSizeF(8, 8));
    path.addEllipse(r);
    paint::fill(p, path, color(m_status, m_onSelected).resolve());
}

// ---- StatusPillLabel ---------------------------------------------------

namespace {
// Shared by the size hints, textRect(), placeDot() and the chevron's position; these only fit
// together while they use the same values.
constexpr QMarginsF kPillPadding(10, 6, 10, 6);
constexpr qreal kPillSpacing = 6;
constexpr qreal kChevronFontSize = 8;
QFont pillFont() { return Typography::font(TextStyle::caption, QFont::Medium); }
qreal chevronSide() { return Symbols::sideForFontSize(kChevronFontSize); }
} // namespace

StatusPillLabel::StatusPillLabel(QWidget *dot, QString text, bool chevron, QWidget *parent)
    : QWidget(parent), m_dot(dot), m_text(std::move(text)), m_chevron(chevron)
{
    // With a chevron the pill keeps exactly its hint. Without one it may shrink below the one-line
    // width but not grow past it, and its height may rise above the hint to make room for the
    // second line.
    QSizePolicy policy(chevron ? QSizePolicy::Fixed : QSizePolicy::Maximum,
                       chevron ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    policy.setHeightForWidth(!chevron);
    setSizePolicy(policy);
    // The parent owns the dot from here on. m_dot is a QPointer and turns null if the dot is
    // destroyed elsewhere, which is why its uses test it.
    if (m_dot)
        m_dot->setParent(this);
    setAccessibleName(m_text);
    // placeDot() asks isTwoLines(), which compares the current width with the hint, so the pill
    // needs its own size first. Qt holds back the resize event of a hidden widget until it is
    // shown, hence the direct call.
    resize(sizeHint());
    placeDot();
}

void StatusPillLabel::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    // A new text can switch between one and two lines while the width stays the same. No resize
    // event comes then, so the dot and tooltip are renewed here.
    placeDot();
    refreshToolTip();
    update();
}

QSize StatusPillLabel::sizeHint() const
{
    const QSizeF textSize = paint::textSize(pillFont(), m_text);
    const QSize dotSize = m_dot ? m_dot->sizeHint() : QSize();
    // With an 8 by 8 dot and a text of 40 by 14, the line is 8 + 6 + 40 = 54 wide, or 74 by 26
    // with padding. A chevron of 8 * 1.15 = 9.2 and its gap make 69.2, or 90 by 26 after rounding
    // up.
    qreal w = dotSize.width() + kPillSpacing + textSize.width();
    qreal h = std::max<qreal>(dotSize.height(), textSize.height());
    if (m_chevron) {
        w += kPillSpacing + chevronSide();
        h = std::max(h, chevronSide());
    }
    return paddedSize(QSizeF(w, h), kPillPadding);
}

QSize StatusPillLabel::minimumSizeHint() const
{
    if (m_chevron)
        return sizeHint();
    // Only the dot counts here, so a layout may squeeze the pill until the text is elided. The
    // height for two lines comes from heightForWidth().
    const QSize dotSize = m_dot ? m_dot->sizeHint() : QSize();
    return paddedSize(QSizeF(dotSize.width(), dotSize.height()), kPillPadding);
}

int StatusPillLabel::heightForWidth(int width) const
{
    const QSize oneLine = sizeHint();
    if (m_chevron || width >= oneLine.width())
        return oneLine.height();
    const QSize dotSize = m_dot ? m_dot->sizeHint() : QSize();
    const QSizeF textSize = paint::textSize(pillFont(), m_text);
    // Only the height is used, so the width is passed as 0. An 8-high dot, half a gap of 3 and a
    // 14-high text make 25, or 37 with padding.
    return paddedSize(QSizeF(0, dotSize.height() + kPillSpacing / 2 + textSize.height()), kPillPadding).height();
}

// Must agree with the width test in heightForWidth(), or the height would be for one arrangement
// and the drawing for the other. With a hint of 74, a width of 74 is one line and 73 is two.
bool StatusPillLabel::isTwoLines() const { return !m_chevron && width() < sizeHint().width(); }

QRectF StatusPillLabel::textRect() const
{
    const QRectF content = QRectF(rect()) - kPillPadding;
    const QSizeF dotSize = m_dot ? QSizeF(m_dot->sizeHint()) : QSizeF();
    if (isTwoLines()) {
        // At a height of 37 the text starts at 6 + 8 + 3 = 17 and ends at 31, which leaves the 14
        // that heightForWidth() counted for it.
        const qreal top = content.top() + dotSize.height() + kPillSpacing / 2;
        return {content.left(), top, content.width(), content.bottom() - top};
    }
    // In a 90-wide pill with an 8-wide dot and a chevron, the text runs from 10 + 8 + 6 = 24 to 80
    // - 15.2 = 64.8.
    const qreal x = content.left() + dotSize.width() + kPillSpacing;
    qreal right = content.right();
    if (m_chevron)
        right -= chevronSide() + kPillSpacing;
    return {x, content.top(), right - x, content.height()};
}

void StatusPillLabel::resizeEvent(QResizeEvent *)
{
    placeDot();
    refreshToolTip();
}

// Needs the final size and text, so it runs after either changes. The half pixel of slack keeps
// rounding from counting as a cut: a text of 40 in a room of 39.6 gets no tooltip.
void StatusPillLabel::refreshToolTip()
{
    // A text cut at its end is whole in the tooltip.
    const bool cut = paint::textSize(pillFont(), m_text).width() > textRect().width() + 0.5;
    setToolTip(cut ? plainToolTip(m_text) : QString());
}

void StatusPillLabel::placeDot()
{
    if (!m_dot)
        return;
    const QSize d = m_dot->sizeHint();
    // On two lines the dot sits at the top padding, above the text. On one line it is centred: a
    // height of 26 and a dot of 8 give y = 9.
    const int y = isTwoLines() ? int(kPillPadding.top()) : (height() - d.height()) / 2;
    m_dot->setGeometry(int(kPillPadding.left()), y, d.width(), d.height());
}

void StatusPillLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    // On two lines a rounded rectangle, else a capsule.
    const QPainterPath shape = isTwoLines() ? paint::roundedRect(r, 12) : paint::capsule(r);
    paint::fill(p, shape, Palette::cardBackground().resolve());
    // The border must follow the same choice as the filled shape above. The dot is not drawn here,
    // because it is a child widget that paints itself.
    if (isTwoLines())
        paint::strokeInside(p, r, 12, Palette::hairline().resolve());
    else
        paint::strokeCapsuleInside(p, r, Palette::hairline().resolve());
    paint::textLine(p, textRect(), pillFont(), Palette::ink().resolve(), m_text);
    if (m_chevron) {
        // The chevron fills the strip at the right end that textRect() leaves free.
        const QRectF content = r - kPillPadding;
        const qreal side = chevronSide();
        Symbols::paint(p, QStringLiteral("chevron.up.chevron.down"),
                       QRectF(content.right() - side, content.center().y() - side / 2, side, side),
                       Palette::mutedInk().resolve());
    }
}

// ---- CombinedBadge -----------------------------------------------------

namespace {
constexpr QMarginsF kBadgePadding(8, 3, 8, 3);
QFont badgeFont() { return Typography::font(TextStyle::caption, QFont::Medium); }
} // namespace

CombinedBadge::CombinedBadge(qint64 count, QWidget *parent) : QWidget(parent), m_count(count)
{
    installAccessibleFactoryOnce(statusVisualAccessible);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void CombinedBadge::setCount(qint64 count)
{
    // The count is stored before text() builds the accessible name from it, or the old number
    // would be read out.
    m_count = count;
    setAccessibleName(text());
    updateGeometry();
    update();
}

// The one source of the wording: painting, measuring and the accessible name all go through it, so
// the size fits what is drawn.
QString CombinedBadge::textFor(qint64 count) { return L(QStringLiteral("Combined · %lld"), {count}); }

QString CombinedBadge::text() const { return textFor(m_count); }

QSize CombinedBadge::sizeFor(qint64 count)
{
    // The width follows the number of digits, which is why setCount() calls updateGeometry().
    return paddedSize(paint::textSize(badgeFont(), textFor(count)), kBadgePadding);
}

QSize CombinedBadge::sizeHint() const { return sizeFor(m_count); }

void CombinedBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 8), Palette::acknowledgedBlue().opacity(0.14).resolve());
    paint::textLine(p, r - kBadgePadding, badgeFont(), Palette::acknowledgedText().resolve(), text(), Qt::AlignHCenter);
}

} // namespace qbk
