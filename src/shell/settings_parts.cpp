/*
 * Builds the widgets that settings sections are assembled from, styling them with shared
 * typography and palette entries. A group stacks a title over a painted card, and rows handed to
 * it become children of that card until they are cleared. The pill button fixes its style at
 * construction, busy or not, so a change of state means building another button. Its left padding
 * and the spinner's position both come from the same constants and have to change together.
 * Localisation keys double as object names for the buttons, links and value labels.
 */
#include "shell/settings_parts.h"

#include "platform/localization.h"
#include "views/brand.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/small_controls.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

namespace {

constexpr qreal kCardRadius = 10;
constexpr QMarginsF kPillPadding(14, 7, 14, 7);
constexpr qreal kPillRadius = 8;
constexpr qreal kSpinner = 12;
constexpr qreal kSpinnerGap = 8;

// The card behind a group's rows.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Colours are resolved on each paint rather than stored, and the fill goes down first so that
    // the hairline stays visible on top of it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF r(rect());
        paint::fill(p, paint::roundedRect(r, kCardRadius), Palette::cardBackground().resolve());
        paint::strokeInside(p, r, kCardRadius, Palette::hairline().resolve());
    }
};

CapsuleTextButton::Style pillStyle(SettingsButton::Kind kind, bool busy)
{
    // A busy pill reserves room on the left for the spinner: 14 + 12 + 8 = 34, against 14
    // otherwise. resizeEvent() places the spinner at x = 14, inside that reserve.
    QMarginsF padding = kPillPadding;
    if (busy)
        padding.setLeft(padding.left() + kSpinner + kSpinnerGap);
    const QFont font = Typography::font(TextStyle::callout, QFont::Medium);
    if (kind == SettingsButton::Kind::destructive)
        return {font,
                Palette::overdueRed(),
                Palette::alertRed().opacity(0.1),
                Palette::alertRed().opacity(0.35),
                padding,
                kPillRadius};
    // The primary kind has no border, so the dimmed painting has to test for one before stroking.
    return {font, Palette::inkOnYellow(), Palette::brandYellow(), std::nullopt, padding, kPillRadius};
}

} // namespace

QWidget *makeSettingsHeading(QWidget *parent)
{
    auto *heading = new QWidget(parent);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The tile and the title read as one: the heading "Quillbrook Settings".
    auto *tile = new BrandTile(28, heading);
    tile->setAccessibleName(QString());
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto *title = new TextLabel(L(QStringLiteral("Quillbrook Settings")),
                                Typography::font(TextStyle::title3, QFont::DemiBold), Palette::ink(), heading);
    title->setObjectName(QStringLiteral("heading"));
    title->setAccessibleRole(QAccessible::Heading);
    row->addWidget(title, 1, Qt::AlignVCenter);
    return heading;
}

SettingsGroup::SettingsGroup(const QString &titleKey, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_title = new TextLabel(L(titleKey), Typography::font(TextStyle::headline), Palette::ink(), this);
    m_title->setAccessibleRole(QAccessible::Heading);
    column->addWidget(m_title);
    m_card = new Card(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(14, 10, 14, 10);
    m_rows->setSpacing(8);
    column->addWidget(m_card);
}

void SettingsGroup::addRow(QWidget *row, bool divider)
{
    // The count includes divider lines as well as rows. It is zero before the first row and again
    // after clearRows(), so a refilled group starts without a line too.
    if (divider && m_rows->count() > 0) {
        // A 1-point line in the hairline colour.
        auto *line = new ColorFill(Palette::hairline(), m_card);
        line->setFixedHeight(1);
        m_rows->addWidget(line);
    }
    // The card takes ownership here, whatever parent the row had before.
    row->setParent(m_card);
    m_rows->addWidget(row);
}

// Rows and dividers are deleted at once, not deferred, so pointers to earlier rows dangle
// afterwards. The title and the card remain.
void SettingsGroup::clearRows()
{
    // takeAt() returns null once the layout is empty, which ends the loop. It hands over the item
    // but not its widget, so both are deleted, the widget first because it is reached through the
    // item.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

SettingsButton::SettingsButton(const QString &key, Kind kind, QWidget *parent)
    : SettingsButton(key, L(key), kind, false, parent)
{ }

// Takes text that is already localised; the public constructor looks it up from the key before
// delegating here.
SettingsButton::SettingsButton(const QString &key, const QString &text, Kind kind, bool busy, QWidget *parent)
    : CapsuleTextButton(text, pillStyle(kind, busy), parent), m_kind(kind)
{
    setObjectName(key);
    if (busy) {
        m_spinner = new ProgressSpinner(kSpinner, this);
        m_spinner->setObjectName(QStringLiteral("progress"));
        m_spinner->setColor(kind == Kind::primary ? Palette::inkOnYellow() : Palette::overdueRed());
    }
}

SettingsButton *SettingsButton::busy(const QString &key, const QString &busyText, QWidget *parent)
{
    return new SettingsButton(key, busyText, Kind::primary, true, parent);
}

void SettingsButton::paintEvent(QPaintEvent *event)
{
    if (isEnabled()) {
        CapsuleTextButton::paintEvent(event);
        return;
    }
    // Dimmed while it cannot be pressed.
    QPainter p(this);
    p.setOpacity(0.55);
    const QRectF r(rect());
    // The corner radius is dereferenced unchecked below, which relies on pillStyle() setting one
    // for both kinds.
    const Style &s = style();
    paint::fill(p, paint::roundedRect(r, *s.cornerRadius), s.fill.resolve());
    if (s.border)
        paint::strokeInside(p, r, *s.cornerRadius, s.border->resolve());
    // Subtracting the padding shrinks the rectangle, so a busy label is centred in the space right
    // of the spinner's reserve, not across the whole pill.
    paint::textLine(p, r - s.padding, s.font, s.text.resolve(), label(), Qt::AlignHCenter);
}

void SettingsButton::resizeEvent(QResizeEvent *event)
{
    CapsuleTextButton::resizeEvent(event);
    // Only busy buttons have a spinner; it is centred vertically again whenever the height
    // changes.
    if (m_spinner) {
        const QSize side = m_spinner->sizeHint();
        m_spinner->setGeometry(int(kPillPadding.left()), (height() - side.height()) / 2, side.width(), side.height());
    }
}

LinkButton::LinkButton(const QString &key, QWidget *parent) : PlainButton(parent), m_label(L(key))
{
    setObjectName(key);
    setAccessibleRole(QAccessible::Link);
    setAccessibleName(m_label);
}

QSize LinkButton::sizeHint() const
{
    const QSizeF t = paint::textSize(Typography::font(TextStyle::body), m_label);
    // Rounding up avoids clipping fractional text sizes: 40.2 by 16.5 gives 43 by 19. The 2 extra
    // pixels of height match the 1 pixel that paintEvent() trims from the top and bottom.
    return {int(std::ceil(t.width())) + 2, int(std::ceil(t.height())) + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    QFont font = Typography::font(TextStyle::body);
    font.setUnderline(true);
    paint::textLine(p, QRectF(rect()).adjusted(0, 1, 0, -1), font, Palette::ink().resolve(), m_label);
    paintFocusRing(p, paint::roundedRect(QRectF(rect()), 3));
}

QWidget *makeLabelledValue(const QString &labelKey, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *label = new TextLabel(L(labelKey), Typography::font(TextStyle::body), Palette::ink(), row);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(label);
    auto *v = new TextLabel(value, Typography::font(TextStyle::body), Palette::secondaryInk(), row);
    v->setObjectName(labelKey);
    v->setAlignment(Qt::AlignRight);
    v->setTextAsToolTip(true);
    // The value gives way first; the label keeps its width.
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    v->setMinimumWidth(0);
    // The stretch gives the value all the width the label leaves, and its right alignment then
    // sets it against the row's far edge.
    layout->addWidget(v, 1);
    return row;
}

} // namespace qbk
