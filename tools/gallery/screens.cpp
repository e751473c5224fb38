// Whole screens at the panel's size, side by side, one page per screen.
#include "gallery.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "views/palette.h"
#include "views/station_sign_in_qr_view.h"

#include <QHBoxLayout>
#include <QPainter>

namespace qbk::gallery {

namespace {

constexpr QSize kPanel(360, 600);

// The panel's background behind a screen of the panel's size.
class PanelFrame : public QWidget {
public:
    explicit PanelFrame(QWidget *screen)
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(screen);
        setFixedSize(kPanel);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::background().resolve());
        p.setPen(Palette::hairline().resolve());
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QString inSeconds(int seconds) { return formatServerDatePlain(Clock::shared()->now().addSecs(seconds)); }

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
    auto *waiting = signIn(L(QStringLiteral("Flexible workstation")),
                           QStringLiteral("Sign in first. After signing in, choose the current room."), {});
    auto *error = signIn(QStringLiteral("Surgical Suite North & Recovery Bay Seventeen"), roomHint, [] {});
    error->showPreview(sampleCode(), inSeconds(0), L(QStringLiteral("Reconnecting…")));
    return screenRow({{QStringLiteral("Code, no back control"), code},
                      {QStringLiteral("With back control"), back},
                      {QStringLiteral("No code yet (shared workstation)"), waiting},
                      {QStringLiteral("Error line, long station name"), error}});
}

} // namespace

// Screens in a row, each under its caption.
QWidget *screenRow(const QList<QPair<QString, QWidget *>> &screens)
{
    QWidget *page = column();
    QList<QWidget *> cells;
    for (const auto &[caption, screen] : screens) {
        QWidget *cell = column();
        cell->layout()->setContentsMargins(0, 0, 0, 0);
        addSection(cell, caption, new PanelFrame(screen));
        cells.append(cell);
    }
    static_cast<QVBoxLayout *>(page->layout())->addWidget(row(cells, 16));
    return page;
}

int rowWidth(int screens) { return 32 + screens * kPanel.width() + (screens - 1) * 16; }

QList<Page> screenPages()
{
    return {
        {QStringLiteral("station-sign-in"), rowWidth(4), signInPage},
    };
}

} // namespace qbk::gallery
