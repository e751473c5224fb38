/*
 * Draws and drives a panel's small hand-painted controls: a spinner, a compose button, a quit
 * button, a connection line and a QR card. The banner and the card each own a ProgressSpinner that
 * they place by hand, without a layout, so their setters repeat the placement when the content
 * changes. Time comes from shared Ticker objects: the tick connection is made once in a
 * constructor, while subscribing follows showing and hiding. Size methods and paint methods
 * compute the same spacings separately, so a changed distance has to be changed in both.
 */
#include "views/panel_controls.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "views/accessibility.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/ticker.h"
#include "views/typography.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace qbk {

// ---- ProgressSpinner ---------------------------------------------------

ProgressSpinner::ProgressSpinner(qreal diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The connection lasts as long as the widget; showEvent() and hideEvent() only decide the
    // subscription. The phase runs from 0 to 11 and then starts again.
    connect(&Ticker::frames(), &Ticker::tick, this, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const
{
    const int d = int(std::ceil(m_diameter));
    return {d, d};
}

void ProgressSpinner::showEvent(QShowEvent *) { Ticker::frames().subscribe(this); }

void ProgressSpinner::hideEvent(QHideEvent *) { Ticker::frames().unsubscribe(this); }

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When filling, the wheel takes 30% of the shorter side: an area of 160 x 160 gives a wheel of
    // 48. m_diameter then counts only for sizeHint().
    const qreal d = m_fills ? std::min(width(), height()) * 0.3 : m_diameter;
    const QPointF c = QRectF(rect()).center();
    // Twelve spokes, the leading one darkest.
    const qreal outer = d / 2;
    const qreal inner = outer * 0.45;
    // The floor keeps small wheels visible: a diameter of 10 would give 1.11 and gets 1.2 instead.
    const qreal thickness = std::max<qreal>(1.2, d / 9);
    const QColor base = m_color.resolve();
    for (int i = 0; i < 12; ++i) {
        QColor col = base;
        // How many steps ago spoke i was the leading one; adding 12 keeps the remainder from going
        // negative. With phase 2, spoke 11 has age (2 - 11 + 12) % 12 = 3 and keeps 10/13 of the
        // alpha. The oldest, age 11, still keeps 2/13, so no spoke disappears.
        const int age = (m_phase - i + 12) % 12;
        col.setAlphaF(float(base.alphaF() * (1.0 - age / 13.0)));
        p.setPen(QPen(col, thickness, Qt::SolidLine, Qt::RoundCap));
        // Spokes are 30 degrees apart. Subtracting 90 puts spoke 0 at the top, and as y grows
        // downwards, higher numbers follow clockwise.
        const qreal a = (i * 30.0 - 90.0) * M_PI / 180.0;
        // The round cap adds half the pen's thickness beyond the end point, so the outer end is
        // pulled in by that much and the stroke stops at `outer`.
        p.drawLine(c + QPointF(std::cos(a) * inner, std::sin(a) * inner),
                   c + QPointF(std::cos(a) * (outer - thickness / 2), std::sin(a) * (outer - thickness / 2)));
    }
}

// ---- ComposeFab --------------------------------------------------------

ComposeFab::ComposeFab(std::function<void()> action, QWidget *parent) : PlainButton(parent)
{
    setAction(std::move(action));
    setToolTip(L(QStringLiteral("Send a request")));
    setAccessibleName(L(QStringLiteral("Send a request")));
}

// Fixed in widget coordinates, whatever the widget's size. It has to agree with side() (16 + 48 +
// 16 = 80) and coveredHeight() (48 + 16 = 64).
QRectF ComposeFab::circleRect() const { return QRectF(16, 16, 48, 48); }

bool ComposeFab::hitButton(const QPoint &pos) const
{
    const QRectF c = circleRect();
    // Measures from the middle of the pixel to the centre at (40, 40), comparing squares to avoid
    // a root. Pixel (16, 40) gives 23.5² + 0.5² = 552.5, within 24² = 576, and hits; pixel (16,
    // 16) gives 1104.5 and misses.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - c.center();
    return d.x() * d.x() + d.y() * d.y() <= (c.width() / 2) * (c.width() / 2);
}

void ComposeFab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressOpacity());
    const QRectF circle = circleRect();
    QPainterPath path;
    path.addEllipse(circle);
    // The shadow goes first so that the disc painted next covers its middle.
    paint::shadow(p, path, QColor(0, 0, 0, qRound(255 * 0.28)), 7, QPointF(0, 2));
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, Palette::brandYellowLight().resolve());
    gradient.setColorAt(1, Palette::brandYellow().resolve());
    p.fillPath(path, gradient);
    const qreal side = 20;
    Symbols::paint(p, QStringLiteral("plus"), QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                   Palette::inkOnYellow().resolve());
    QPainterPath ring;
    ring.addEllipse(circle.adjusted(1, 1, -1, -1));
    paintFocusRing(p, ring);
}

// ---- QuitButton --------------------------------------------------------

namespace {
constexpr qreal kQuitIconSpacing = 4;
QFont quitFont() { return Typography::font(TextStyle::caption); }
qreal quitIconSide() { return Symbols::sideForFontSize(Typography::pixelSize(TextStyle::caption)); }
} // namespace

QuitButton::QuitButton(bool fullWidth, QWidget *parent)
    : PlainButton(parent), m_fullWidth(fullWidth), m_terminate([] { QCoreApplication::quit(); })
{
    setAccessibleName(label());
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction([this] {
        // Read at press time, so a function given to setTerminate() after construction is the one
        // that runs. The local copy stays alive even if the call replaces m_terminate or deletes
        // the button. An empty function makes the press do nothing.
        const auto terminate = m_terminate;
        if (terminate)
            terminate();
    });
}

QString QuitButton::label() const { return L(QStringLiteral("Quit Quillbrook")); }

QSize QuitButton::sizeHint() const
{
    const QSizeF t = paint::textSize(quitFont(), label());
    // The wide form has no icon. It adds 10 at each side and 7 above and below, the same 7 that
    // paintEvent() takes off again: a text of 100 x 15 asks for 120 x 29.
    if (m_fullWidth)
        return {int(std::ceil(t.width())) + 20, int(std::ceil(t.height() + 14))};
    return {int(std::ceil(quitIconSide() + kQuitIconSpacing + t.width())),
            int(std::ceil(std::max(t.height(), quitIconSide())))};
}

void QuitButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    const QRectF r(rect());
    const QColor color = Palette::secondaryInk().resolve();
    if (m_fullWidth) {
        paint::strokeInside(p, r, 10, color);
        paint::textLine(p, r.adjusted(0, 7, 0, -7), quitFont(), color, label(), Qt::AlignHCenter);
        // Inset by 1 with the radius cut from 10 to 9, so the ring's corners run parallel to the
        // border's.
        paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
        return;
    }
    const qreal side = quitIconSide();
    Symbols::paint(p, QStringLiteral("power"), QRectF(0, (r.height() - side) / 2, side, side), color);
    paint::textLine(p, QRectF(side + kQuitIconSpacing, 0, r.width() - side - kQuitIconSpacing, r.height()), quitFont(),
                    color, label());
    paintFocusRing(p, paint::roundedRect(r, 4));
}

// ---- ConnectionBanner --------------------------------------------------

namespace {
constexpr qreal kBannerSpacing = 6;
constexpr qreal kBannerPadding = 4;
constexpr qreal kMiniSpinner = 10;
QFont bannerFont() { return Typography::font(TextStyle::caption); }
} // namespace

ConnectionBanner::ConnectionBanner(ConnectionState state, QWidget *parent)
    : QWidget(parent), m_state(state), m_spinner(new ProgressSpinner(kMiniSpinner, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needed although m_state is already set: this call gives the spinner its visibility, the
    // banner its accessible name, and hides a banner that starts out connected.
    setState(state);
}

QString ConnectionBanner::text(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connecting: return L(QStringLiteral("Connecting…"));
    case ConnectionState::disconnected: return L(QStringLiteral("Offline, retrying…"));
    case ConnectionState::stopped: return L(QStringLiteral("Not connected"));
    case ConnectionState::connected: break;
    }
    return {};
}

bool ConnectionBanner::showsSpinner(ConnectionState state)
{
    return state == ConnectionState::connecting || state == ConnectionState::disconnected;
}

// Asks isHidden() rather than isVisible(), so the answer follows the state even while the banner
// or its window is not on screen.
bool ConnectionBanner::spinnerShown() const { return !m_spinner->isHidden(); }

void ConnectionBanner::setState(ConnectionState state)
{
    // Stored first, because applyVisibility(), sizeHint() and contentRect() below all read it.
    m_state = state;
    m_spinner->setVisible(showsSpinner(state));
    setAccessibleName(text(state));
    applyVisibility();
    updateGeometry();
    // Another text moves the centred content even when the banner keeps its size, and Qt then
    // sends no resize event. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

void ConnectionBanner::applyVisibility()
{
    // Connected: no banner and no space for it. Otherwise it shows with its
    // parent; a banner without one is not made a window of its own (it
    // would flash on screen until a layout takes it).
    if (m_state == ConnectionState::connected)
        setVisible(false);
    else if (parentWidget())
        setVisible(true);
}

bool ConnectionBanner::event(QEvent *event)
{
    // Qt hides a widget when its parent changes, so a banner that was created alone or moved has
    // to be shown again afterwards. applyVisibility() does that once the new parent is in place,
    // and leaves a connected banner hidden.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        applyVisibility();
    return handled;
}

QSize ConnectionBanner::sizeHint() const
{
    if (m_state == ConnectionState::connected)
        return {0, 0};
    // With a spinner, a text of 90 x 14 gives 90 + 10 + 6 = 106 wide and 14 + 2 * 4 = 22 high. The
    // stopped state has no spinner and is measured by its text alone.
    const QSizeF t = paint::textSize(bannerFont(), text(m_state));
    qreal w = t.width();
    qreal h = t.height();
    if (showsSpinner(m_state)) {
        w += kMiniSpinner + kBannerSpacing;
        h = std::max<qreal>(h, kMiniSpinner);
    }
    return {int(std::ceil(w)), int(std::ceil(h + 2 * kBannerPadding))};
}

QSize ConnectionBanner::minimumSizeHint() const { return sizeHint(); }

QRectF ConnectionBanner::contentRect() const
{
    // Spinner and text are centred as one block: a hint of 106 in a banner 200 wide starts at 47,
    // with the spinner at 47 and the text at 63. In a banner narrower than the hint the left edge
    // goes negative and the block overhangs both sides equally.
    const QSize s = sizeHint();
    const qreal w = s.width();
    return QRectF((width() - w) / 2, kBannerPadding, w, height() - 2 * kBannerPadding);
}

void ConnectionBanner::resizeEvent(QResizeEvent *)
{
    const QRectF c = contentRect();
    // Rounded outwards to whole pixels, so the child is never smaller than the wheel it paints.
    m_spinner->setGeometry(
        QRectF(c.left(), c.center().y() - kMiniSpinner / 2, kMiniSpinner, kMiniSpinner).toAlignedRect());
}

void ConnectionBanner::paintEvent(QPaintEvent *)
{
    if (m_state == ConnectionState::connected)
        return;
    QPainter p(this);
    QRectF c = contentRect();
    if (showsSpinner(m_state))
        c.setLeft(c.left() + kMiniSpinner + kBannerSpacing);
    paint::textLine(p, c, bannerFont(), Palette::secondaryInk().resolve(), text(m_state));
}

// ---- QrCodeCard --------------------------------------------------------

QString qrCountdownText(const QDateTime &expiresAt, const QDateTime &now)
{
    // 89,500 ms is 89.5 s, which rounds to 90 and reads 1:30. An expiry three seconds past gives
    // -3, raised to 0, and reads 0:00; 3,600 s reads 60:00.
    const double remaining = double(now.msecsTo(expiresAt)) / 1000.0;
    qint64 seconds = std::isfinite(remaining) ? std::llround(remaining) : 0;
    seconds = std::max<qint64>(0, seconds);
    return L(QStringLiteral("Code refreshes in %lld:%@"), {seconds / 60, QString::asprintf("%02lld", seconds % 60)});
}

namespace {
constexpr qreal kQrPadding = 10;
constexpr qreal kQrRadius = 12;
constexpr qreal kQrSpacing = 8;
QFont qrCaptionFont() { return Typography::font(TextStyle::caption); }
} // namespace

QrCodeCard::QrCodeCard(qreal side, QWidget *parent)
    : QWidget(parent), m_side(side), m_spinner(new ProgressSpinner(24, this)),
      m_countdown(new TextLabel(QString(), qrCaptionFont(), Palette::mutedInk(), this))
{
    installAccessibility();
    // A picture to assistive technology, named by its owner ("QR code"
    // unless told), with its countdown as a label of its own.
    setAccessibleName(L(QStringLiteral("QR code")));
    m_countdown->setMonoDigits(true);
    m_countdown->setAlignment(Qt::AlignHCenter);
    // Hidden explicitly, since a child that is not would appear together with the card before any
    // expiry is set.
    m_countdown->hide();
    m_spinner->setFillsSpace(true);
    // The card is white in both appearances: the spinner keeps the ink of
    // the light appearance.
    m_spinner->setColor(Palette::secondaryInk().resolve(ColorScheme::light));
    // The caption wraps, so the height depends on the width that a layout gives; heightForWidth()
    // supplies it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Connected for the card's whole life. The ticker is shared and may tick for other widgets, so
    // a card without an expiry ignores the signal.
    connect(&Ticker::seconds(), &Ticker::tick, this, [this] {
        if (m_expiry)
            refreshCountdown();
    });
    placeSpinner();
}

// Changes only the label's text and visibility; its position comes from placeSpinner(). After the
// expiry the line stays, reading 0:00, until setExpiresAt() changes it.
void QrCodeCard::refreshCountdown()
{
    const std::optional<QString> text = countdownText();
    m_countdown->setText(text.value_or(QString()));
    m_countdown->setVisible(text.has_value());
}

void QrCodeCard::setImage(const QImage &image)
{
    m_image = image;
    // No new geometry is needed: the card's size comes from m_side and not from the image, which
    // is scaled to fit.
    m_spinner->setVisible(m_image.isNull());
    update();
}

void QrCodeCard::setExpiresAt(std::optional<QString> expiresAt)
{
    // No text and a text that cannot be parsed end the same way: no expiry, no subscription and no
    // countdown line.
    m_expiry = expiresAt ? parseServerDate(*expiresAt) : std::nullopt;
    // Covers a card already on screen. One that is still hidden is subscribed by showEvent(),
    // which checks m_expiry itself.
    if (isVisible() && m_expiry)
        Ticker::seconds().subscribe(this);
    else
        Ticker::seconds().unsubscribe(this);
    refreshCountdown();
    placeSpinner();
    updateGeometry();
    update();
}

void QrCodeCard::setCaption(std::optional<QString> captionKey)
{
    m_caption = std::move(captionKey);
    // The caption is kept as a key and goes through L() at each use, here and in captionLines().
    setAccessibleDescription(m_caption ? L(*m_caption) : QString());
    // A caption with more or fewer lines moves the countdown below it, so the children are placed
    // again before the layout is told of the new height.
    placeSpinner();
    updateGeometry();
    update();
}

std::optional<QString> QrCodeCard::countdownText() const
{
    if (!m_expiry)
        return std::nullopt;
    return qrCountdownText(*m_expiry, Clock::shared()->now());
}

QStringList QrCodeCard::captionLines(qreal width) const
{
    if (!m_caption)
        return {};
    // The floor of 1 covers a widget that has no width yet.
    return paint::wrappedLines(L(*m_caption), qrCaptionFont(), std::max<qreal>(1, width), 6);
}

QRectF QrCodeCard::cardRect() const
{
    // A side of 160 gives a card of 180, which starts at 20 in a widget 220 wide. It is centred
    // across but always sits at the top, so text goes below its bottom edge.
    const qreal outer = m_side + 2 * kQrPadding;
    return QRectF((width() - outer) / 2, 0, outer, outer);
}

// Adds up the same rows that placeSpinner() and paintEvent() lay out. For a side of 160, two
// caption lines of 15 and a countdown of 15, that is 180 + (8 + 30) + (8 + 15) = 241. Absent rows
// take their spacing with them.
int QrCodeCard::heightForWidth(int width) const
{
    const QFontMetricsF fm(qrCaptionFont());
    qreal h = m_side + 2 * kQrPadding;
    const QStringList lines = captionLines(width);
    if (!lines.isEmpty())
        h += kQrSpacing + fm.lineSpacing() * lines.size();
    if (m_expiry)
        h += kQrSpacing + fm.height();
    return int(std::ceil(h));
}

QSize QrCodeCard::sizeHint() const
{
    const int w = int(std::ceil(m_side + 2 * kQrPadding)) + 40;
    return {w, heightForWidth(w)};
}

QSize QrCodeCard::minimumSizeHint() const
{
    // The least height any width gives; heightForWidth has the rest.
    const int w = int(std::ceil(m_side + 2 * kQrPadding));
    return {w, heightForWidth(4000)};
}

void QrCodeCard::placeSpinner()
{
    // Also positions the countdown, despite the name. The spinner gets the whole area of the code
    // and, as it fills its space, draws its wheel in the middle.
    const QRectF inner = cardRect().adjusted(kQrPadding, kQrPadding, -kQrPadding, -kQrPadding);
    m_spinner->setGeometry(inner.toAlignedRect());
    m_spinner->setVisible(m_image.isNull());
    // The countdown under the card and its caption.
    const QFontMetricsF fm(qrCaptionFont());
    qreal y = cardRect().bottom();
    const QStringList lines = captionLines(width());
    if (!lines.isEmpty())
        y += kQrSpacing + fm.lineSpacing() * lines.size();
    // Placed even while hidden, so refreshCountdown() can show the label without moving it.
    m_countdown->setGeometry(0, qRound(y + kQrSpacing), width(), int(std::ceil(fm.height())));
}

// A new width both recentres the card and may wrap the caption differently.
void QrCodeCard::resizeEvent(QResizeEvent *) { placeSpinner(); }

void QrCodeCard::showEvent(QShowEvent *)
{
    if (m_expiry)
        Ticker::seconds().subscribe(this);
    // Time went on while the card was hidden, so the old text would otherwise stay until the next
    // tick.
    refreshCountdown();
}

void QrCodeCard::hideEvent(QHideEvent *) { Ticker::seconds().unsubscribe(this); }

void QrCodeCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // White in both appearances: a QR code needs its light quiet zone.
    paint::fill(p, paint::roundedRect(card, kQrRadius), Qt::white);
    paint::strokeInside(p, card, kQrRadius, Palette::hairline().resolve());
    const QRectF inner = card.adjusted(kQrPadding, kQrPadding, -kQrPadding, -kQrPadding);
    if (!m_image.isNull()) {
        // Scaled to fit, keeping its proportions, without smoothing.
        QSizeF size = QSizeF(m_image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        // Centres the scaled image: 300 x 200 in an inner square of 150 becomes 150 x 100, with 25
        // free above and below.
        const QRectF target(inner.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.save();
        // Smoothing would blur the edges between dark and light squares that a scanner looks for.
        // The save and restore around it keep both hints from reaching the caption below.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawImage(target, m_image);
        p.restore();
    }

    const QFont font = qrCaptionFont();
    const QFontMetricsF fm(font);
    // Only the caption is painted here; the countdown is a child label. These steps must match
    // placeSpinner(), or the two would overlap or drift apart.
    qreal y = card.bottom();
    const QStringList lines = captionLines(width());
    if (!lines.isEmpty()) {
        y += kQrSpacing;
        for (const QString &line : lines) {
            paint::textLine(p, QRectF(0, y, width(), fm.lineSpacing()), font, Palette::secondaryInk().resolve(), line,
                            Qt::AlignHCenter);
            y += fm.lineSpacing();
        }
    }
}

} // namespace qbk
