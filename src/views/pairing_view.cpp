/*
 * Builds and runs the screen on which an unpaired computer shows a setup QR code or takes a typed
 * one. Typed text goes through codeChanged() and formatCode() back into the field; submit() marks
 * the view busy and starts redeem(), a coroutine that waits for the store and then shows the
 * outcome. The setup section is fed by the store's signals through refreshSetup() and showSetup().
 * m_manualMode, m_busy and m_errorMessage hold the view's own state, and refresh() carries them to
 * the widgets, so it has to follow a change to them.
 */
#include "views/pairing_view.h"

#include "model/text_clamp.h"
#include "platform/localization.h"
#include "store/app_store.h"
#include "views/appearance.h"
#include "views/brand.h"
#include "views/legal_links.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qbk {

namespace {

constexpr int kCodeCharacters = 8;
constexpr int kGroup = 4;
constexpr qreal kSpinnerSide = 12;
constexpr qreal kLabelSpacing = 6;

// The rounded card behind the code field, ringed while the field has the
// keyboard focus.
class CodeFieldBox : public QWidget {
public:
    explicit CodeFieldBox(QLineEdit *field) : m_field(field)
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(10, 10, 10, 10);
        l->addWidget(field);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        paint::repaintOnFocusChange(field, this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        paint::fill(p, paint::roundedRect(r, 10), Palette::cardBackground().resolve());
        paint::strokeInside(p, r, 10, Palette::hairline().resolve());
        // The ring's line is 2 wide, so an inset of 1 keeps it inside the widget, and radius 9
        // follows the card's corner of 10.
        if (m_field->hasFocus())
            paint::focusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 9));
    }

private:
    QLineEdit *m_field;
};

// The footnote: a sentence with the two legal links. Tab lands on its first
// link (Shift+Tab on its last) and on to the next, and Return opens the link
// it is on; the link with the focus is drawn in the colours of the
// focus ring, and the view rings the sentence (PairingView::paintEvent()).
class FootnoteLabel : public QLabel {
public:
    FootnoteLabel()
    {
        setTextFormat(Qt::RichText);
        setWordWrap(true);
        // With this off, a click or Return emits linkActivated(), which lets
        // PairingView::openLink() check the address; switched on, QLabel would open it unchecked.
        setOpenExternalLinks(false);
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        // QLabel holds the focused link as its selection, so a selection here means a link already
        // has the focus and must not be stepped past.
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !hasSelectedText())
            QLabel::focusNextPrevChild(reason == Qt::TabFocusReason);
    }
};

// "Pair with a code" and "Show the setup QR instead".
CapsuleTextButton *pillButton(const QString &key)
{
    return new CapsuleTextButton(L(key),
                                 {Typography::font(TextStyle::caption, QFont::Medium), Palette::inkOnYellow(),
                                  Palette::brandYellow(), std::nullopt, QMarginsF(12, 7, 12, 7), 8.0});
}

// A widget centred in a row of its own.
QHBoxLayout *centred(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

TextLabel *wrapping(const QString &text, TextStyle style, const Color &color, QFont::Weight weight = QFont::Normal)
{
    auto *label = new TextLabel(text, Typography::font(style, weight), color);
    label->setWraps(true);
    return label;
}

QVBoxLayout *stack(QWidget *owner, int spacing)
{
    auto *l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(Typography::pixelSize(TextStyle::title3)));
    font.setWeight(QFont::DemiBold);
    return font;
}

// The URL and the text are escaped so that a quote or "<" in them cannot end the attribute or
// start a tag. The one arg() call with three values fills the markers in a single pass; chained
// calls could take a "%20" or "%2F" in the encoded URL for a marker.
QString anchor(const QUrl &url, const QString &text, const QColor &color)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), color.name(), text.toHtmlEscaped());
}

} // namespace

// ---- PairDeviceButton --------------------------------------------------

PairDeviceButton::PairDeviceButton(QWidget *parent)
    : PlainButton(parent), m_spinner(new ProgressSpinner(kSpinnerSide, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner->hide();
    setState(false, false);
}

// Applies a state in full, even an unchanged one. PairingView passes canSubmit as false while
// busy, so the button is disabled and grey as long as the spinner shows.
void PairDeviceButton::setState(bool canSubmit, bool busy)
{
    m_canSubmit = canSubmit;
    m_busy = busy;
    setEnabled(canSubmit);
    m_spinner->setVisible(busy);
    m_spinner->setColor(textColor());
    setAccessibleName(label());
    // The label's width changes without a resize, so the spinner is placed again by hand;
    // resizeEvent() must go on ignoring its argument, which is null here.
    resizeEvent(nullptr);
    update();
}

QString PairDeviceButton::label() const
{
    return m_busy ? L(QStringLiteral("Pairing…")) : L(QStringLiteral("Pair device"));
}

Color PairDeviceButton::fill() const { return m_canSubmit ? Palette::brandYellow() : Palette::mutedInk().opacity(0.4); }

Color PairDeviceButton::textColor() const { return m_canSubmit ? Palette::inkOnYellow() : Color(Qt::white); }

// Room for the spinner is counted in both states. A label of 80.2 by 17 gives 98.2, rounded up to
// 99, plus 10 of padding on each side: 119 by 37.
QSize PairDeviceButton::sizeHint() const
{
    const QSizeF t = paint::textSize(Typography::font(TextStyle::body, QFont::DemiBold), label());
    return {int(std::ceil(t.width() + kSpinnerSide + kLabelSpacing)) + 20, int(std::ceil(t.height())) + 20};
}

// The label, with the spinner before it when busy, centred as one block. At width 328, a label 80
// wide makes a block of 98 while busy, from x = 115; the spinner stands there and paintEvent()
// starts the text 18 further on, at 133.
QRectF PairDeviceButton::contentRect() const
{
    const QSizeF t = paint::textSize(Typography::font(TextStyle::body, QFont::DemiBold), label());
    const qreal w = t.width() + (m_busy ? kSpinnerSide + kLabelSpacing : 0);
    return QRectF((width() - w) / 2, 0, w, height());
}

void PairDeviceButton::resizeEvent(QResizeEvent *)
{
    const QRectF c = contentRect();
    m_spinner->setGeometry(QRectF(c.left(), (height() - kSpinnerSide) / 2, kSpinnerSide, kSpinnerSide).toAlignedRect());
}

void PairDeviceButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressOpacity());
    const QRectF r(rect());
    paint::fill(p, paint::roundedRect(r, 12), fill().resolve());
    QRectF c = contentRect();
    if (m_busy)
        c.setLeft(c.left() + kSpinnerSide + kLabelSpacing);
    paint::textLine(p, c, Typography::font(TextStyle::body, QFont::DemiBold), textColor().resolve(), label());
    paintFocusRing(p, paint::roundedRect(r.adjusted(1, 1, -1, -1), 11));
}

// ---- PairingView: the code ---------------------------------------------

QString PairingView::formatCode(const QString &text)
{
    // Upper case first (one character may become two), then whole
    // characters: a letter and its combining marks are kept or dropped
    // together, judged by the first code point.
    const QString upper = text.toUpper();
    // For "ab 12-cd34x" the blank and the hyphen are skipped, the loop stops at the eighth
    // character and the result is "AB12-CD34". Formatting a result again gives the same text, on
    // which codeChanged() relies to come to rest.
    QString kept;
    int count = 0;
    qsizetype start = 0;
    for (qsizetype end : characterEnds(upper)) {
        const QStringView character = QStringView(upper).mid(start, end - start);
        start = end;
        const char32_t base = character.toUcs4().value(0);
        if (!QChar::isLetterOrNumber(base))
            continue;
        // The hyphen goes in with the fifth character, not after the fourth: deleting the C of
        // "AB12-C" then leaves "AB12", not a hyphen that comes back whenever it is deleted.
        if (count == kGroup)
            kept += QLatin1Char('-');
        kept += character;
        if (++count == kCodeCharacters)
            break;
    }
    return kept;
}

QString PairingView::normalizedCode() const { return formatCode(m_field->text()); }

bool PairingView::canSubmit() const
{
    if (m_busy || !m_manualMode)
        return false;
    // formatCode() stops at eight characters and adds a hyphen from the fifth on, so nine means
    // complete: "AB12-CD3" counts eight. Characters are counted, not UTF-16 units, since one may
    // take several.
    return characterEnds(normalizedCode()).size() == kCodeCharacters + 1;
}

void PairingView::codeChanged(const QString &text)
{
    const QString formatted = formatCode(text);
    if (formatted != text) {
        // The cursor keeps its place among the letters and digits.
        const int cursor = int(formatCode(text.left(m_field->cursorPosition())).size());
        // setText() moves the cursor to the end, which is why its place is worked out first.
        // Typing c after "AB12" gives "AB12c" with the cursor at 5; the formatted text before it
        // is "AB12-C", so the cursor goes to 6.
        m_field->setText(formatted); // comes back here once, unchanged
        m_field->setCursorPosition(cursor);
    }
    refresh();
}

// ---- PairingView: the screen -------------------------------------------

PairingView::PairingView(AppStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    // Header.
    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // The tile and the name read as one: the heading "Quillbrook".
    auto *tile = new BrandTile(28);
    tile->setAccessibleName(QString());
    titleRow->addWidget(tile);
    auto *title = new TextLabel(L(QStringLiteral("Quillbrook")), Typography::font(TextStyle::title3, QFont::DemiBold),
                                Palette::ink());
    title->setAccessibleRole(QAccessible::Heading);
    titleRow->addWidget(title, 1);
    header->addLayout(titleRow);
    m_caption = wrapping(L(QStringLiteral("Pair this computer with your office. Generate a code in the web admin.")),
                         TextStyle::caption, Palette::secondaryInk());
    header->addWidget(m_caption);
    // Why the computer is not reconnecting yet (a locked keyring), in
    // either mode.
    m_keychainNotice = wrapping(QString(), TextStyle::caption, Palette::alertRed());
    m_keychainNotice->setObjectName(QStringLiteral("keychainNotice"));
    header->addWidget(m_keychainNotice);
    layout->addLayout(header);

    // Setup QR section.
    m_setupSection = new QWidget;
    // Both sections are built once and stay; refresh() shows one and hides the other, so the typed
    // code outlives a switch of mode.
    QVBoxLayout *setup = stack(m_setupSection, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *setupTitle = new TextLabel(L(QStringLiteral("Set up this computer")), Typography::font(TextStyle::headline),
                                     Palette::ink());
    setupTitle->setAccessibleRole(QAccessible::Heading);
    texts->addWidget(setupTitle);
    texts->addWidget(wrapping(L(QStringLiteral("Scan with the Quillbrook app. An office admin sets up this "
                                               "workstation, names it, and picks its room. Staff sign in and can "
                                               "switch rooms, unless the admin locks it to one room.")),
                              TextStyle::caption, Palette::secondaryInk()));
    setup->addLayout(texts);
    m_card = new QrCodeCard(180);
    m_card->setAccessibleName(L(QStringLiteral("Setup QR code")));
    setup->addWidget(m_card);
    m_notice = wrapping(QString(), TextStyle::caption, Palette::alertRed());
    setup->addWidget(m_notice);
    m_setupError = wrapping(QString(), TextStyle::caption, Palette::alertRed());
    setup->addWidget(m_setupError);
    m_manualButton = pillButton(QStringLiteral("Pair with a code"));
    m_manualButton->setAction([this] { showManualEntry(); });
    setup->addLayout(centred(m_manualButton));
    layout->addWidget(m_setupSection);

    // Code section.
    m_manualSection = new QWidget;
    QVBoxLayout *manual = stack(m_manualSection, 16);
    manual->addWidget(new TextLabel(L(QStringLiteral("Pairing code")),
                                    Typography::font(TextStyle::caption, QFont::Medium), Palette::secondaryInk()));
    m_field = new QLineEdit;
    m_field->setFrame(false);
    m_field->setFont(codeFont());
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setPlaceholderText(L(QStringLiteral("XXXX-XXXX")));
    m_field->setAccessibleName(L(QStringLiteral("Pairing code")));
    connect(m_field, &QLineEdit::textChanged, this, &PairingView::codeChanged);
    // Return sends a complete code, as the button would (submit() checks).
    connect(m_field, &QLineEdit::returnPressed, this, &PairingView::submit);
    manual->addWidget(new CodeFieldBox(m_field));
    m_error = wrapping(QString(), TextStyle::caption, Palette::alertRed());
    // Announced each time a code is refused.
    m_error->setAccessibleRole(QAccessible::AlertMessage);
    manual->addWidget(m_error);
    m_pairButton = new PairDeviceButton;
    m_pairButton->setAction([this] { submit(); });
    manual->addWidget(m_pairButton);
    m_setupButton = pillButton(QStringLiteral("Show the setup QR instead"));
    m_setupButton->setAction([this] { setManualMode(false); });
    manual->addLayout(centred(m_setupButton));
    layout->addWidget(m_manualSection);

    // Footnote.
    m_footnote = new FootnoteLabel;
    m_footnote->setFont(Typography::font(TextStyle::caption));
    connect(m_footnote, &QLabel::linkActivated, this, &PairingView::openLink);
    // The ring lies outside the label's own rectangle, so the view has to draw it and be repainted
    // for it.
    paint::repaintOnFocusChange(m_footnote, this);
    layout->addWidget(m_footnote);
    layout->addStretch(1);

    connect(&Appearance::shared(), &Appearance::schemeChanged, this, &PairingView::applyAppearance);
    applyAppearance();
    if (m_store) {
        for (auto signal : {&AppStore::setupQrImageChanged, &AppStore::setupQrExpiresAtChanged,
                            &AppStore::setupQrNoticeChanged, &AppStore::setupQrErrorChanged})
            connect(m_store, signal, this, &PairingView::refreshSetup);
        connect(m_store, &AppStore::keychainNoticeChanged, this, &PairingView::refreshKeychainNotice);
    }
    // The signals report later changes; what the store already holds is read here, after
    // connecting.
    refreshKeychainNotice();
    refreshSetup();
    refresh();
}

QString PairingView::footnoteHtml()
{
    // Every text is escaped; the only links are the two legal pages.
    const QString sentence = L(QStringLiteral("By pairing, you agree to the %@ and %@.")).toHtmlEscaped();
    const QColor link = Palette::ink().resolve();
    // The sentence is escaped before the anchors go in; escaping the result would show their tags
    // as text. The colours are fixed in the markup, so applyAppearance() has to build it again for
    // a new scheme.
    const QString html
        = Localization::format(sentence,
                               {anchor(LegalLinks::terms(), L(QStringLiteral("Terms of Service")), link),
                                anchor(LegalLinks::privacy(), L(QStringLiteral("Privacy Policy")), link)});
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(Palette::secondaryInk().resolve().name(), html);
}

void PairingView::applyAppearance()
{
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, Palette::ink().resolve());
    palette.setColor(QPalette::PlaceholderText, Palette::mutedInk().resolve());
    // Lets the card painted by CodeFieldBox show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    m_field->setPalette(palette);
    QPalette footnote = m_footnote->palette();
    // The focused link is drawn as a selection, so these two set its colours.
    footnote.setColor(QPalette::Highlight, Palette::acknowledgedText().resolve());
    footnote.setColor(QPalette::HighlightedText, Palette::background().resolve());
    m_footnote->setPalette(footnote);
    m_footnote->setText(footnoteHtml());
    m_pairButton->setState(canSubmit(), m_busy);
}

void PairingView::paintEvent(QPaintEvent *)
{
    // The footnote's focus ring, just outside its text.
    if (!m_footnote->hasFocus())
        return;
    QPainter p(this);
    // The ring runs 4 units out at the sides and 3 above and below; the halo adds 2, which the 16
    // unit margins have room for.
    paint::focusRing(p, paint::roundedRect(QRectF(m_footnote->geometry()).adjusted(-4, -3, 4, 3), 5));
}

void PairingView::openLink(const QString &link)
{
    const QUrl url(link);
    // An empty std::function would throw when called, so with no opener set nothing happens.
    if (LegalLinks::isLegalLink(url) && m_openUrl)
        m_openUrl(url);
}

void PairingView::setManualMode(bool manual)
{
    // A pairing under way is not stopped: m_busy stays set until redeem() ends, so coming back to
    // the code before that finds the button still busy.
    m_manualMode = manual;
    m_errorMessage.reset();
    // Comes before setFocus(): a widget in a hidden section cannot take the focus.
    refresh();
    // The keyboard goes to the section that now shows: the code field, or
    // back to "Pair with a code".
    if (isVisible())
        (manual ? static_cast<QWidget *>(m_field) : m_manualButton)->setFocus(Qt::OtherFocusReason);
}

void PairingView::refreshKeychainNotice()
{
    const std::optional<QString> notice = m_store ? m_store->keychainNotice() : std::nullopt;
    m_keychainNotice->setText(notice.value_or(QString()));
    m_keychainNotice->setVisible(notice.has_value());
}

void PairingView::submit()
{
    // Return in the field gets here even with the button disabled; the check also stops a second
    // request while one runs.
    if (!canSubmit())
        return;
    // Set before redeem(), which runs at once up to its first wait and may even finish there,
    // clearing m_busy; set afterwards, it could stay on.
    m_busy = true;
    m_errorMessage.reset();
    refresh();
    redeem(normalizedCode());
}

// `code` is taken by value because the coroutine can outlive the temporary that submit() passes.
QCoro::Task<> PairingView::redeem(QString code)
{
    QPointer<PairingView> self(this);
    QPointer<AppStore> store = m_store;
    PairingResult result;
    if (store) {
        QCoro::Task<PairingResult> call = store->pair(code, store->pairingServerURL());
        result = co_await std::move(call);
    } else {
        result.message = L(QStringLiteral("The request was cancelled."));
    }
    // The view can be destroyed during the wait, and then no member may be touched. The QPointer
    // copies live in the coroutine, not in the view.
    if (!self)
        co_return;
    m_busy = false;
    // Paired: the root view replaces this screen. Otherwise the reason
    // shows under the field, which keeps the code.
    if (!result.ok())
        m_errorMessage = result.message;
    refresh();
}

void PairingView::refreshSetup()
{
    if (!m_store) {
        showSetup(QImage(), std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    showSetup(m_store->setupQrImage(), m_store->setupQrExpiresAt(), m_store->setupQrNotice(), m_store->setupQrError());
}

// Replaces the whole setup state, so a missing value clears and hides the line that an earlier one
// filled.
void PairingView::showSetup(const QImage &image, const std::optional<QString> &expiresAt,
                            const std::optional<QString> &notice, const std::optional<QString> &error)
{
    m_card->setImage(image);
    m_card->setExpiresAt(expiresAt);
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
    m_setupError->setText(error.value_or(QString()));
    m_setupError->setVisible(error.has_value());
}

// Leaves the mode alone. Choose it before this call, since setManualMode() clears the error; the
// busy state and the error appear in the code section.
void PairingView::showPreview(const Preview &preview)
{
    showSetup(preview.setupImage, preview.setupExpiresAt, preview.setupNotice, preview.setupError);
    m_busy = preview.busy;
    m_errorMessage = preview.errorMessage;
    refresh();
}

// Writes nothing to the field, so codeChanged() can call it without setting itself off again.
// While busy, canSubmit() is false and the button gets (false, true).
void PairingView::refresh()
{
    m_caption->setVisible(m_manualMode);
    m_setupSection->setVisible(!m_manualMode);
    m_manualSection->setVisible(m_manualMode);
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
    m_pairButton->setState(canSubmit(), m_busy);
}

} // namespace qbk
