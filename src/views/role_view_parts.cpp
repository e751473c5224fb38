/*
 * Builds the widgets a station's screens are put together from, and the screen base that swaps one
 * content for another. RoleScreen::setContent() retires the old content, lets the subclass forget
 * its pointers, then builds and shows the new one. The make... functions return widgets without a
 * parent, so the layout or host that takes them also owns them. Under a floating compose button,
 * OverlayHost places the button while ComposeButtonClearance adjusts the scrolled column's bottom
 * margin so that the last row can get clear of it. Texts, members and errors come in through
 * setters.
 */
#include "views/role_view_parts.h"

#include "platform/localization.h"
#include "store/app_store.h"
#include "views/paint_util.h"
#include "views/panel_controls.h"
#include "views/small_controls.h"
#include "views/symbol_view.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qbk {

namespace {
constexpr QSize kPanel(360, 600);

// A label wrapping over as many lines as it needs, centred.
TextLabel *centred(TextLabel *label)
{
    label->setWraps(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

TextLabel *centredLines(const QString &text, const QFont &font, const Color &color)
{
    return centred(new TextLabel(text, font, color));
}
} // namespace

// ---- RoleScreen --------------------------------------------------------

RoleScreen::RoleScreen(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    // Fixes minimum and maximum width at 360, while the Expanding height lets a layout give more
    // or less than the 600 of sizeHint().
    setFixedWidth(kPanel.width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

QSize RoleScreen::sizeHint() const { return kPanel; }

// Does not compare keys: a call with the current key rebuilds the content too, so callers test
// contentKey() first. While `make` runs, contentKey() still gives the old key. `make` must return
// a widget, not null.
void RoleScreen::setContent(const QString &key, const std::function<QWidget *()> &make)
{
    // A content already destroyed elsewhere reads as null here and is skipped. Otherwise it is
    // hidden and taken out of the layout at once, because deleteLater() leaves it alive until
    // control is back in the event loop.
    if (QWidget *old = m_content.data()) {
        old->hide();
        m_layout->removeWidget(old);
        old->deleteLater();
    }
    // Has to stand before make(): builders such as RoomModeView::buildColumn() fill the same
    // pointers dropParts() clears, so the other order would wipe the new ones.
    dropParts();
    QWidget *widget = make();
    m_content = widget;
    m_contentKey = key;
    m_layout->addWidget(widget);
    widget->show();
}

void RoleScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window sends a spontaneous event. Without this test it would count as
    // appearing, and RoomModeView, whose reset closes the composer, would lose an open one.
    if (!event->spontaneous())
        appearanceChanged();
}

void RoleScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        appearanceChanged();
}

void RoleScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::background().resolve());
}

QScrollArea *makeScrollingColumn(QVBoxLayout **column, int bottomPadding)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab: the controls in it are, and it
    // follows them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The inner widget follows the viewport's width, which lets its labels wrap without a
    // horizontal scroll bar; when its rows need more height than the viewport has, it keeps that
    // height and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    // Its rows stand from the top: growing repaints only what it adds.
    inner->setAttribute(Qt::WA_StaticContents);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, bottomPadding);
    layout->setSpacing(10);
    scroll->setWidget(inner);
    // setWidget() turns the background on; the panel's shows through.
    inner->setAutoFillBackground(false);
    *column = layout;
    return scroll;
}

namespace {

// Keeps the bottom padding of a scrolled column no larger than the room left
// under its rows, as long as the rows end above the compose button.
class ComposeButtonClearance : public QObject {
public:
    // The scroll area must already have its widget, and `column` must be that widget's layout. As
    // a child of the area the object needs no other owner. It watches the viewport for a change of
    // room and the content for a change of rows.
    ComposeButtonClearance(QScrollArea *scroll, QVBoxLayout *column, int padding)
        : QObject(scroll), m_scroll(scroll), m_column(column), m_padding(padding)
    {
        scroll->viewport()->installEventFilter(this);
        scroll->widget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        QWidget *content = m_scroll->widget();
        // As the scroll area judges it: the height for its whole width (no
        // scroll bar), never less than the minimum.
        const int width = m_scroll->width();
        const int height = m_scroll->viewport()->height();
        const int needed
            = std::max(content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height(),
                       content->minimumSizeHint().height());
        QMargins margins = m_column->contentsMargins();
        // The measured height already contains the current bottom margin, so that is taken off to
        // get the rows alone; otherwise each pass would build on the margin set by the last.
        const int rows = needed - margins.bottom();
        const int reach = ComposeFab::coveredHeight();
        // Example with a padding of 76, a viewport 400 high and a reach of 60. Rows of 300 leave
        // room for the full 76. Rows of 330 would need 406 and scroll, yet end above 340, so the
        // margin becomes 70 and nothing scrolls. Rows of 350 end under the button, so the full 76
        // stays and the column scrolls by 26.
        int bottom = m_padding;
        if (rows + m_padding > height && rows <= height - reach)
            bottom = height - rows; // clear of the button without scrolling
        // New margins cause another layout request and so another fit(). That pass finds the same
        // rows and the same bottom, and this test ends the round.
        if (bottom != margins.bottom()) {
            margins.setBottom(bottom);
            m_column->setContentsMargins(margins);
        }
    }

    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    int m_padding;
};

} // namespace

QScrollArea *makeScrollingColumnUnderComposeButton(QVBoxLayout **column, int bottomPadding)
{
    QScrollArea *scroll = makeScrollingColumn(column, bottomPadding);
    // Not kept in a variable: the scroll area owns it. It comes after makeScrollingColumn(), since
    // it installs itself on the widget made there.
    new ComposeButtonClearance(scroll, *column, bottomPadding);
    // The scroll bar ends above the button: a clear piece takes the place
    // at its end.
    auto *underButton = new QWidget;
    underButton->setFixedHeight(ComposeFab::side());
    scroll->addScrollBarWidget(underButton, Qt::AlignBottom);
    return scroll;
}

// ---- the station's pieces ----------------------------------------------

void startStationSignOut(AppStore *store)
{
    if (store)
        store->signOutStation(); // detached: the store applies the outcome
}

CapsuleTextButton *makeSignOutButton(std::function<void()> action)
{
    auto *button = new CapsuleTextButton(L(QStringLiteral("Sign out")),
                                         {Typography::font(TextStyle::caption), Palette::inkOnYellow(),
                                          Palette::brandYellow(), std::nullopt, QMarginsF(8, 4, 8, 4), 7.0});
    button->setObjectName(QStringLiteral("signOut"));
    button->setAction(std::move(action));
    return button;
}

CapsuleTextButton *makeSignInWithPhoneButton(std::function<void()> action)
{
    auto *button = new CapsuleTextButton(L(QStringLiteral("Sign in with my phone")),
                                         {Typography::font(TextStyle::caption, QFont::DemiBold), Palette::inkOnYellow(),
                                          Palette::brandYellow(), std::nullopt, QMarginsF(12, 7, 12, 7), 8.0});
    button->setObjectName(QStringLiteral("signInWithPhone"));
    button->setAction(std::move(action));
    return button;
}

TextLabel *makeErrorLine()
{
    auto *line = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::alertRed());
    line->setObjectName(QStringLiteral("errorLine"));
    line->setWraps(true);
    // Hidden explicitly, so that showing the parent later does not bring it up; it waits for
    // showError().
    line->hide();
    return line;
}

void showError(TextLabel *line, const std::optional<QString> &error)
{
    // Visibility follows whether there is an error, not whether its text is empty: an error with
    // an empty text still shows the line.
    line->setText(error.value_or(QString()));
    line->setVisible(error.has_value());
}

QWidget *makeSendOnlyState(std::function<void()> signIn, int verticalPadding)
{
    auto *state = new QWidget;
    state->setObjectName(QStringLiteral("sendOnly"));
    auto *l = new QVBoxLayout(state);
    l->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    l->setSpacing(8);
    l->addWidget(new SymbolView(QStringLiteral("iphone"),
                                Symbols::sideForFontSize(Typography::pixelSize(TextStyle::title2)),
                                Palette::mutedInk()),
                 0, Qt::AlignHCenter);
    l->addWidget(centredLines(L(QStringLiteral("This room sends only.")),
                              Typography::font(TextStyle::callout, QFont::Medium), Palette::secondaryInk()));
    l->addWidget(centredLines(L(QStringLiteral("Sign in to see your queue here too.")),
                              Typography::font(TextStyle::caption), Palette::mutedInk()));
    l->addSpacing(2);
    l->addWidget(makeSignInWithPhoneButton(std::move(signIn)), 0, Qt::AlignHCenter);
    return state;
}

// ---- ChooseRoomCard ----------------------------------------------------

ChooseRoomCard::ChooseRoomCard(TextLabel *lastUsed, const std::optional<QString> &pointerKey, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chooseRoomCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(18, 18, 18, 18);
    l->setSpacing(8);
    l->addWidget(new SymbolView(QStringLiteral("door.left.hand.open"),
                                Symbols::sideForFontSize(Typography::pixelSize(TextStyle::title2)),
                                Palette::secondaryInk()),
                 0, Qt::AlignHCenter);
    l->addWidget(centredLines(L(QStringLiteral("Choose a room for this sign-in before sending.")),
                              Typography::font(TextStyle::subheadline, QFont::DemiBold), Palette::ink()));
    // `lastUsed` must not be null. Adding it makes it a child of the card, destroyed with it, so
    // its owner's pointer is good only as long as the card lives.
    l->addWidget(centred(lastUsed));
    if (pointerKey) {
        TextLabel *pointer = centredLines(L(*pointerKey), Typography::font(TextStyle::caption), Palette::mutedInk());
        pointer->setObjectName(QStringLiteral("chooseRoomPointer"));
        l->addWidget(pointer);
    }
}

void ChooseRoomCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 14), Palette::cardBackground().resolve());
    paint::strokeInside(p, r, 14, Palette::hairline().resolve());
}

// ---- ColorDot ----------------------------------------------------------

ColorDot::ColorDot(qreal diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    // A widget's size is in whole pixels: a diameter of 6.5 gives a 7 by 7 widget, in which
    // paintEvent() draws a circle 6.5 wide from the top left corner.
    const int d = int(std::ceil(diameter));
    setFixedSize(d, d);
}

void ColorDot::setColor(const Color &color)
{
    m_color = color;
    update();
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, m_diameter, m_diameter));
    paint::fill(p, circle, m_color.resolve());
}

// ---- SignedInChip ------------------------------------------------------

SignedInChip::SignedInChip(std::function<void()> signOut, QWidget *parent)
    : QWidget(parent), m_dot(new ColorDot(6)),
      m_text(new TextLabel(QString(), Typography::font(TextStyle::caption, QFont::Medium), Palette::secondaryInk())),
      m_signOut(makeSignOutButton(std::move(signOut)))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_text->setTextAsToolTip(true); // a long name elides
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addWidget(m_signOut, 0, Qt::AlignVCenter);
    // Takes the spare width, so the button stays next to the name.
    row->addStretch(1);
}

Color SignedInChip::dotColor(const std::optional<QString> &memberColor)
{
    // The default serves only a missing colour; a text that is present goes to fromHex() as it is.
    return Color::fromHex(memberColor.value_or(QStringLiteral("#FFE14D")));
}

void SignedInChip::setMember(const Member &member)
{
    m_dot->setColor(dotColor(member.color));
    m_text->setText(L(QStringLiteral("Signed in · %@"), {member.name}));
}

QString SignedInChip::text() const { return m_text->text(); }

// ---- StationHeader -----------------------------------------------------

StationHeader::StationHeader(const QString &tagKey, std::function<void()> signOut, QWidget *parent)
    : QWidget(parent), m_title(new TextLabel(QString(), Typography::font(TextStyle::headline), Palette::ink())),
      m_office(new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::mutedInk())),
      m_hint(new TextLabel(QString(), Typography::font(TextStyle::caption2), Palette::mutedInk())),
      m_chip(new SignedInChip(std::move(signOut)))
{
    auto *header = new QVBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new IdentityTag(tagKey), 0, Qt::AlignVCenter);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    header->addLayout(titleRow);
    header->addWidget(m_office);
    // The station's and office's names elide with the whole name as their
    // tooltip; the hint is a sentence: it wraps.
    m_title->setTextAsToolTip(true);
    m_office->setTextAsToolTip(true);
    m_hint->setWraps(true);
    m_hint->setTextAsToolTip(true);
    m_hint->hide();
    header->addWidget(m_hint);
    // The chip is not hidden here: a new header needs a setMember() call even with nobody signed
    // in, as RoomModeView::updateColumn() makes.
    header->addWidget(m_chip);
}

void StationHeader::setTexts(const QString &title, const QString &office, const std::optional<QString> &hint)
{
    m_title->setText(title);
    m_office->setText(office);
    m_hint->setText(hint.value_or(QString()));
    m_hint->setVisible(hint.has_value());
}

void StationHeader::setMember(const std::optional<Member> &member)
{
    // Without a member the chip is hidden but keeps the last name, so its text() does not tell
    // whether anyone is signed in.
    if (member)
        m_chip->setMember(*member);
    m_chip->setVisible(member.has_value());
}

// ---- OverlayHost -------------------------------------------------------

OverlayHost::OverlayHost(QWidget *content, QWidget *overlay, QWidget *parent) : QWidget(parent), m_overlay(overlay)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Kept out of the layout, which would give it a place beside the content; it is a plain child,
    // raised above the content and placed by hand.
    m_overlay->setParent(this);
    m_overlay->raise();
    placeOverlay();
}

void OverlayHost::setOverlayVisible(bool visible)
{
    m_overlay->setVisible(visible);
    m_overlay->raise();
}

void OverlayHost::resizeEvent(QResizeEvent *) { placeOverlay(); }

void OverlayHost::placeOverlay()
{
    // Example: in a host of 360 by 600, an overlay hinting 80 by 80 goes to x 280, y 520. After
    // construction only resizeEvent() calls this, so a changed size hint takes effect at the next
    // resize.
    const QSize s = m_overlay->sizeHint();
    m_overlay->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
}

} // namespace qbk
