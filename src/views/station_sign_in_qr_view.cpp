/*
 * Lays out the station's sign-in screen and runs the coroutine that keeps its QR code fresh.
 * Showing the widget starts a numbered loop, which requests a code, displays it or an error,
 * sleeps and repeats. The number in m_loop is the shared stop signal: a loop goes on only while
 * its own number is still there, and it checks this after each suspension. Stopping therefore
 * means clearing the number and dropping the sleep, with no need to cancel a request already under
 * way.
 */
#include "views/station_sign_in_qr_view.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "store/app_store.h"
#include "store/setup_qr.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/small_controls.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace qbk {

namespace {

using namespace std::chrono_literals;

constexpr Millis kRetryAfterFailure = 10s;
constexpr Millis kRetryAfterTooManyRequests = 30s;
constexpr double kDefaultRotateAfter = 50;
constexpr qreal kQrSide = 180;
// The back control's place: the title starts here with or without it.
constexpr QSize kBackControlSize(28, 34);

Millis rotateInterval(double seconds)
{
    // Fractions of a second survive down to the millisecond: 2.5 gives 2500 ms.
    return Millis(qint64(seconds * 1000.0)); // truncated, as the countdown's whole seconds
}

QWidget *makeBackControl(const std::function<void()> &onBack)
{
    if (!onBack) {
        // An empty widget of the button's size stands in, so the title row needs no second layout.
        auto *place = new QWidget;
        place->setFixedSize(kBackControlSize);
        return place;
    }
    auto *button = new DesktopBackButton(onBack);
    button->setAccessibleName(L(QStringLiteral("Back")));
    return button;
}

} // namespace

StationSignInQrView::StationSignInQrView(AppStore *store, Fields fields, QWidget *parent)
    : QWidget(parent), m_store(store), m_fields(std::move(fields))
{
    // NaN and infinities have no defined conversion to an integer, which rotateInterval() would
    // later attempt, so they are replaced here together with negative values.
    if (!std::isfinite(m_fields.rotateAfter) || m_fields.rotateAfter < 0)
        m_fields.rotateAfter = kDefaultRotateAfter;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    m_back = makeBackControl(m_fields.onBack);
    titleRow->addWidget(m_back, 0, Qt::AlignVCenter);
    m_title = new TextLabel(title(), Typography::font(TextStyle::headline), Palette::ink());
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    layout->addLayout(titleRow);

    m_office = new TextLabel(m_fields.officeName, Typography::font(TextStyle::caption), Palette::secondaryInk());
    m_office->setContentsMargins(0, 0, 0, 0);
    auto *officeRow = new QHBoxLayout;
    // Indented by the back control's width, the office name starts under the title: 16 of outer
    // margin plus 28 gives x = 44.
    officeRow->setContentsMargins(kBackControlSize.width(), 0, 0, 0);
    officeRow->addWidget(m_office);
    layout->addLayout(officeRow);

    layout->addSpacing(24);
    m_card = new QrCodeCard(kQrSide);
    m_card->setCaption(m_fields.signInHint);
    layout->addWidget(m_card);

    m_error = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::alertRed());
    m_error->setWraps(true);
    m_error->hide();
    layout->addWidget(m_error);

    layout->addSpacing(16);
    layout->addStretch(1);
    layout->addWidget(new QuitButton(true));
}

StationSignInQrView::~StationSignInQrView()
{
    // m_sleep's destruction drops a sleeping loop; a loop waiting for the
    // network finds the view gone when it resumes.
    m_loop = 0;
}

QString StationSignInQrView::title() const { return L(QStringLiteral("Sign in to %@"), {m_fields.stationName}); }

void StationSignInQrView::setStationName(const QString &name)
{
    m_fields.stationName = name;
    m_title->setText(title());
}

void StationSignInQrView::setOfficeName(const QString &name)
{
    m_fields.officeName = name;
    m_office->setText(name);
}

void StationSignInQrView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startRotation();
}

void StationSignInQrView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopRotation();
}

void StationSignInQrView::startRotation()
{
    // Ends a loop that is already running, so calling this twice does not leave two loops asking
    // for codes.
    stopRotation();
    // Incrementing first makes the first number 1 and keeps 0 free for "no loop". The number must
    // be in place before the call below, since a QCoro task runs at once up to its first
    // suspension and tests it straight away.
    m_loop = ++m_loopCounter;
    rotateLoop(m_loop);
}

void StationSignInQrView::stopRotation()
{
    // Clearing the number handles a loop that waits for an answer; dropping the sleep handles one
    // that waits between rounds.
    m_loop = 0;
    m_sleep.drop();
}

void StationSignInQrView::showCode(const QImage &image)
{
    m_qrImage = image;
    // The countdown uses the same interval as the loop's sleep, so it runs out about when the next
    // request starts.
    m_expiresAt = formatServerDatePlain(Clock::shared()->now().addMSecs(rotateInterval(m_fields.rotateAfter).count()));
    m_card->setImage(m_qrImage);
    m_card->setExpiresAt(m_expiresAt);
    setQrError(std::nullopt);
}

void StationSignInQrView::showPreview(const QImage &image, const std::optional<QString> &expiresAt,
                                      const std::optional<QString> &error)
{
    // m_loop is left alone here, so a preview neither stops nor starts the rotation.
    m_qrImage = image;
    m_expiresAt = expiresAt;
    m_card->setImage(m_qrImage);
    m_card->setExpiresAt(m_expiresAt);
    setQrError(error);
}

void StationSignInQrView::setQrError(const std::optional<QString> &error)
{
    m_qrError = error;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

QCoro::Task<> StationSignInQrView::rotateLoop(quint64 loop)
{
    // The coroutine can outlive the view while a request is pending. The guarded pointer is tested
    // before m_loop is read, because m_loop is a member of the view.
    QPointer<StationSignInQrView> self(this);
    auto current = [&] { return self && m_loop == loop; };
    // Values that live across a suspension, at function scope.
    std::optional<ApiResult<QrTokenResponse>> answer;
    Millis delay{0};
    // Only gives the variable a value; it is assigned again with the real delay before being
    // awaited.
    OwnedSleep::Awaiter pause = m_sleep.sleep(Clock::shared(), delay);
    while (current()) {
        // Each round asks the store's session of the moment: a new
        // session's client is picked up.
        if (!m_store) {
            // Leaving without clearing the number would make isRotating() report a loop that has
            // ended.
            m_loop = 0;
            co_return;
        }
        {
            QCoro::Task<std::optional<ApiResult<QrTokenResponse>>> call = m_store->requestStationSignInQr();
            answer = co_await std::move(call);
        }
        // Hidden, restarted or destroyed meanwhile: this answer is not ours.
        if (!current())
            co_return;
        // The outer optional tells whether there was a session to ask with; the result inside it
        // tells whether the request succeeded.
        if (!answer) {
            m_loop = 0; // no session: only showing the screen again starts anew
            co_return;
        }
        if (*answer) {
            // The service's expiry is not used: the countdown always starts
            // at rotateAfter.
            showCode(decodeSetupQrImage((*answer)->qrPng));
            delay = rotateInterval(m_fields.rotateAfter);
        } else {
            const APIError &error = answer->error();
            // The code is compared only for a badStatus error; other kinds of failure take the
            // shorter delay.
            const bool tooMany = error.is(APIError::Kind::badStatus) && error.code() == 429;
            delay = tooMany ? kRetryAfterTooManyRequests : kRetryAfterFailure;
            // The last code and its countdown stay up meanwhile.
            setQrError(L(QStringLiteral("Reconnecting…")));
        }
        // Frees the response, image bytes included, before the sleep instead of holding it until
        // the next round.
        answer.reset();
        pause = m_sleep.sleep(Clock::shared(), delay);
        co_await pause;
    }
}

} // namespace qbk
