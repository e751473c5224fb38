/*
 * Checks a screen that keeps asking for a fresh sign-in code, with two kinds of time at work. The
 * view's sleeps run on the fixture's manual clock and end only through advance(), while its
 * requests cross a real loopback connection and need the event loop. A test therefore pairs the
 * store, shows the view, waits for a round to finish and only then moves the clock. An answer
 * other than the built-in one has to be queued on the peer before the request that is to receive
 * it.
 */
#include "model/server_date.h"
#include "server/api_client.h"
#include "server/http_exchange.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "views/panel_controls.h"
#include "views/station_sign_in_qr_view.h"
#include "views/text_label.h"

#include <QJsonDocument>

#include <algorithm>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

// What the loopback service answers one sign-in QR request with.
enum class Answer { code, serverError, tooMany, transport, undecodable, noMarker };

// Builds the answer to queue for each case. The error cases differ in where they fail: in the
// status, in the connection or in the body.
PeerAnswer peerAnswer(Answer answer)
{
    // Taken from the system clock and not from the manual one. Its 270 s differ on purpose from
    // the 50 s the view is given, so the two cannot be confused.
    const QByteArray expires = formatServerDatePlain(QDateTime::currentDateTimeUtc().addSecs(270)).toUtf8();
    switch (answer) {
    case Answer::code: break; // the built-in office answers
    case Answer::serverError: return PeerAnswer::json(500, R"({"error":"internal"})");
    case Answer::tooMany: return PeerAnswer::json(429, R"({"error":"rate_limited"})");
    case Answer::transport: {
        // Status and body are complete and well formed, so the failure can come only from the
        // connection being reset partway.
        PeerAnswer a = PeerAnswer::json(200, R"({"token":"t","qrData":"d","qrPng":"p","expiresAt":"e"})");
        a.resetMidBody = true;
        return a;
    }
    // Three of the four fields are missing, so a successful status still ends as an answer that
    // cannot be read.
    case Answer::undecodable: return PeerAnswer::json(200, R"({"token":"t"})");
    case Answer::noMarker:
        // All four fields are present, so this counts as a success for the schedule even though
        // the view shows no image for it.
        return PeerAnswer::json(
            200,
            R"({"token":"t","qrData":"d","expiresAt":")" + expires
                + R"(","qrPng":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="})");
    }
    return {};
}

constexpr const char *kSignInQr = "devices/me/signin-qr";

} // namespace
// The macro has to stand at global scope, after the unnamed namespace has closed. It makes Answer
// known to the meta-type system, which carries the QList<Answer> column.
Q_DECLARE_METATYPE(Answer)

// The station sign-in screen against a store on the loopback office
// service, in virtual time: the schedule of its code requests, what each
// answer shows, and the loop's end when the screen hides or the store has
// no REST client.
class TestStationSignInQrView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void schedule_data();
    void schedule();
    void countdownRestartsAtRotateAfterOnEverySuccess();
    void hidingDuringTheSleepEndsTheLoopAtOnce();
    void showingAgainRequestsAtOnce();
    void answerAfterHidingChangesNothing();
    void destroyedWhileRequestingTouchesNothing();
    void noClientNoRequest();
    void loopEndsWhenTheClientGoes();
    void titleStartsAtTheSamePlaceWithOrWithoutBack();
    void backControlCallsBack();

private:
    // A paired room computer with its first snapshot.
    void pair();
    // Without `onBack` the view gets an empty function and shows no back control.
    std::unique_ptr<StationSignInQrView> makeView(std::function<void()> onBack = {});
    // Waits until the screen has made `count` requests, holds the answer
    // and sleeps towards its next one.
    bool waitForRound(StationSignInQrView &view, int count);
    // Releases the held answer and waits until the store's REST client has
    // read it and handed it on.
    bool releaseAndWaitForTheAnswer();
    // Counts what the service has received, which can be ahead of what the view has handled.
    int requests() const { return m_f->requestCount("POST", kSignInQr); }

    // Made anew for each test and each data row, so request counts and virtual time start fresh.
    // The views are locals of the tests and are gone before cleanup() resets this.
    std::unique_ptr<StoreFixture> m_f;
};

void TestStationSignInQrView::init()
{
    Appearance::shared().setOverride(ColorScheme::light);
    m_f = std::make_unique<StoreFixture>();
}

void TestStationSignInQrView::cleanup() { m_f.reset(); }

void TestStationSignInQrView::pair()
{
    // The pairing has to be stored before the store is made. Without it the store has no REST
    // client, as noClientNoRequest() shows.
    m_f->storePairing(DeviceRole::room);
    m_f->makeStore();
    // A failed check here leaves only pair(), not the test that called it.
    QVERIFY(m_f->waitForSnapshot());
    QVERIFY(AppStoreTestAccess::apiClient(*m_f->store));
}

std::unique_ptr<StationSignInQrView> TestStationSignInQrView::makeView(std::function<void()> onBack)
{
    StationSignInQrView::Fields fields;
    fields.stationName = QStringLiteral("Op 3");
    fields.officeName = QStringLiteral("Bright Smiles");
    fields.signInHint = QStringLiteral("Scan with the Quillbrook app to sign in.");
    fields.onBack = std::move(onBack);
    // The 50 s steps in the tests come from this value; the 10 s and 30 s delays after failures do
    // not depend on it.
    fields.rotateAfter = 50;
    auto view = std::make_unique<StationSignInQrView>(m_f->store.get(), std::move(fields));
    view->resize(360, 600);
    return view;
}

bool TestStationSignInQrView::waitForRound(StationSignInQrView &view, int count)
{
    // Both conditions are needed. The count rises as soon as the service has the request, but only
    // isWaiting() tells that the answer was handled and the next sleep has begun, which is what
    // advance() then acts on.
    return QTest::qWaitFor([&] { return requests() == count && view.isWaiting(); }, 10000) && requests() == count;
}

bool TestStationSignInQrView::releaseAndWaitForTheAnswer()
{
    // Makes sure there is an answer to release: the request may still be on its way when the test
    // gets here.
    if (!QTest::qWaitFor([&] { return m_f->peer.heldAnswerCount() == 1; }, 10000))
        return false;
    m_f->peer.releaseHeldAnswers();
    // This copy keeps the client alive for the length of the wait.
    const std::shared_ptr<APIClient> client = AppStoreTestAccess::apiClient(*m_f->store);
    const bool read = QTest::qWaitFor(
        [&] {
            const auto calls = client->findChildren<detail::HttpExchange *>();
            // all_of is true for an empty list, so exchanges that are already gone count as
            // finished too.
            return std::all_of(calls.begin(), calls.end(),
                               [](const detail::HttpExchange *call) { return call->isFinished(); });
        },
        10000);
    // Lets whatever follows from the answer run first. Otherwise a check that nothing changed
    // could pass simply by being early.
    m_f->settle();
    return read;
}

// Each row has one gap fewer than it has answers, since a gap lies between two requests, and one
// errorLine entry for each answer.
void TestStationSignInQrView::schedule_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QList<int>>("gaps"); // seconds from each request to the next
    QTest::addColumn<QList<bool>>("errorLine"); // after each answer

    using A = Answer;
    QTest::newRow("success every 50 s") << QList<A>{A::code, A::code, A::code} << QList<int>{50, 50}
                                        << QList<bool>{false, false, false};
    QTest::newRow("500 then 10 s") << QList<A>{A::serverError, A::code} << QList<int>{10} << QList<bool>{true, false};
    QTest::newRow("transport error then 10 s")
        << QList<A>{A::transport, A::code} << QList<int>{10} << QList<bool>{true, false};
    QTest::newRow("undecodable then 10 s")
        << QList<A>{A::undecodable, A::code} << QList<int>{10} << QList<bool>{true, false};
    QTest::newRow("429 then 30 s") << QList<A>{A::tooMany, A::code} << QList<int>{30} << QList<bool>{true, false};
    // The delay depends on the latest answer alone: the requests fall at 0, 50, 60, 90 and 100 s,
    // and the second 500 waits 10 s again instead of a longer time.
    QTest::newRow("code, 500, 429, 500, code")
        << QList<A>{A::code, A::serverError, A::tooMany, A::serverError, A::code} << QList<int>{50, 10, 30, 10}
        << QList<bool>{false, true, true, true, false};
    QTest::newRow("image without marker: spinner, no error, 50 s")
        << QList<A>{A::code, A::noMarker, A::code} << QList<int>{50, 50} << QList<bool>{false, false, false};
}

void TestStationSignInQrView::schedule()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(QList<int>, gaps);
    QFETCH(QList<bool>, errorLine);
    pair();
    auto view = makeView();
    QImage lastImage;
    std::optional<QString> lastExpiry;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        // Queued before show() or the last millisecond triggers the request. For a plain code
        // nothing is queued and the built-in office answers.
        if (answers[i] != Answer::code)
            m_f->peer.queueAnswer("POST", kSignInQr, peerAnswer(answers[i]));
        if (i == 0)
            view->show(); // the first request goes out at once
        else {
            const Millis gap = std::chrono::seconds(gaps[i - 1]);
            // Stops one millisecond short to pin the moment exactly: with a gap of 50 s the view
            // still sleeps at 49.999 s with no new request, and the last step sets it off.
            m_f->clock.advance(gap - 1ms);
            QVERIFY(view->isWaiting());
            QCOMPARE(requests(), int(i));
            m_f->clock.advance(1ms);
        }
        QVERIFY2(waitForRound(*view, int(i + 1)), qPrintable(QStringLiteral("request %1").arg(i + 1)));
        // The stored error and the visible line are checked separately, and the failure cases
        // below rely on this check before they read the error.
        QCOMPARE(view->qrError().has_value(), errorLine[i]);
        QCOMPARE(view->errorLine()->isVisible(), errorLine[i]);
        switch (answers[i]) {
        case Answer::code:
            QVERIFY(!view->qrImage().isNull());
            QCOMPARE(view->card()->image(), view->qrImage());
            QVERIFY(view->expiresAt());
            break;
        case Answer::noMarker:
            QVERIFY(view->qrImage().isNull()); // the spinner
            QVERIFY(view->card()->image().isNull());
            QVERIFY(view->expiresAt()); // a fresh countdown
            break;
        // All four kinds of failure show the same text; they differ only in the delay before the
        // next try.
        default:
            QCOMPARE(*view->qrError(), QStringLiteral("Reconnecting…"));
            QCOMPARE(view->errorLine()->text(), QStringLiteral("Reconnecting…"));
            // The last code and its countdown stay.
            QCOMPARE(view->qrImage(), lastImage);
            QCOMPARE(view->expiresAt(), lastExpiry);
            break;
        }
        // Kept for the next round, where a failure must leave exactly this in place.
        lastImage = view->qrImage();
        lastExpiry = view->expiresAt();
    }
}

void TestStationSignInQrView::countdownRestartsAtRotateAfterOnEverySuccess()
{
    pair();
    auto view = makeView();
    view->show();
    QVERIFY(waitForRound(*view, 1));
    // The service says 270 s; the screen counts 50 s from its own now.
    QCOMPARE(*view->expiresAt(), formatServerDatePlain(m_f->clock.now().addSecs(50)));
    QCOMPARE(view->card()->countdownText(), std::optional<QString>(QStringLiteral("Code refreshes in 0:50")));
    m_f->clock.advance(20s);
    QCOMPARE(view->card()->countdownText(), std::optional<QString>(QStringLiteral("Code refreshes in 0:30")));
    // Completes the 50 s begun with the first answer, so the second request goes out and the
    // countdown starts over.
    m_f->clock.advance(30s);
    QVERIFY(waitForRound(*view, 2));
    QCOMPARE(view->card()->countdownText(), std::optional<QString>(QStringLiteral("Code refreshes in 0:50")));
    // A failure leaves the countdown running down to 0:00, where it stays.
    m_f->peer.queueAnswer("POST", kSignInQr, peerAnswer(Answer::serverError));
    m_f->peer.queueAnswer("POST", kSignInQr, peerAnswer(Answer::serverError));
    m_f->clock.advance(50s);
    QVERIFY(waitForRound(*view, 3));
    // The code from the second answer came at 50 s and ran out at 100 s. The retry falls at 110 s,
    // so the countdown is 10 s past its end and must not go negative.
    m_f->clock.advance(10s);
    QVERIFY(waitForRound(*view, 4));
    QCOMPARE(view->card()->countdownText(), std::optional<QString>(QStringLiteral("Code refreshes in 0:00")));
}

void TestStationSignInQrView::hidingDuringTheSleepEndsTheLoopAtOnce()
{
    pair();
    auto view = makeView();
    view->show();
    QVERIFY(waitForRound(*view, 1));
    const QImage image = view->qrImage();
    const auto expiry = view->expiresAt();
    view->hide();
    // Checked with no wait after hide(): the loop ends within the call itself.
    QVERIFY(!view->isRotating());
    QVERIFY(!view->isWaiting());
    // More than two full rotations, so a sleep left behind would show up as another request.
    m_f->clock.advance(120s);
    m_f->settle();
    QCOMPARE(requests(), 1);
    // Nothing it showed changed.
    QCOMPARE(view->qrImage(), image);
    QCOMPARE(view->expiresAt(), expiry);
    QVERIFY(!view->qrError());
}

void TestStationSignInQrView::showingAgainRequestsAtOnce()
{
    pair();
    auto view = makeView();
    view->show();
    QVERIFY(waitForRound(*view, 1));
    // Leaves 30 s of the first sleep, so a loop that survived hide() would make its request before
    // the new loop's 50 s are over.
    m_f->clock.advance(20s);
    view->hide();
    view->show();
    QVERIFY(view->isRotating());
    QVERIFY(waitForRound(*view, 2)); // no virtual time passed
    // Only one loop: the next request 50 s after the new one, not 30 s.
    m_f->clock.advance(49s);
    QCOMPARE(requests(), 2);
    m_f->clock.advance(1s);
    QVERIFY(waitForRound(*view, 3));
    // Hiding the window that holds it hides the screen too.
    QWidget window;
    // Changing the parent hides the view. Showing the window brings the view back with it, and
    // that makes the fourth request without any step of the clock.
    view->setParent(&window);
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return requests() == 4; }, 10000));
    window.hide();
    QVERIFY(!view->isRotating());
    // `window` is declared after `view`, so it is destroyed first and would delete the view as its
    // child. Taking the view out leaves the unique_ptr as its only owner.
    view->setParent(nullptr);
}

void TestStationSignInQrView::answerAfterHidingChangesNothing()
{
    pair();
    PeerAnswer held = peerAnswer(Answer::serverError);
    // Holding the answer leaves the request open, so the view can be hidden between the two.
    held.hold = true;
    m_f->peer.queueAnswer("POST", kSignInQr, held);
    auto view = makeView();
    view->show();
    // Without this wait, hide() might come before the request had reached the service.
    QVERIFY(QTest::qWaitFor([&] { return requests() == 1; }, 10000));
    view->hide();
    // The answer arrives and is dropped: no error line, no sleep, no retry.
    QVERIFY(releaseAndWaitForTheAnswer());
    QVERIFY(!view->qrError());
    QVERIFY(!view->isWaiting());
    // Longer than the 10 s retry that a 500 brings on a visible screen.
    m_f->clock.advance(60s);
    m_f->settle();
    QCOMPARE(requests(), 1);
}

void TestStationSignInQrView::destroyedWhileRequestingTouchesNothing()
{
    pair();
    PeerAnswer held = PeerAnswer::json(200, R"({"token":"t","qrData":"d","qrPng":"x","expiresAt":"e"})");
    held.hold = true;
    m_f->peer.queueAnswer("POST", kSignInQr, held);
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitFor([&] { return requests() == 1; }, 10000));
    // Destroys the view while its request is still open. The store and its client live on in the
    // fixture and receive the answer.
    view.reset();
    QVERIFY(releaseAndWaitForTheAnswer()); // the answer lands on a view that is gone
    m_f->clock.advance(60s);
    m_f->settle();
    QCOMPARE(requests(), 1);
}

void TestStationSignInQrView::noClientNoRequest()
{
    // Unpaired: the store has no REST client.
    m_f->makeStore();
    QVERIFY(!AppStoreTestAccess::apiClient(*m_f->store));
    auto view = makeView();
    view->show();
    QVERIFY(!view->isRotating());
    // Long enough for a retry or a full rotation, had a loop been started.
    m_f->clock.advance(60s);
    m_f->settle();
    QCOMPARE(requests(), 0);
    QVERIFY(view->qrImage().isNull());
    QVERIFY(!view->expiresAt());
    QVERIFY(!view->qrError());
    QVERIFY(!view->card()->countdownText());
    QVERIFY(!view->errorLine()->isVisible());
}

void TestStationSignInQrView::loopEndsWhenTheClientGoes()
{
    pair();
    auto view = makeView();
    view->show();
    QVERIFY(waitForRound(*view, 1));
    const QImage image = view->qrImage();
    // The pairing is reset (the device was revoked): no client any more.
    m_f->store->resetPairing();
    QVERIFY(!AppStoreTestAccess::apiClient(*m_f->store));
    // Goes to the moment the next request would be due, where the loop must have ended instead of
    // asking without a client.
    m_f->clock.advance(50s);
    QVERIFY(!view->isRotating());
    m_f->settle();
    QCOMPARE(requests(), 1);
    QCOMPARE(view->qrImage(), image); // it keeps what it showed
}

void TestStationSignInQrView::titleStartsAtTheSamePlaceWithOrWithoutBack()
{
    pair();
    // Even an empty lambda makes a non-empty std::function, so this view gets a back control and
    // the next one does not.
    auto with = makeView([] {});
    auto without = makeView();
    for (StationSignInQrView *v : {with.get(), without.get()}) {
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
    }
    QVERIFY(with->hasBackControl());
    QVERIFY(!without->hasBackControl());
    QCOMPARE(with->backControl()->size(), QSize(28, 34));
    // The control keeps its place when there is nothing to go back to; this is what holds both
    // titles on the same line.
    QCOMPARE(without->backControl()->size(), QSize(28, 34));
    QCOMPARE(with->titleLabel()->geometry().left(), without->titleLabel()->geometry().left());
    // The control's width of 28 and the 16 px left of it.
    QCOMPARE(with->titleLabel()->geometry().left(), 16 + 28);
    QCOMPARE(with->title(), QStringLiteral("Sign in to Op 3"));
}

void TestStationSignInQrView::backControlCallsBack()
{
    pair();
    // Declared before the view, so the callback's reference stays valid for as long as the view
    // lives.
    int backs = 0;
    auto view = makeView([&] { ++backs; });
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTest::mouseClick(view->backControl(), Qt::LeftButton, {}, view->backControl()->rect().center());
    QCOMPARE(backs, 1);
}

QTEST_MAIN(TestStationSignInQrView)
#include "tst_station_sign_in_qr_view.moc"
