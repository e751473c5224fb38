// The notification records, their rules, and the notification service over a
// notification centre in memory.
#include "support/record_lists.h"
#include "support/test_main.h"

#include "model/member.h"
#include "model/signal.h"
#include "platform/testing/memory_notification_center.h"
#include "store/notification_service.h"

#include <QSignalSpy>
#include <QUuid>

#include <qcoro/qcorotask.h>

using namespace qbk;
using qbk::test::identifiersOf;

namespace {

// With a member the user info is built by signalNotificationUserInfo(); without one it holds the
// signal id alone. The identifier is made from the signal id, so two requests for the same signal
// share one identifier.
NotificationRequest signalRequest(const QString &signalId, const std::optional<QString> &memberId)
{
    NotificationRequest r;
    r.identifier = signalNotificationIdentifier(signalId);
    r.content.title = QStringLiteral("Room 1");
    r.content.categoryIdentifier = QString::fromLatin1(kSignalNotificationCategory);
    if (memberId)
        r.content.userInfo = signalNotificationUserInfo(signalId, *memberId);
    else
        r.content.userInfo = {{QStringLiteral("signalId"), signalId}};
    return r;
}

// Addressed to m1 and acknowledged by nobody. actionApplies() overwrites the status and sets
// acknowledgedBy per row, so what is set here is only the starting point.
Signal waitingSignal(const QString &id)
{
    Signal s;
    s.id = id;
    s.roomId = QStringLiteral("r1");
    s.typeId = QStringLiteral("t1");
    s.status = QStringLiteral("waiting");
    s.createdAt = QStringLiteral("2026-01-01T10:00:00Z");
    s.providerId = QStringLiteral("m1");
    return s;
}

// Only the id varies: m1 and m2 share name and department, so a different outcome between them can
// come from the id alone.
Member provider(const QString &id)
{
    Member m;
    m.id = id;
    m.name = QStringLiteral("Dr. Ada");
    m.department = QStringLiteral("provider");
    return m;
}

} // namespace

// Lets a QVariant, and so a test data column, carry the list that staleFilter_data() hands to
// staleFilter(). The macro has to stand outside any namespace, which is why the type is written
// with its full name.
Q_DECLARE_METATYPE(QList<qbk::DesktopSignalNotificationIdentity>)

class TestNotificationService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alertSound_data();
    void alertSound();
    void joinDot_data();
    void joinDot();
    void actionFromResponse_data();
    void actionFromResponse();
    void actionApplies_data();
    void actionApplies();
    void staleFilter_data();
    void staleFilter();
    void identityReadsMemberIdOnlyWhenText();

    void categoryHasTheTwoButtonsInOrder();
    void reconcileRemovesStalePendingAndDelivered();
    void overlappingReconciliationsOnlyNewestActs();
    void laterReconciliationsLookOnlyAtWhatChanged();
    void signalPostIsFollowedByReconciliation();
    void roomNoticesArePostedWithoutReconciliation();
    void onTheWayTitle_data();
    void onTheWayTitle();
    void clearedBody_data();
    void clearedBody();
    void buttonPressReachesHandler();
    void plainClickCompletesAtOnce();
    void pressWithoutHandlerStillCompletes();
    void soundPathsOnlyForBundledNames();
};

// An invalid QVariant stands for a field that is not set. "absent" has no settings object at all,
// "empty" has one with neither field set, and both must give enabled alerts with the chime.
void TestNotificationService::alertSound_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QVariant>("enabled");
    QTest::addColumn<QVariant>("sound");
    QTest::addColumn<bool>("expectEnabled");
    QTest::addColumn<QString>("expectSound"); // empty: silent

    QTest::newRow("absent") << false << QVariant() << QVariant() << true << "chime";
    QTest::newRow("empty") << true << QVariant() << QVariant() << true << "chime";
    QTest::newRow("default") << true << QVariant(true) << QVariant("default") << true << "chime";
    QTest::newRow("bell") << true << QVariant(true) << QVariant("bell") << true << "bell";
    QTest::newRow("blip") << true << QVariant() << QVariant("blip") << true << "blip";
    QTest::newRow("pulse") << true << QVariant() << QVariant("pulse") << true << "pulse";
    // Names are matched exactly: "Bell" is not "bell" and falls back to the chime, as do the empty
    // text and the path-like name below.
    QTest::newRow("case matters") << true << QVariant() << QVariant("Bell") << true << "chime";
    QTest::newRow("empty text") << true << QVariant() << QVariant("") << true << "chime";
    QTest::newRow("path-like") << true << QVariant() << QVariant("../../etc/x") << true << "chime";
    // Of these rows only "none" leaves the result without a sound. It is a choice of silence, not
    // an unknown name, so it must not fall back to the chime.
    QTest::newRow("none") << true << QVariant() << QVariant("none") << true << QString();
    // Switching alerts off does not touch the sound: the bell is still reported next to enabled ==
    // false.
    QTest::newRow("disabled") << true << QVariant(false) << QVariant("bell") << false << "bell";
}

void TestNotificationService::alertSound()
{
    QFETCH(bool, present);
    QFETCH(QVariant, enabled);
    QFETCH(QVariant, sound);
    QFETCH(bool, expectEnabled);
    QFETCH(QString, expectSound);
    std::optional<DesktopAlerts> alerts;
    // isValid() tells a missing field from an empty one. QVariant("") is valid, so the "empty
    // text" row really stores an empty sound, while "empty" leaves the field as DesktopAlerts{}
    // made it.
    if (present) {
        alerts = DesktopAlerts{};
        if (enabled.isValid())
            alerts->enabled = enabled.toBool();
        if (sound.isValid())
            alerts->sound = sound.toString();
    }
    const AlertSettings settings = normalizedAlertSound(alerts);
    QCOMPARE(settings.enabled, expectEnabled);
    // An empty expectation means that the optional must hold nothing. In the other branch
    // value_or() turns a missing sound into an empty text, so the comparison fails with a message
    // instead of reading an empty optional.
    if (expectSound.isEmpty())
        QVERIFY(!settings.sound.has_value());
    else
        QCOMPARE(settings.sound.value_or(QString()), expectSound);
}

// A missing part and an empty part count the same: neither is joined and no dot is left over. The
// fallback "Ready" appears only when both parts are gone.
void TestNotificationService::joinDot_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QString>("expected");
    const QString dot = QStringLiteral(" \u00B7 ");
    QTest::newRow("both") << QVariant("Ann") << QVariant("bring gloves") << "Ann" + dot + "bring gloves";
    QTest::newRow("first only") << QVariant("Ann") << QVariant() << "Ann";
    QTest::newRow("second only") << QVariant() << QVariant("note") << "note";
    QTest::newRow("first empty") << QVariant("") << QVariant("note") << "note";
    QTest::newRow("none") << QVariant() << QVariant() << "Ready";
    QTest::newRow("both empty") << QVariant("") << QVariant("") << "Ready";
}

void TestNotificationService::joinDot()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QString, expected);
    // An invalid QVariant becomes nullopt and QVariant("") becomes an optional holding an empty
    // text, so both kinds of nothing reach joinDot().
    auto opt = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
    // The qualification is needed: inside this member function a bare joinDot would find the test
    // slot of the same name and not the function under test.
    QCOMPARE(qbk::joinDot(opt(first), opt(second), QStringLiteral("Ready")), expected);
}

// An action comes out only when the category, the button, the signal id and the member id are all
// good. Each failing row spoils exactly one of these and keeps the rest valid, so it shows which
// check refused it.
void TestNotificationService::actionFromResponse_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<QString>("expected"); // empty: no action

    const QVariantMap info = signalNotificationUserInfo(QStringLiteral("s1"), QStringLiteral("m1"));
    QTest::newRow("on my way") << "READY_SIGNAL"
                               << "ONMYWAY" << info << "acknowledge";
    QTest::newRow("done") << "READY_SIGNAL"
                          << "DONE" << info << "done";
    // "default" is the click on the notification itself and not on a button. It gives no action,
    // which plainClickCompletesAtOnce() builds on.
    QTest::newRow("plain click") << "READY_SIGNAL"
                                 << "default" << info << QString();
    QTest::newRow("other category") << "OTHER"
                                    << "ONMYWAY" << info << QString();
    QTest::newRow("no category") << ""
                                 << "ONMYWAY" << info << QString();
    QTest::newRow("lower-case button") << "READY_SIGNAL"
                                       << "onmyway" << info << QString();
    QTest::newRow("empty signal id") << "READY_SIGNAL"
                                     << "ONMYWAY" << signalNotificationUserInfo(QString(), QStringLiteral("m1"))
                                     << QString();
    QTest::newRow("no member id") << "READY_SIGNAL"
                                  << "DONE" << QVariantMap{{"signalId", "s1"}} << QString();
    // QVariant would turn the number 7 into the text "7" if asked for a string. The row therefore
    // fails unless the type of the member id is checked before it is read.
    QTest::newRow("member id not a text") << "READY_SIGNAL"
                                          << "DONE" << QVariantMap{{"signalId", "s1"}, {"memberId", 7}} << QString();
}

void TestNotificationService::actionFromResponse()
{
    QFETCH(QString, category);
    QFETCH(QString, button);
    QFETCH(QVariantMap, userInfo);
    QFETCH(QString, expected);
    const auto action = DesktopSignalNotificationAction::create(category, button, userInfo);
    // Rows without an action end here. Below, QVERIFY returns from the function when the action is
    // missing, so the dereferences after it are reached only with a value.
    if (expected.isEmpty()) {
        QVERIFY(!action);
        return;
    }
    QVERIFY(action);
    QCOMPARE(action->signalId, QStringLiteral("s1"));
    QCOMPARE(action->memberId, QStringLiteral("m1"));
    QCOMPARE(action->action, expected);
}

// The rows cross the action with the state of the signal and with the acting member. The action
// itself is always one of m1 for s1; the memberId column is who is acting now.
void TestNotificationService::actionApplies_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("acknowledgedBy");
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<bool>("expected");

    QTest::newRow("acknowledge waiting") << "acknowledge"
                                         << "waiting"
                                         << ""
                                         << "m1" << true;
    // Acknowledging needs a waiting signal, so a second "On my way" does nothing, even from the
    // member who acknowledged it.
    QTest::newRow("acknowledge acknowledged") << "acknowledge"
                                              << "acknowledged"
                                              << "m1"
                                              << "m1" << false;
    QTest::newRow("done waiting") << "done"
                                  << "waiting"
                                  << ""
                                  << "m1" << true;
    QTest::newRow("done acknowledged") << "done"
                                       << "acknowledged"
                                       << "m1"
                                       << "m1" << true;
    // Done is allowed on an acknowledged signal only for the one who acknowledged it: here m2 took
    // it, so the press of m1 no longer counts. The row above is the same case with m1 as the
    // taker.
    QTest::newRow("done taken by another") << "done"
                                           << "acknowledged"
                                           << "m2"
                                           << "m1" << false;
    QTest::newRow("unknown action") << "cancel"
                                    << "waiting"
                                    << ""
                                    << "m1" << false;
    // The notification was for m1, but m2 is acting now. The signal is still waiting, so only the
    // mismatch of members can refuse this.
    QTest::newRow("other member") << "acknowledge"
                                  << "waiting"
                                  << ""
                                  << "m2" << false;
}

void TestNotificationService::actionApplies()
{
    QFETCH(QString, action);
    QFETCH(QString, status);
    QFETCH(QString, acknowledgedBy);
    QFETCH(QString, memberId);
    QFETCH(bool, expected);
    Signal s = waitingSignal(QStringLiteral("s1"));
    s.status = status;
    // An empty column means nobody acknowledged the signal. The field then keeps its default
    // instead of being given an empty member id.
    if (!acknowledgedBy.isEmpty())
        s.acknowledgedBy = acknowledgedBy;
    // Aggregate initialisation: the values go to signalId, memberId and action in the order in
    // which the struct declares them.
    const DesktopSignalNotificationAction a{QStringLiteral("s1"), QStringLiteral("m1"), action};
    QCOMPARE(a.applies(s, provider(memberId)), expected);
}

// An identity is stale when it carries the signal prefix and either its signal is not active or
// its member is not the acting one. The expected column lists the identifiers to remove, not the
// ones to keep.
void TestNotificationService::staleFilter_data()
{
    using Ids = QList<DesktopSignalNotificationIdentity>;
    QTest::addColumn<Ids>("identities");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QVariant>("memberId");
    QTest::addColumn<QStringList>("expected");

    const QString p = QString::fromLatin1(kSignalNotificationPrefix);
    QTest::newRow("active and current") << Ids{{p + "s1", QStringLiteral("m1")}} << QStringList{"s1"} << QVariant("m1")
                                        << QStringList{};
    // Both belong to the acting member m1, but only s2 is active, so s1 alone is returned.
    QTest::newRow("signal gone") << Ids{{p + "s1", QStringLiteral("m1")}, {p + "s2", QStringLiteral("m1")}}
                                 << QStringList{"s2"} << QVariant("m1") << QStringList{p + "s1"};
    QTest::newRow("other member") << Ids{{p + "s1", QStringLiteral("m2")}} << QStringList{"s1"} << QVariant("m1")
                                  << QStringList{p + "s1"};
    QTest::newRow("no acting member") << Ids{{p + "s1", QStringLiteral("m1")}} << QStringList{"s1"} << QVariant()
                                      << QStringList{p + "s1"};
    // No member on either side counts as a match, so this one stays. The next row has an acting
    // member m1 against a notification without one, and that is a mismatch.
    QTest::newRow("both without member") << Ids{{p + "s1", std::nullopt}} << QStringList{"s1"} << QVariant()
                                         << QStringList{};
    QTest::newRow("notification without member")
        << Ids{{p + "s1", std::nullopt}} << QStringList{"s1"} << QVariant("m1") << QStringList{p + "s1"};
    // The identifier without the prefix is left out although nothing is active and its member does
    // not match, while s9 next to it is returned. The prefix is thus checked before the other two
    // conditions matter.
    QTest::newRow("room notices are never stale") << Ids{{"8E0C-UUID", std::nullopt}, {p + "s9", QStringLiteral("m1")}}
                                                  << QStringList{} << QVariant("m1") << QStringList{p + "s9"};
}

void TestNotificationService::staleFilter()
{
    using Ids = QList<DesktopSignalNotificationIdentity>;
    QFETCH(Ids, identities);
    QFETCH(QStringList, active);
    QFETCH(QVariant, memberId);
    QFETCH(QStringList, expected);
    // An invalid QVariant means that nobody is acting, which is not the same as a member with an
    // empty id.
    const std::optional<QString> member
        = memberId.isValid() ? std::optional<QString>(memberId.toString()) : std::nullopt;
    QCOMPARE(staleSignalNotificationIdentifiers(identities, QSet<QString>(active.begin(), active.end()), member),
             expected);
}

// The number 3 could be converted to "3", so an empty result shows that the type is checked. A
// missing key must give the same empty result and not an empty text.
void TestNotificationService::identityReadsMemberIdOnlyWhenText()
{
    QCOMPARE(signalNotificationIdentity("x", {{"memberId", "m1"}}).memberId, std::optional<QString>("m1"));
    QVERIFY(!signalNotificationIdentity("x", {{"memberId", 3}}).memberId);
    QVERIFY(!signalNotificationIdentity("x", {}).memberId);
}

void TestNotificationService::categoryHasTheTwoButtonsInOrder()
{
    // The service owns the centre through the unique_ptr. The raw pointer stays usable only as
    // long as the service lives, here to the end of the function; the tests below are built the
    // same way.
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    const QList<NotificationCategory> expected{
        {QStringLiteral("READY_SIGNAL"),
         {{QStringLiteral("ONMYWAY"), QStringLiteral("On my way")}, {QStringLiteral("DONE"), QStringLiteral("Done")}}}};
    // Already true without any call on the service: its constructor registers the category. The
    // list comparison also fixes the order of the buttons.
    QCOMPARE(center->categories(), expected);
    // Emptied first, so that the second comparison can only succeed through registerCategories()
    // and not through what the constructor left behind.
    center->setCategories({});
    service.registerCategories();
    QCOMPARE(center->categories(), expected);
}

void TestNotificationService::reconcileRemovesStalePendingAndDelivered()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    // The requests go straight to the centre and not through post(), which would queue
    // reconciliations of its own and upset the count checked at the end.
    QCoro::waitFor(center->add(signalRequest("s1", QStringLiteral("m1"))));
    QCoro::waitFor(center->add(signalRequest("s2", QStringLiteral("m1"))));
    // From here on added requests stay pending: s1 and s2 are delivered, s3 and s4 wait. Each list
    // then has one signal to keep and one to remove.
    center->setDeliverImmediately(false);
    QCoro::waitFor(center->add(signalRequest("s3", QStringLiteral("m1"))));
    QCoro::waitFor(center->add(signalRequest("s4", QStringLiteral("m1"))));

    service.setLatestActiveSignalIds({QStringLiteral("s2"), QStringLiteral("s4")});
    service.setLatestActiveMemberId(QStringLiteral("m1"));
    service.reconcile();
    // Of the delivered s1 and s2 only s2 is active, of the pending s3 and s4 only s4, so one goes
    // from each list.
    QCOMPARE(identifiersOf(center->delivered()), QStringList{signalNotificationIdentifier("s2")});
    QCOMPARE(identifiersOf(QCoro::waitFor(center->pendingRequests())), QStringList{signalNotificationIdentifier("s4")});

    // Another acting member: all of the former member's notifications go.
    service.setLatestActiveMemberId(QStringLiteral("m2"));
    service.reconcile();
    QVERIFY(center->delivered().isEmpty());
    QVERIFY(QCoro::waitFor(center->pendingRequests()).isEmpty());
    // The generation counts the two reconcile() calls. Changing the active ids or the member does
    // not raise it.
    QCOMPARE(service.reconciliationGeneration(), 2);
}

void TestNotificationService::overlappingReconciliationsOnlyNewestActs()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    service.setLatestActiveMemberId(QStringLiteral("m1"));
    // The list answers are kept back until they are released, so two reconciliations can be under
    // way at the same time.
    center->setHoldListAnswers(true);

    // The first reconciliation still believes s1 is not active ...
    service.reconcile();
    // ... then s1 arrives, is posted, and a second reconciliation starts.
    service.setLatestActiveSignalIds({QStringLiteral("s1")});
    QCoro::waitFor(center->add(signalRequest("s1", QStringLiteral("m1"))));
    service.reconcile();
    // Each reconciliation asks for two lists, the pending and the delivered one, so two of them
    // leave four answers waiting.
    QCOMPARE(center->heldAnswers(), 4);

    QSignalSpy reconciled(&service, &NotificationService::reconciled);
    center->releaseListAnswers();
    // One signal per released answer, also for the outdated reconciliation. They are counted
    // without running the event loop, so they must have been emitted before releaseListAnswers()
    // returned.
    QCOMPARE(reconciled.size(), 4);
    for (const auto &args : reconciled)
        QVERIFY(args.at(1).toStringList().isEmpty());
    // s1 survives because the first reconciliation, started when s1 was not active, no longer acts
    // once a newer one has begun.
    QCOMPARE(identifiersOf(center->delivered()), QStringList{signalNotificationIdentifier("s1")});
}

void TestNotificationService::laterReconciliationsLookOnlyAtWhatChanged()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    service.setLatestActiveSignalIds({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")});
    service.setLatestActiveMemberId(QStringLiteral("m1"));
    for (const char *id : {"s1", "s2", "s3"})
        service.post(signalRequest(id, QStringLiteral("m1")));
    // The reconciliations after the posts: the first takes the centre's
    // lists in ...
    QTRY_COMPARE(service.reconciliationGeneration(), 3);
    // All three are active and belong to m1, so their own reconciliations removed nothing.
    QCOMPARE(center->delivered().size(), 3);
    // ... later ones ask the centre nothing: its answers would be held.
    center->setHoldListAnswers(true);
    QSignalSpy reconciled(&service, &NotificationService::reconciled);

    // The store tells which ids left: only their notifications go.
    service.updateLatestActiveSignalIds({{QStringLiteral("s2"), false}});
    service.reconcile();
    // One signal and no wait: with the lists already taken in, the whole reconciliation runs
    // inside reconcile(). Compare the two signals per run when the centre has to be asked.
    QCOMPARE(reconciled.size(), 1);
    QCOMPARE(reconciled.constLast().at(1).toStringList(), QStringList{signalNotificationIdentifier("s2")});
    QCOMPARE(identifiersOf(center->delivered()),
             (QStringList{signalNotificationIdentifier("s1"), signalNotificationIdentifier("s3")}));

    // A notification posted for a signal that is not active goes after its
    // post; the others stay.
    service.post(signalRequest("s4", QStringLiteral("m1")));
    // Three from the first posts, one from the direct call above and one queued by this post make
    // five.
    QTRY_COMPARE(service.reconciliationGeneration(), 5);
    QCOMPARE(reconciled.size(), 2);
    QCOMPARE(reconciled.constLast().at(1).toStringList(), QStringList{signalNotificationIdentifier("s4")});
    QCOMPARE(center->delivered().size(), 2);

    // An id that came, and one that came and left again: nothing goes.
    service.updateLatestActiveSignalIds(
        {{QStringLiteral("s5"), true}, {QStringLiteral("s6"), true}, {QStringLiteral("s6"), false}});
    // The changes are applied in order, so s6 is added and then taken out again. s2 left earlier,
    // and s4 was posted but never made active.
    QCOMPARE(service.latestActiveSignalIds(),
             (QSet<QString>{QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("s5")}));
    service.reconcile();
    QVERIFY(reconciled.constLast().at(1).toStringList().isEmpty());

    // Without word of which ids left, or for another member, all that is
    // kept is looked at.
    service.setLatestActiveSignalIds({QStringLiteral("s3")});
    service.reconcile();
    // s1 and s3 were left. The new set holds s3 alone and does not say that s1 went, so the
    // service has to find this out by comparing all that it keeps.
    QCOMPARE(reconciled.constLast().at(1).toStringList(), QStringList{signalNotificationIdentifier("s1")});
    service.setLatestActiveMemberId(QStringLiteral("m2"));
    service.reconcile();
    // s3 is still active, but its notification belongs to m1. The change of member alone is enough
    // to remove it.
    QCOMPARE(reconciled.constLast().at(1).toStringList(), QStringList{signalNotificationIdentifier("s3")});
    QVERIFY(center->delivered().isEmpty());
    // Answers were held since the first three posts, and none is waiting: no later reconciliation
    // asked the centre for its lists.
    QCOMPARE(center->heldAnswers(), 0);
}

void TestNotificationService::signalPostIsFollowedByReconciliation()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    QCoro::waitFor(center->add(signalRequest("old", QStringLiteral("m1"))));
    service.setLatestActiveSignalIds({QStringLiteral("s1")});
    service.setLatestActiveMemberId(QStringLiteral("m1"));
    service.post(signalRequest("s1", QStringLiteral("m1")));
    QCOMPARE(service.reconciliationGeneration(), 0); // queued, not run inside post()
    QTRY_COMPARE(service.reconciliationGeneration(), 1);
    // The reconciliation queued by post() covers every signal notification and not just the new
    // one: "old" is not active and goes too.
    QCOMPARE(identifiersOf(center->delivered()), QStringList{signalNotificationIdentifier("s1")});
}

void TestNotificationService::roomNoticesArePostedWithoutReconciliation()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    service.notifyOnTheWay(QStringLiteral("Dr. Ada"), QStringLiteral("Ready"));
    service.notifySignalCleared(QStringLiteral("Room 2"), QStringLiteral("ble"));
    // Gives a queued reconciliation its chance to run. Without this the count of 0 below would
    // prove nothing, since post() queues its reconciliation too.
    QCoreApplication::processEvents();
    QCOMPARE(service.reconciliationGeneration(), 0);
    const auto delivered = center->delivered();
    QCOMPARE(delivered.size(), 2);
    QVERIFY(delivered[0].identifier != delivered[1].identifier);
    for (const auto &r : delivered) {
        // fromString() gives a null id for text that is not a UUID. Such an identifier lacks the
        // signal prefix, so staleSignalNotificationIdentifiers() passes these notices over.
        QVERIFY(!QUuid::fromString(r.identifier).isNull());
        QVERIFY(r.content.categoryIdentifier.isEmpty());
        QVERIFY(r.content.threadIdentifier.isEmpty());
        QVERIFY(r.content.userInfo.isEmpty());
        QCOMPARE(r.content.sound, NotificationContent::Sound::Default);
    }
    QCOMPARE(delivered[0].content.title, QStringLiteral("Dr. Ada is on the way"));
    QCOMPARE(delivered[0].content.body, QStringLiteral("Ready"));
    QCOMPARE(delivered[1].content.title, QStringLiteral("Room 2: all set"));
}

void TestNotificationService::onTheWayTitle_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("named") << QVariant("Dr. Ada") << "Dr. Ada is on the way";
    QTest::newRow("nobody known") << QVariant() << "The doctor is on the way";
}

void TestNotificationService::onTheWayTitle()
{
    QFETCH(QVariant, name);
    QFETCH(QString, title);
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    service.notifyOnTheWay(name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt,
                           QStringLiteral("Ready"));
    QCOMPARE(center->delivered().size(), 1);
    QCOMPARE(center->delivered().constFirst().content.title, title);
}

// Only "ble" and "timeout" have a text of their own. Any other reason, such as a member id, and no
// reason at all share the last one.
void TestNotificationService::clearedBody_data()
{
    QTest::addColumn<QVariant>("reason");
    QTest::addColumn<QString>("body");
    QTest::newRow("ble") << QVariant("ble") << "Cleared automatically: the provider arrived.";
    QTest::newRow("timeout") << QVariant("timeout") << "The signal expired.";
    QTest::newRow("member") << QVariant("m1") << "The signal was marked done.";
    QTest::newRow("none") << QVariant() << "The signal was marked done.";
}

void TestNotificationService::clearedBody()
{
    QFETCH(QVariant, reason);
    QFETCH(QString, body);
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    service.notifySignalCleared(QStringLiteral("This room"),
                                reason.isValid() ? std::optional<QString>(reason.toString()) : std::nullopt);
    QCOMPARE(center->delivered().size(), 1);
    QCOMPARE(center->delivered().constFirst().content.title, QStringLiteral("This room: all set"));
    QCOMPARE(center->delivered().constFirst().content.body, body);
}

void TestNotificationService::buttonPressReachesHandler()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    QList<DesktopSignalNotificationAction> received;
    // The action is taken by value, so the coroutine keeps its own copy. The captured reference
    // lives in the lambda and not in the coroutine frame, so the handler and `received` have to
    // outlast the run.
    service.setActionHandler([&received](DesktopSignalNotificationAction action) -> QCoro::Task<void> {
        received.append(action);
        co_return;
    });
    QCoro::waitFor(center->add(signalRequest("s1", QStringLiteral("m1"))));
    QVERIFY(center->respond(signalNotificationIdentifier("s1"), QStringLiteral("ONMYWAY")));
    QVERIFY(received.isEmpty()); // handed over from the main loop, not inside the signal
    // Runs the event loop until the queued handler has been called; the check before it shows that
    // respond() itself did not call it.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(
        received.constFirst(),
        (DesktopSignalNotificationAction{QStringLiteral("s1"), QStringLiteral("m1"), QStringLiteral("acknowledge")}));
}

void TestNotificationService::plainClickCompletesAtOnce()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    int handled = 0;
    service.setActionHandler([&handled](DesktopSignalNotificationAction) -> QCoro::Task<void> {
        ++handled;
        co_return;
    });
    bool completed = false;
    // handle() is called directly, so the completion can be watched. "default" yields no action,
    // nothing has to wait for a handler, and the completion runs before handle() returns.
    service.handle({signalRequest("s1", QStringLiteral("m1")), QStringLiteral("default")},
                   [&completed] { completed = true; });
    QVERIFY(completed);
    // Handlers are called from the main loop, so the events are processed before checking that
    // none was called.
    QCoreApplication::processEvents();
    QCOMPARE(handled, 0);
}

void TestNotificationService::pressWithoutHandlerStillCompletes()
{
    auto *center = new MemoryNotificationCenter;
    NotificationService service{std::unique_ptr<NotificationCenter>(center)};
    bool completed = false;
    // DONE does yield an action, so this press takes the queued path although no handler is set.
    // The completion must still be called, only later, from the event loop.
    service.handle({signalRequest("s1", QStringLiteral("m1")), QStringLiteral("DONE")},
                   [&completed] { completed = true; });
    QVERIFY(!completed);
    QTRY_VERIFY(completed);
}

void TestNotificationService::soundPathsOnlyForBundledNames()
{
    for (const QString &name : alertSoundNames()) {
        const QString path = NotificationService::soundFilePath(name);
        QVERIFY2(!path.isEmpty(), qPrintable(name));
        QVERIFY(path.endsWith(QStringLiteral("/sounds/") + name + QStringLiteral(".wav")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A WAVE file starts with "RIFF", then four bytes of size, then "WAVE" at offset 8, so
        // twelve bytes are enough to check both marks.
        const QByteArray head = file.read(12);
        QCOMPARE(head.left(4), QByteArray("RIFF"));
        QCOMPARE(head.mid(8, 4), QByteArray("WAVE"));
    }
    // "default" is a setting that normalizedAlertSound() turns into the chime, not the name of a
    // file. A name with a path in it is refused as well, even though it ends in a bundled one.
    QVERIFY(NotificationService::soundFilePath(QStringLiteral("default")).isEmpty());
    QVERIFY(NotificationService::soundFilePath(QStringLiteral("../chime")).isEmpty());
    QVERIFY(NotificationService::soundFilePath(QString()).isEmpty());
}

// Runs with a QCoreApplication: the queued calls and the QTRY_ macros get their event loop, and no
// display is needed. The .moc include below is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
