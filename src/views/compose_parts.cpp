/*
 * Paints the controls of the compose view by hand in the interface's colours and sizes them from
 * their own text. Sizing and painting share the same fonts and paddings, so a change to one has to
 * suit the other. The chip and the button add little state to PlainButton: the chip is drawn from
 * its checked state, the button from a sending flag that also moves its content. The note field
 * instead wraps a plain text editor, paints the card behind it and passes its changes on as
 * textEdited().
 */
#include "views/compose_parts.h"

#include "model/labels.h"
#include "platform/localization.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/typography.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

// ---- TypeChip ----------------------------------------------------------

namespace {
constexpr QMarginsF kChipPadding(12, 7, 12, 7);
QFont chipFont() { return Typography::font(TextStyle::caption, QFont::Medium); }
} // namespace

// m_label is built from m_type, not from the moved-from parameter; this relies on m_type being
// declared first in the class. The label is fixed from here on.
TypeChip::TypeChip(SignalType type, std::optional<QString> vertical, QWidget *parent)
    : PlainButton(parent), m_type(std::move(type)), m_label(signalTypeDisplayName(m_type.key, m_type.label, vertical))
{
    // One of a single choice: the composer selects it (setSelected()).
    setCheckable(true);
    setAccessibleRole(QAccessible::RadioButton);
    setAccessibleName(m_label);
}

QSize TypeChip::sizeHint() const
{
    // Rounded up to whole pixels so that the label is not cut short.
    const QSizeF t = paint::textSize(chipFont(), m_label);
    return {int(std::ceil(t.width() + kChipPadding.left() + kChipPadding.right())),
            int(std::ceil(t.height() + kChipPadding.top() + kChipPadding.bottom()))};
}

void TypeChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(pressOpacity());
    const QRectF r(rect());
    const QPainterPath shape = paint::roundedRect(r, 10);
    const Color fill = isChecked() ? Palette::brandYellow() : Color::fromHex(m_type.color).opacity(0.12);
    paint::fill(p, shape, fill.resolve());
    const Color text = isChecked() ? Palette::inkOnYellow() : Palette::signalTypeColor(m_type.color);
    paint::textLine(p, r - kChipPadding, chipFont(), text.resolve(), m_label, Qt::AlignHCenter);
    // The ring's path lies a pixel inside the chip, and its radius is a pixel smaller to keep the
    // corners concentric.
    paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
}

// ---- NoteField ---------------------------------------------------------

namespace {
constexpr QMarginsF kNotePadding(10, 6, 10, 6);
constexpr int kShownLines = 2;
constexpr int kMostLines = 6;
QFont noteFont() { return Typography::font(TextStyle::body); }
} // namespace

NoteField::NoteField(QWidget *parent) : QWidget(parent), m_editor(new QPlainTextEdit(this))
{
    // With a fixed vertical policy the height comes from sizeHint() alone, so a change of it needs
    // updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kNotePadding.toMargins());
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(noteFont());
    m_editor->setPlaceholderText(L(QStringLiteral("Short note (optional)")));
    // Named by its caption, the placeholder, which goes once it is typed in.
    m_editor->setAccessibleName(m_editor->placeholderText());
    // The card's focus ring follows the editor's focus.
    paint::repaintOnFocusChange(m_editor, this);
    // Tab moves on to the next control and is not typed into the note.
    m_editor->setTabChangesFocus(true);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document's own margin would add to kNotePadding and inset the text twice.
    m_editor->document()->setDocumentMargin(0);
    // The card is painted by this widget, beneath the editor. The editor must stay see-through to
    // show it: no frame, no filled background and, in applyColors(), a transparent base.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    applyColors();
    // The editor draws with its own palette: follow the appearance.
    connect(&Appearance::shared(), &Appearance::schemeChanged, this, &NoteField::applyColors);
    // Changes made in code arrive here as well, cutTo() included. A textEdited() handler that
    // calls cutTo() is thus entered a second time, where the text already fits and cutTo() returns
    // at once.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
        Q_EMIT textEdited(text());
    });
}

QString NoteField::text() const { return m_editor->toPlainText(); }

void NoteField::cutTo(qsizetype length)
{
    QTextDocument *doc = m_editor->document();
    const int end = doc->characterCount() - 1; // without the closing paragraph separator
    if (length >= end)
        return;
    QTextCursor cut(doc);
    // The first call places the anchor and the second extends the selection from it. For "abcdef"
    // and a length of 4, end is 6 and the selection 4 to 6 removes "ef". Setting the whole text
    // anew would clear the undo history instead.
    cut.setPosition(int(length));
    cut.setPosition(end, QTextCursor::KeepAnchor);
    // Through a cursor of its own: the user's cursor stays where it was,
    // unless it stood in the removed tail (it then ends up at the new end).
    cut.removeSelectedText();
}

QSize NoteField::sizeHint() const
{
    const QFontMetricsF fm(noteFont());
    const int lines = std::clamp(
        m_editor->document()->blockCount() > 0
            ? int(std::ceil(m_editor->document()->documentLayout()->documentSize().height() / fm.lineSpacing()))
            : kShownLines,
        kShownLines, kMostLines);
    // Two lines at a spacing of 17 make 34 + 6 + 6 + 4 = 50. The width of 200 is also the minimum,
    // as minimumSizeHint() returns this size; the expanding policy lets the field grow wider.
    const qreal h = lines * fm.lineSpacing() + kNotePadding.top() + kNotePadding.bottom() + 4;
    return {200, int(std::ceil(h))};
}

void NoteField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 10), Palette::cardBackground().resolve());
    paint::strokeInside(p, r, 10, Palette::hairline().resolve());
    if (m_editor->hasFocus())
        paint::focusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
}

void NoteField::applyColors()
{
    // Starts from the editor's current palette, so the roles not set below keep their colours.
    QPalette pal = m_editor->palette();
    const QColor ink = Palette::ink().resolve();
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, Palette::mutedInk().resolve());
    pal.setColor(QPalette::Highlight, Palette::brandYellow().resolve());
    pal.setColor(QPalette::HighlightedText, Palette::inkOnYellow().resolve());
    // Skipped when nothing differs, to spare the editor a needless palette change.
    if (pal != m_editor->palette())
        m_editor->setPalette(pal);
}

// ---- SendButton --------------------------------------------------------

namespace {
constexpr qreal kSendPaddingY = 9;
constexpr qreal kSpinner = 14;
constexpr qreal kSendSpacing = 8;
QFont sendFont() { return Typography::font(TextStyle::body, QFont::DemiBold); }
} // namespace

SendButton::SendButton(QWidget *parent) : PlainButton(parent), m_spinner(new ProgressSpinner(kSpinner, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(L(QStringLiteral("Send signal")));
    m_spinner->setColor(Palette::inkOnYellow());
    // A child is shown along with its parent unless it was hidden explicitly, and the button
    // starts out idle.
    m_spinner->hide();
}

void SendButton::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    m_spinner->setVisible(sending);
    // The button keeps its size, but its content shifts to make room for the spinner, which has to
    // be placed again. The handler ignores its event, so null will do; m_sending must be set
    // before the call.
    resizeEvent(nullptr);
    update();
}

QSize SendButton::sizeHint() const
{
    // Room for the spinner is counted even while idle, so the button does not change size when a
    // send starts.
    const QSizeF t = paint::textSize(sendFont(), L(QStringLiteral("Send signal")));
    return {int(std::ceil(t.width() + kSpinner + kSendSpacing + 32)), int(std::ceil(t.height() + 2 * kSendPaddingY))};
}

QSize SendButton::minimumSizeHint() const { return sizeHint(); }

QRectF SendButton::contentRect() const
{
    const QString text = L(QStringLiteral("Send signal"));
    const qreal textWidth = paint::textSize(sendFont(), text).width();
    // Centres the text, or spinner and text as one group. In a button 200 wide with 80 of text,
    // the text starts at 60 when idle; while sending, the group is 102 wide, the spinner starts at
    // 49 and the text at 71.
    const qreal w = textWidth + (m_sending ? kSpinner + kSendSpacing : 0);
    return {(width() - w) / 2, 0, w, qreal(height())};
}

void SendButton::resizeEvent(QResizeEvent *)
{
    const QRectF c = contentRect();
    // Widget geometry is in whole pixels; toAlignedRect() rounds outwards, so the spinner gets no
    // less than its 14.
    m_spinner->setGeometry(QRectF(c.left(), (height() - kSpinner) / 2, kSpinner, kSpinner).toAlignedRect());
}

void SendButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The disabled look replaces the press effect and covers everything drawn below.
    p.setOpacity(isEnabled() ? pressOpacity() : 0.45);
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 12), Palette::brandYellow().resolve());
    QRectF c = contentRect();
    // Steps over the spinner, a child widget that paints itself, and leaves just the text's width.
    if (m_sending)
        c.setLeft(c.left() + kSpinner + kSendSpacing);
    paint::textLine(p, c, sendFont(), Palette::inkOnYellow().resolve(), L(QStringLiteral("Send signal")));
    paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 11));
}

} // namespace qbk
