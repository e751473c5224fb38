/*
 * Asks the user whether a crash report may be sent and hands the answer to one of two callbacks;
 * the view itself sends nothing. The constructor lays out a fixed-width column whose document pane
 * holds the decoded report and starts hidden. Toggling the disclosure button leads to
 * setShowDetail, which shows or hides the pane and then has fitHeight set the new height. The
 * pane's colours are applied again after a palette or style change.
 */
#include "views/crash_consent_view.h"

#include "platform/localization.h"
#include "views/accessibility.h"
#include "views/disclosure_button.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/plain_buttons.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>

namespace qbk {

namespace {

constexpr int kWidth = 460;
constexpr int kDocumentHeight = 180;

// One symbol of the interface in a palette colour, at a fixed side.
class SymbolMark : public QWidget {
public:
    // The side may be fractional, as it derives from a font size; rounding up avoids a widget
    // smaller than asked for, so 17.2 becomes 18.
    SymbolMark(QString name, Color color, qreal side, QWidget *parent = nullptr)
        : QWidget(parent), m_name(std::move(name)), m_color(std::move(color))
    {
        setFixedSize(qCeil(side), qCeil(side));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, m_name, rect(), m_color.resolve());
    }

private:
    QString m_name;
    Color m_color;
};

} // namespace

CrashConsentView::CrashConsentView(PendingCrash crash, std::function<void()> onSend, std::function<void()> onNotNow,
                                   QWidget *parent)
    : QWidget(parent), m_crash(std::move(crash)), m_onSend(std::move(onSend)), m_onNotNow(std::move(onNotNow))
{
    installAccessibility();
    setFixedWidth(kWidth);
    // A dialog named by its title; the keyboard starts on "Send report".
    setAccessibleName(L(QStringLiteral("Quillbrook stopped unexpectedly")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    const QFont headline = Typography::font(TextStyle::headline);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolMark(QStringLiteral("exclamationmark.triangle.fill"), Palette::alertRed(),
                                     Symbols::sideForFontSize(headline.pixelSize()), this),
                      0, Qt::AlignVCenter);
    // Takes its text from the accessible name set above, so that call has to come first.
    auto *title = new TextLabel(accessibleName(), headline, Palette::ink(), this);
    title->setAccessibleRole(QAccessible::Heading);
    header->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(header);

    auto *explanation = new TextLabel(
        L(QStringLiteral("Sending a report helps us fix it. It holds no patient information and no notes: the app "
                         "version, this computer's model, and where the code failed.")),
        Typography::font(TextStyle::callout), Palette::secondaryInk(), this);
    explanation->setWraps(true);
    column->addWidget(explanation);

    m_disclosure = new DisclosureButton(L(QStringLiteral("See what will be sent")),
                                        Typography::font(TextStyle::callout), Palette::ink(), this);
    connect(m_disclosure, &QAbstractButton::toggled, this, [this](bool on) { setShowDetail(on); });
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);

    // The document exactly as stored and sent: plain text, never translated,
    // selectable, scrolling inside its fixed height.
    m_document = new QPlainTextEdit(this);
    m_document->setObjectName(QStringLiteral("document"));
    m_document->setReadOnly(true);
    m_document->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_document->setFont(Typography::monospacedFont(TextStyle::caption));
    m_document->setFrameShape(QFrame::NoFrame);
    m_document->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_document->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_document->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside words too, because the horizontal scroll bar is off and a long unbroken run
    // would otherwise be cut at the edge.
    m_document->setWordWrapMode(QTextOption::WrapAnywhere);
    m_document->setFixedHeight(kDocumentHeight);
    m_document->setPlainText(documentText());
    m_document->setVisible(false);
    m_document->setAccessibleName(m_disclosure->title());
    // Ringed while it has the keyboard focus (see paintEvent()).
    paint::repaintOnFocusChange(m_document, this);
    column->addWidget(m_document);

    const QFont buttonFont = Typography::font(TextStyle::callout, QFont::DemiBold);
    m_notNow = new CapsuleTextButton(
        L(QStringLiteral("Not now")),
        {buttonFont, Palette::ink(), Palette::cardBackground(), Palette::hairline(), QMarginsF(14, 7, 14, 7)}, this);
    m_notNow->setObjectName(QStringLiteral("notNow"));
    m_notNow->setAction([this] {
        if (m_onNotNow)
            m_onNotNow();
    });
    m_send = new CapsuleTextButton(
        L(QStringLiteral("Send report")),
        {buttonFont, Color(Qt::white), Palette::acknowledgedBlue(), std::nullopt, QMarginsF(14, 7, 14, 7)}, this);
    m_send->setObjectName(QStringLiteral("sendReport"));
    m_send->setDefaultButton(true);
    m_send->setAction([this] {
        if (m_onSend)
            m_onSend();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_notNow, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    auto *footer = new TextLabel(L(QStringLiteral("We ask every time. Nothing is sent unless you send it.")),
                                 Typography::font(TextStyle::caption), Palette::mutedInk(), this);
    footer->setWraps(true);
    column->addWidget(footer);

    // Both come last: applyColors needs the document pane, and fitHeight measures the complete
    // column.
    applyColors();
    fitHeight();
}

void CrashConsentView::fitHeight()
{
    // The width is fixed, so the height the wrapped texts need is known:
    // the view takes exactly that, whatever its container offers.
    QLayout *l = layout();
    // Drops the cached sizes, so the pane's new visibility counts. A hidden pane takes neither
    // height nor spacing in the column; showing it adds 180 for itself and 14 for the gap, 194 in
    // total.
    l->invalidate();
    setFixedHeight(l->totalHeightForWidth(kWidth));
}

QString CrashConsentView::documentText(const PendingCrash &crash)
{
    // The empty object stands in for missing data and for data that is not valid UTF-8. Data that
    // is present but of zero length gives an empty text instead.
    if (!crash.wireData)
        return QStringLiteral("{}");
    // Stateless makes a sequence cut off at the end an error instead of leaving it pending for a
    // next call: data ending in the lone byte 0xC3 gives "{}".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, as decode() returns a lazy result; it
    // has to be done before hasError() is asked.
    const QString text = decoder.decode(*crash.wireData);
    return decoder.hasError() ? QStringLiteral("{}") : text;
}

QString CrashConsentView::documentText() const { return documentText(m_crash); }

void CrashConsentView::setShowDetail(bool show)
{
    if (m_showDetail == show)
        return;
    m_showDetail = show;
    {
        // A call from code must bring the button along; with its signals blocked, setChecked does
        // not lead back here through toggled. After a click the button already has this state.
        const QSignalBlocker block(m_disclosure);
        m_disclosure->setChecked(show);
    }
    m_document->setVisible(show);
    m_disclosure->update();
    fitHeight();
}

void CrashConsentView::keyPressEvent(QKeyEvent *event)
{
    // "Send report" is the default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Reached for keys the focused child did not accept; the click runs the button's own
        // action.
        m_send->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CrashConsentView::paintEvent(QPaintEvent *)
{
    if (!m_document->isVisible() || !m_document->hasFocus())
        return;
    // A parent paints beneath its children, so the ring must lie outside the pane. A pane at x 20,
    // 420 wide and 180 high, gets a ring rectangle at x 18, 424 wide and 184 high.
    QPainter p(this);
    paint::focusRing(p, paint::roundedRect(QRectF(m_document->geometry()).adjusted(-2, -2, 2, 2), 4));
}

void CrashConsentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This does not repeat itself: applyColors sets the palette of the child, not of this view.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void CrashConsentView::applyColors()
{
    // A QPalette holds plain colours, resolved at this moment, so the method has to run again when
    // the palette changes.
    QPalette p = m_document->palette();
    p.setColor(QPalette::Base, Palette::background().resolve());
    p.setColor(QPalette::Window, Palette::background().resolve());
    p.setColor(QPalette::Text, Palette::secondaryInk().resolve());
    p.setColor(QPalette::Highlight, Palette::acknowledgedBlue().resolve());
    p.setColor(QPalette::HighlightedText, Qt::white);
    m_document->setPalette(p);
}

} // namespace qbk
