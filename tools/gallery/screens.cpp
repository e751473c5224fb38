// Whole screens at the panel's size, side by side, one page per screen.
#include "gallery.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "views/pairing_view.h"
#include "views/palette.h"
#include "views/station_sign_in_qr_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace qbk::gallery {

namespace {

// The interface background behind a screen of a fixed size, in a hairline
// border.
class PanelFrame : public QWidget {
public:
    // The layout takes the screen as a child, so the frame owns it from here on. The fixed size is
    // set on the frame alone; with no margins the layout stretches the screen to fill it, whatever
    // size the screen had before.
    PanelFrame(QWidget *screen, QSize size)
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(screen);
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Child widgets paint over their parent, so this background and the border show only where
        // the screen leaves its own area unpainted.
        p.fillRect(rect(), Palette::background().resolve());
        p.setPen(Palette::hairline().resolve());
        // A one-pixel line is centred on its path, so the half-pixel inset puts it wholly inside
        // the frame. At a width of 360 the path runs from 0.5 to 359.5 and fills pixel columns 0
        // and 359; without the inset the line would straddle the edge.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The offset counts from the shared clock at the moment of the call, so 0 gives the present moment
// and 50 a time still ahead.
QString inSeconds(int seconds) { return formatServerDatePlain(Clock::shared()->now().addSecs(seconds)); }

// An empty `onBack` stands for a screen without a way back, so callers that want the control pass
// a callback even if it does nothing. The view has no parent until PanelFrame takes it.
StationSignInQrView *signIn(const QString &station, const QString &hint, std::function<void()> onBack)
{
    StationSignInQrView::Fields fields;
    fields.stationName = station;
    fields.officeName = QStringLiteral("Bright Smiles Dental");
    fields.signInHint = hint;
    fields.onBack = std::move(onBack);
    return new StationSignInQrView(nullptr, std::move(fields));
}

QWidget *signInPage()
{
    const QString roomHint = QStringLiteral("Scan with the Quillbrook app to sign in.");
    auto *code = signIn(QStringLiteral("Op 3"), roomHint, {});
    code->showPreview(sampleCode(), inSeconds(50), std::nullopt);
    auto *back = signIn(QStringLiteral("Op 3"), roomHint, [] {});
    back->showPreview(sampleCode(), inSeconds(37), std::nullopt);
    // This view gets no showPreview call, so it stays as its constructor leaves it, without a
    // code.
    auto *waiting = signIn(L(QStringLiteral("Flexible workstation")),
                           QStringLiteral("Sign in first. After signing in, choose the current room."), {});
    auto *error = signIn(QStringLiteral("Surgical Suite North & Recovery Bay Seventeen"), roomHint, [] {});
    // The expiry is the current moment, and the error line comes with a code still set.
    error->showPreview(sampleCode(), inSeconds(0), L(QStringLiteral("Reconnecting…")));
    return screenRow({{QStringLiteral("Code, no back control"), code},
                      {QStringLiteral("With back control"), back},
                      {QStringLiteral("No code yet (shared workstation)"), waiting},
                      {QStringLiteral("Error line, long station name"), error}});
}

PairingView *pairing(bool manual, const QString &code, const PairingView::Preview &preview)
{
    auto *view = new PairingView(nullptr);
    view->setManualMode(manual);
    view->codeField()->setText(code);
    view->showPreview(preview);
    return view;
}

QWidget *pairingPage()
{
    PairingView::Preview setup;
    setup.setupImage = sampleCode();
    setup.setupExpiresAt = inSeconds(212);
    // The image and expiry keep their defaults here, which gives the screen without a code beside
    // its notice and error.
    PairingView::Preview noticed;
    noticed.setupNotice = L(QStringLiteral("This computer is no longer linked. Scan the code to set it up again."));
    noticed.setupError = L(QStringLiteral("Reconnecting…"));
    PairingView::Preview busy;
    busy.busy = true;
    PairingView::Preview failed;
    // The tags are part of the text: a label that reads rich text would print "now" in bold, while
    // one on plain text shows the tags themselves.
    failed.errorMessage = QStringLiteral("That code has expired or was already used. Generate a new one <b>now</b>.");
    // The number of entries must agree with the 6 passed to rowWidth in screenPages.
    return screenRow({{QStringLiteral("Setup QR"), pairing(false, {}, setup)},
                      {QStringLiteral("Setup QR, notice and error, no code yet"), pairing(false, {}, noticed)},
                      {QStringLiteral("Code entry, incomplete"), pairing(true, QStringLiteral("abc7"), {})},
                      {QStringLiteral("Code entry, complete"), pairing(true, QStringLiteral("abcd1234"), {})},
                      {QStringLiteral("Redeeming"), pairing(true, QStringLiteral("abcd1234"), busy)},
                      {QStringLiteral("Failed"), pairing(true, QStringLiteral("WXYZ0000"), failed)}});
}

} // namespace

// Screens in a row, each under its caption.
QWidget *screenRow(const QList<QPair<QString, QWidget *>> &screens, QSize size)
{
    QList<ScreenCell> cells;
    for (const auto &[caption, screen] : screens)
        cells.append({caption, screen, size});
    return screenCells(cells);
}

QWidget *screenCells(const QList<ScreenCell> &screens)
{
    QWidget *page = column();
    auto *line = new QWidget;
    auto *l = new QHBoxLayout(line);
    // These zero margins and the gap of 16 are what rowWidth and the width function of the shell
    // pages reckon with; change them together.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    for (const ScreenCell &screen : screens) {
        QWidget *cell = column();
        // A cell comes from column() with margins of its own. They are cleared so that they do not
        // add to the width worked out for the page.
        cell->layout()->setContentsMargins(0, 0, 0, 0);
        addSection(cell, screen.caption, new PanelFrame(screen.screen, screen.size));
        // The cast relies on column() installing a QVBoxLayout. The stretch keeps caption and
        // frame together at the top of the cell.
        static_cast<QVBoxLayout *>(cell->layout())->addStretch(1);
        l->addWidget(cell, 0, Qt::AlignTop);
    }
    l->addStretch();
    static_cast<QVBoxLayout *>(page->layout())->addWidget(line);
    return page;
}

// Four screens 360 wide need 32 + 1440 + 3 gaps of 16, which is 1520.
int rowWidth(int screens, QSize size) { return 32 + screens * size.width() + (screens - 1) * 16; }

QList<Page> screenPages()
{
    // The page builders are handed over as functions, not called here, so listing the pages
    // creates no widgets.
    return {
        {QStringLiteral("station-sign-in"), rowWidth(4), signInPage},
        {QStringLiteral("pairing"), rowWidth(6), pairingPage},
    };
}

} // namespace qbk::gallery
