/*
 * Drives the member computer's panel from end to end: a fixture connects a store to a local office
 * service, the view is built on that store, and the tests read the view's parts back. Data reaches
 * the view in two ways, through the snapshot given at the start and through events broadcast
 * later, which need the event loop to arrive. Each slot builds its own fixture and starts it
 * before creating the view, so no store state passes from one slot to the next.
 */
#include "role_view_fixture.h"
#include "support/test_main.h"

#include "views/compose_view.h"
#include "views/palette.h"
#include "views/provider_mode_view.h"
#include "views/queue_sections.h"
#include "views/small_controls.h"
#include "views/symbol_view.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QLayout>
#include <QtMath>

using namespace qbk;
using namespace qbk::test;

namespace {
// The memberId decides whose panel is shown. The device's own name differs from the name expected
// on the card, so a card that used the device's name would fail.
QJsonObject memberDevice(const QString &memberId)
{
    return QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Dr Reyes"}, {"memberId", memberId}};
}
} // namespace

// The member computer's panel on a store against the loopback office
// service: the member's card and off-shift note, the queue, the error line
// and the composer.
class TestProviderModeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void offShiftNote_data();
    void offShiftNote();
    void unknownMember();
    void queueFollowsTheStore();
    void errorLineAndComposer();
};

// Colours are compared below with resolve() and no scheme given, so one fixed appearance keeps the
// results the same on every system.
void TestProviderModeView::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

void TestProviderModeView::offShiftNote_data()
{
    QTest::addColumn<QJsonValue>("onShift");
    QTest::addColumn<bool>("note");
    QTest::newRow("on shift") << QJsonValue(true) << false;
    QTest::newRow("off shift") << QJsonValue(false) << true;
    // Undefined marks the row in which the test sets no onShift value at all.
    QTest::newRow("absent counts as on shift") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestProviderModeView::offShiftNote()
{
    QFETCH(QJsonValue, onShift);
    QFETCH(bool, note);
    RoleViewFixture r;
    QJsonObject snapshot = OfficePeer::defaultSnapshot();
    QJsonArray members = snapshot.value("members").toArray();
    QJsonObject ada = members[0].toObject();
    // For the undefined row the member's entry stays as the default snapshot has it.
    if (!onShift.isUndefined())
        ada.insert("onShift", onShift);
    // The JSON values are copies, so the change has to be written back at both levels, the member
    // into the array and then the array into the snapshot.
    members[0] = ada;
    snapshot.insert("members", members);
    QVERIFY(r.start(DeviceRole::member, memberDevice(QStringLiteral("member-1")), {}, snapshot));
    ProviderModeView view(r.store);
    view.show();
    QCOMPARE(view.cardName(), QStringLiteral("Dr. Ada Reyes"));
    QCOMPARE(view.departmentLine(), QStringLiteral("Dentist")); // the label of a dental office
    // Checks the view's state and then the widget itself; isVisible() can be true only because the
    // view has been shown.
    QCOMPARE(view.offShiftNoteShown(), note);
    QCOMPARE(view.offShiftNote()->isVisible(), note);
    QCOMPARE(view.avatar()->name(), QStringLiteral("Dr. Ada Reyes"));
    QVERIFY(view.avatar()->hasColorDot());
}

void TestProviderModeView::unknownMember()
{
    RoleViewFixture r;
    // A device that points to a member the office does not list: the card falls back to a general
    // name, without department, note or colour dot.
    QVERIFY(r.start(DeviceRole::member, memberDevice(QStringLiteral("member-9"))));
    ProviderModeView view(r.store);
    view.show();
    QCOMPARE(view.cardName(), QStringLiteral("Provider"));
    QCOMPARE(view.departmentLine(), QString());
    QVERIFY(!view.offShiftNoteShown());
    QCOMPARE(view.avatar()->name(), QStringLiteral("Provider"));
    QVERIFY(!view.avatar()->hasColorDot());
}

void TestProviderModeView::queueFollowsTheStore()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::member, memberDevice(QStringLiteral("member-1"))));
    ProviderModeView view(r.store);
    view.show();
    // Kept to the end of the slot, to prove that updates change this section in place and do not
    // build a new one.
    PersonalQueueSection *queue = view.queueSection();
    QVERIFY(queue->isEmptyShown());
    // The member computer's own empty queue: the green check circle in the
    // title-3 size over a muted caption, 14 points above and below.
    EmptyQueueLabel *empty = queue->emptyLabel();
    QCOMPARE(empty->symbol(), QStringLiteral("checkmark.circle"));
    QCOMPARE(empty->title(), QStringLiteral("No one is waiting for you."));
    QCOMPARE(empty->subtitle(), std::nullopt);
    auto *symbol = empty->findChild<SymbolView *>();
    QCOMPARE(symbol->color().resolve(), Palette::doneGreen().resolve());
    QCOMPARE(symbol->width(), qCeil(Symbols::sideForFontSize(Typography::pixelSize(TextStyle::title3))));
    auto *title = empty->findChild<TextLabel *>();
    QCOMPARE(title->font(), Typography::font(TextStyle::caption));
    QCOMPARE(title->color().resolve(), Palette::mutedInk().resolve());
    QCOMPARE(empty->layout()->contentsMargins(), QMargins(0, 14, 0, 14));
    QCOMPARE(empty->layout()->spacing(), 4);
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}}));
    // The broadcast travels over a connection, so the row appears only after the event loop has
    // run; a plain comparison here would be too early.
    QTRY_COMPARE(queue->rows().size(), 1);
    QVERIFY(!queue->isEmptyShown());
    // Not for this member: not listed.
    r.f.broadcast("signal.created", signalJson("s-2", "waiting", {{"providerId", "member-2"}}));
    // Waits for the store to hold both signals before looking at the rows. Without this the next
    // check would also pass when the second signal simply had not arrived yet.
    QTRY_COMPARE(r.store->signalList().size(), 2);
    QCOMPARE(queue->rows().size(), 1);
    QCOMPARE(view.queueSection(), queue); // the same section throughout
}

void TestProviderModeView::errorLineAndComposer()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::member, memberDevice(QStringLiteral("member-1"))));
    ProviderModeView view(r.store);
    view.show();
    r.store->setLastError(QStringLiteral("Could not reach the office <b>service</b>."));
    QVERIFY(view.errorLine()->isVisible());
    // The text must come back with its tags unchanged, as a message is plain text and not markup.
    QCOMPARE(view.errorLine()->text(), QStringLiteral("Could not reach the office <b>service</b>."));
    PlainButton *send = view.sendRequestButton();
    QTest::mouseClick(send, Qt::LeftButton, {}, send->rect().center());
    // Opening the composer also clears the last error, so an old message does not stay in the
    // store.
    QVERIFY(!r.store->lastError());
    QVERIFY(view.showCompose());
    QVERIFY(view.composeView());
    // Closing and reopening the panel shows the column again.
    view.hide();
    // Showing the view again resets it: the composer is gone, not merely covered, so composeView()
    // returns null and the queue is back.
    view.show();
    QVERIFY(!view.showCompose());
    QVERIFY(!view.composeView());
    QVERIFY(view.queueSection());
}

QTEST_MAIN(TestProviderModeView)
#include "tst_provider_mode_view.moc"
