// The freedesktop notification centre against a fake notification service on
// a private session bus.
#include "support/record_lists.h"
#include "support/test_main.h"

#include "platform/freedesktop_notifications.h"
#include "platform/notification_table.h"
#include "platform/testing/manual_clock.h"
#include "store/notification_service.h"
#include "support/fake_notification_server.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <qcoro/qcorotask.h>

using namespace qbk;
using qbk::test::FakeNotificationServer;

namespace {

// Keys and labels alternate in one flat list, the form in which the D-Bus Notify call takes its
// actions, so two buttons make four strings. The order has to match the category registered in
// makeCenter() and centerWithTable().
const QStringList kButtons{QStringLiteral("ONMYWAY"), QStringLiteral("On my way"), QStringLiteral("DONE"),
                           QStringLiteral("Done")};

// The identifier is the prefix plus the signal id, so "s1" gives "quillbrook.signal.s1", which the
// tests spell out in full. Equal arguments give equal requests; the restart tests rely on that
// when they compare a restored request with a newly built one.
NotificationRequest signalRequest(const QString &signalId, const QString &body = QStringLiteral("Ann"))
{
    NotificationRequest r;
    r.identifier = QStringLiteral("quillbrook.signal.") + signalId;
    r.content.title = QStringLiteral("Room 1 \u00B7 Ready");
    r.content.body = body;
    r.content.categoryIdentifier = QStringLiteral("READY_SIGNAL");
    r.content.threadIdentifier = QStringLiteral("room-1");
    r.content.userInfo = {{QStringLiteral("signalId"), signalId}, {QStringLiteral("memberId"), QStringLiteral("m1")}};
    r.content.sound = NotificationContent::Sound::File;
    r.content.soundFile = QStringLiteral("/opt/quillbrook/sounds/bell.wav");
    return r;
}

// The identifiers in alphabetical order: the service keeps no order of its own.
QStringList sortedIdentifiersOf(const QList<NotificationRequest> &requests)
{
    QStringList out = qbk::test::identifiersOf(requests);
    out.sort();
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no test sees
// the notifications or recorded calls of another. The restart tests keep m_server and replace
// m_center, which stands for a new run of the application against a service that kept running.
class TestNotificationFreedesktop : public QObject {
    Q_OBJECT

private:
    // The spans between table writes pass in virtual time.
    ManualClock m_clock;
    // Members are destroyed in reverse order of declaration: the centre goes before the service,
    // and the clock outlives both.
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<FreedesktopNotificationCenter> m_center;

    // A centre with the button category, once it knows the service's owner.
    void makeCenter()
    {
        // No table path is passed here. Tests of the stored table replace this centre through
        // centerWithTable().
        m_center = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus());
        m_center->setCategories({{QStringLiteral("READY_SIGNAL"),
                                  {{QStringLiteral("ONMYWAY"), QStringLiteral("On my way")},
                                   {QStringLiteral("DONE"), QStringLiteral("Done")}}}});
        // The owner's name arrives over the bus through the event loop, so a test that posts
        // straight away has to wait for it here. With no running service the wait is skipped,
        // because it could end only in a timeout; missingServiceIsQuiet() depends on that.
        if (m_server && m_server->isRunning())
            QTRY_COMPARE(m_center->currentOwner(), m_server->uniqueName());
    }

    // An earlier run with its table in `folder`: posts the signals'
    // notifications, then ends. Gives the table's path and the bus numbers.
    QString earlierRun(const QTemporaryDir &folder, const QStringList &signalIds, QList<quint32> *busIds = nullptr);

    // Runs the event loop until the service has answered. The result is the bus number, or 0 when
    // add() reports failure, so callers check for a nonzero value before they use it.
    quint32 post(const NotificationRequest &request)
    {
        const bool taken = QCoro::waitFor(m_center->add(request));
        if (!taken)
            return 0;
        return m_center->busIdForIdentifier(request.identifier);
    }

private Q_SLOTS:
    void init()
    {
        // The manual clock is in place before the centre is created, and cleanup() takes it away
        // only after the centre is gone, so the centre lives entirely in virtual time.
        Clock::setShared(&m_clock);
        m_server = std::make_unique<FakeNotificationServer>();
        QVERIFY(m_server->start());
        makeCenter();
    }
    void cleanup()
    {
        // The centre is released while its service still exists, the same order as for the members
        // themselves.
        m_center.reset();
        m_server.reset();
        Clock::setShared(nullptr);
    }

    void notifyCarriesButtonsHintsAndSound();
    void soundVariants();
    void sameIdentifierReplacesInPlace();
    void listsPendingAndDelivered();
    void removalClosesTheNotification();
    void removalWhileInFlightClosesOnAnswer();
    void closedByTheServiceIsPruned();
    void buttonPressFromOwnerIsReported();
    void signalsFromAnotherPeerAreIgnored();
    void signalsForIdsNotPostedHereAreIgnored();
    void bodyIsEscapedWhenServiceRendersMarkup_data();
    void bodyIsEscapedWhenServiceRendersMarkup();
    void refusedNotifyIsNotDelivered();
    void ownerChangeForgetsOldNotifications();
    void missingServiceIsQuiet();
    void tableOutlivesARestart();
    void tableOfAnotherServiceIsDropped();
    void tableFollowsAReplacementInPlace();
    void serviceReconcilesAndActsAfterARestart();
    void tableFileMustBePrivate_data();
    void tableFileMustBePrivate();
    void tableIsWrittenAtMostOncePerInterval();
};

void TestNotificationFreedesktop::notifyCarriesButtonsHintsAndSound()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    QVERIFY(id != 0);
    QCOMPARE(m_server->notifyCalls().size(), 1);
    const auto call = m_server->notifyCalls().constFirst();
    QCOMPARE(call.id, id);
    QCOMPARE(call.appName, QStringLiteral("Quillbrook"));
    // The application's icon and desktop entry, as installed.
    QCOMPARE(call.appIcon, QStringLiteral("com.quillbrook.desktop"));
    QCOMPARE(call.hints.value("desktop-entry").toString(), QStringLiteral("com.quillbrook.desktop"));
    // Zero asks the service for a new notification; a repeated identifier would carry the earlier
    // number here, as sameIdentifierReplacesInPlace() shows.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, QStringLiteral("Room 1 \u00B7 Ready"));
    QCOMPARE(call.body, QStringLiteral("Ann"));
    QCOMPARE(call.actions, kButtons);
    // With -1 the sender leaves the time of expiry to the service.
    QCOMPARE(call.expireTimeout, -1);
    QCOMPARE(call.hints.value("x-quillbrook-identifier").toString(), QStringLiteral("quillbrook.signal.s1"));
    // The hint is the category identifier behind an "x-quillbrook." prefix: READY_SIGNAL goes out
    // as "x-quillbrook.READY_SIGNAL".
    QCOMPARE(call.hints.value("category").toString(), QStringLiteral("x-quillbrook.READY_SIGNAL"));
    QCOMPARE(call.hints.value("x-quillbrook-thread").toString(), QStringLiteral("room-1"));
    QCOMPARE(call.hints.value("sound-file").toString(), QStringLiteral("/opt/quillbrook/sounds/bell.wav"));
    // The user info travels as a map nested inside the hints, so it has to be unpacked before its
    // values can be compared.
    const QVariantMap info = call.hints.value("x-quillbrook-user-info").toMap();
    QCOMPARE(info.value("signalId").toString(), QStringLiteral("s1"));
    QCOMPARE(info.value("memberId").toString(), QStringLiteral("m1"));
}

void TestNotificationFreedesktop::soundVariants()
{
    NotificationRequest silent = signalRequest(QStringLiteral("s1"));
    // Only the kind of sound changes; the file path from signalRequest() stays set. The missing
    // sound-file hint below therefore shows that the kind decides, not the presence of a path.
    silent.content.sound = NotificationContent::Sound::None;
    NotificationRequest plain;
    plain.identifier = QStringLiteral("0F6A5B2E-notice");
    plain.content.title = QStringLiteral("Dr. Ada is on the way");
    plain.content.sound = NotificationContent::Sound::Default;
    QVERIFY(post(silent) != 0);
    QVERIFY(post(plain) != 0);
    const auto calls = m_server->notifyCalls();
    QCOMPARE(calls.size(), 2);
    // None has to ask for silence explicitly, while Default sends neither hint and leaves the
    // sound to the service.
    QCOMPARE(calls[0].hints.value("suppress-sound").toBool(), true);
    QVERIFY(!calls[0].hints.contains("sound-file"));
    QVERIFY(!calls[1].hints.contains("sound-file"));
    QVERIFY(!calls[1].hints.contains("suppress-sound"));
    QVERIFY(calls[1].actions.isEmpty()); // no category, no buttons
    QVERIFY(!calls[1].hints.contains("category"));
    QVERIFY(!calls[1].hints.contains("x-quillbrook-user-info"));
}

void TestNotificationFreedesktop::sameIdentifierReplacesInPlace()
{
    const quint32 first = post(signalRequest(QStringLiteral("s1"), QStringLiteral("one")));
    // The centre looks up the number it holds for the identifier and sends it as replacesId. The
    // service thus records two Notify calls but shows one notification, and the delivered list
    // holds the newer body.
    const quint32 second = post(signalRequest(QStringLiteral("s1"), QStringLiteral("two")));
    QCOMPARE(second, first);
    const auto calls = m_server->notifyCalls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].replacesId, first);
    QCOMPARE(m_server->shown().size(), 1);
    QCOMPARE(m_server->shown().value(first).body, QStringLiteral("two"));
    const auto delivered = QCoro::waitFor(m_center->deliveredNotifications());
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(delivered.constFirst().content.body, QStringLiteral("two"));
}

void TestNotificationFreedesktop::listsPendingAndDelivered()
{
    // The task is kept and not awaited yet, so the request can be observed between add() and the
    // service's answer.
    auto task = m_center->add(signalRequest(QStringLiteral("s1")));
    // Sent, not yet answered: pending.
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->pendingRequests())),
             QStringList{QStringLiteral("quillbrook.signal.s1")});
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    // Awaiting the task lets the answer in, which moves the request from the pending list to the
    // delivered one. It is not in both at any point checked here.
    QVERIFY(QCoro::waitFor(task));
    QVERIFY(QCoro::waitFor(m_center->pendingRequests()).isEmpty());
    QVERIFY(post(signalRequest(QStringLiteral("s2"))) != 0);
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->deliveredNotifications())),
             (QStringList{QStringLiteral("quillbrook.signal.s1"), QStringLiteral("quillbrook.signal.s2")}));
}

void TestNotificationFreedesktop::removalClosesTheNotification()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    QVERIFY(post(signalRequest(QStringLiteral("s2"))) != 0);
    // The unknown identifier must be passed over without a call: the list of closed numbers below
    // has to equal exactly the one for s1.
    m_center->removeDeliveredNotifications({QStringLiteral("quillbrook.signal.s1"), QStringLiteral("unknown")});
    // The close request crosses the bus, so the fake records it some turns later and the
    // comparison is retried.
    QTRY_COMPARE(m_server->closeCalls(), QList<quint32>{id});
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->deliveredNotifications())),
             QStringList{QStringLiteral("quillbrook.signal.s2")});
    // A removed identifier has no number any more, and the lookup gives 0 for it.
    QCOMPARE(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.s1")), 0u);
}

void TestNotificationFreedesktop::removalWhileInFlightClosesOnAnswer()
{
    // Withdrawn before it went out: never sent.
    auto unsent = m_center->add(signalRequest(QStringLiteral("s0")));
    // No turn of the event loop lies between add() and the removal. On a new centre the request
    // has not left yet at that moment, so add() ends with false and the service sees nothing.
    m_center->removePendingRequests({QStringLiteral("quillbrook.signal.s0")});
    QVERIFY(!QCoro::waitFor(unsent));
    QVERIFY(m_server->notifyCalls().isEmpty());

    // Withdrawn while the service had it and had not answered: closed on the answer.
    QVERIFY(post(signalRequest(QStringLiteral("primer"))) != 0);
    // The primer has completed a full exchange with this service, so the next add() hands its
    // request over at once instead of being stopped beforehand. Clearing the records removes the
    // primer's Notify call, which leaves exactly one call to count for s1.
    m_server->clearRecords();
    auto task = m_center->add(signalRequest(QStringLiteral("s1")));
    m_center->removePendingRequests({QStringLiteral("quillbrook.signal.s1")});
    // The request leaves the pending list at the removal, not at the answer that is still
    // outstanding.
    QVERIFY(QCoro::waitFor(m_center->pendingRequests()).isEmpty());
    // Here add() ends with true, unlike the case above, because the service did accept the
    // notification. Its number is known only from that answer, so the close call can follow no
    // earlier.
    QVERIFY(QCoro::waitFor(task));
    QCOMPARE(m_server->notifyCalls().size(), 1);
    QTRY_COMPARE(m_server->closeCalls().size(), 1);
    QCOMPARE(m_server->closeCalls().constFirst(), m_server->notifyCalls().constFirst().id);
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->deliveredNotifications())),
             QStringList{QStringLiteral("quillbrook.signal.primer")});
}

void TestNotificationFreedesktop::closedByTheServiceIsPruned()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    m_server->closeByUser(id);
    // The closing signal arrives through the event loop, so the listing is asked for again on each
    // try. Both the listing and the number lookup have to forget the notification.
    QTRY_VERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    QCOMPARE(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.s1")), 0u);
}

void TestNotificationFreedesktop::buttonPressFromOwnerIsReported()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    // A spy records only what is emitted after its creation, so it has to exist before the button
    // is pressed.
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    m_server->invokeAction(id, QStringLiteral("ONMYWAY"));
    QTRY_COMPARE(responses.size(), 1);
    const auto response = responses.constFirst().constFirst().value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, QStringLiteral("ONMYWAY"));
    QCOMPARE(response.request.identifier, QStringLiteral("quillbrook.signal.s1"));
    QCOMPARE(response.request.content.categoryIdentifier, QStringLiteral("READY_SIGNAL"));
    // The response carries the whole request as posted, and the user info in it is what leads from
    // a pressed button back to the signal.
    QCOMPARE(response.request.content.userInfo.value("signalId").toString(), QStringLiteral("s1"));
}

void TestNotificationFreedesktop::signalsFromAnotherPeerAreIgnored()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    // The number is a valid one and still shown, so nothing but the sender of the signal tells
    // this press apart from a real one.
    m_server->impostorInvokeAction(id, QStringLiteral("ONMYWAY"));
    m_server->impostorClose(id);
    // A marker from the owner, sent after the impostor's signals: once it is
    // seen, the impostor's signals have been dealt with.
    const quint32 marker = post(signalRequest(QStringLiteral("marker")));
    m_server->invokeAction(marker, QStringLiteral("DONE"));
    QTRY_COMPARE(responses.size(), 1);
    QCOMPARE(responses.constFirst().constFirst().value<NotificationResponse>().request.identifier,
             QStringLiteral("quillbrook.signal.marker"));
    // The number is still held, so the foreign closing signal changed nothing either.
    QCOMPARE(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.s1")), id);
}

void TestNotificationFreedesktop::signalsForIdsNotPostedHereAreIgnored()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    // The number id + 100 was not given out in this test, and 0 is the value that stands for no
    // number; neither may match an entry.
    m_server->invokeAction(id + 100, QStringLiteral("ONMYWAY"));
    m_server->invokeAction(0, QStringLiteral("ONMYWAY"));
    m_server->closeByUser(id + 100);
    // The valid press is sent last. The bus keeps the order of messages from one sender, so once
    // it is seen the earlier ones have been handled. It uses DONE so that the single response
    // cannot be mistaken for one of the ONMYWAY presses.
    m_server->invokeAction(id, QStringLiteral("DONE"));
    QTRY_COMPARE(responses.size(), 1);
    QCOMPARE(responses.constFirst().constFirst().value<NotificationResponse>().actionIdentifier,
             QStringLiteral("DONE"));
}

void TestNotificationFreedesktop::bodyIsEscapedWhenServiceRendersMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    // The text holds an ampersand and both angle brackets, the characters that matter in markup,
    // and a middle dot that has to pass unchanged in both rows.
    const QString raw = QStringLiteral("Ann & Bo \u00B7 <b>gloves</b> > 2");
    QTest::newRow("plain service") << QStringList{"actions", "body"} << raw;
    // The rows differ by body-markup alone, so that capability decides on the escaping. The
    // ampersand has to be replaced before the brackets, or the "&lt;" made from a bracket would
    // become "&amp;lt;".
    QTest::newRow("markup service") << QStringList{"actions", "body", "body-markup"}
                                    << QStringLiteral("Ann &amp; Bo \u00B7 &lt;b&gt;gloves&lt;/b&gt; &gt; 2");
}

void TestNotificationFreedesktop::bodyIsEscapedWhenServiceRendersMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // The capabilities are set before the first post because the centre asks for them once per
    // service and keeps the answer.
    m_server->setCapabilities(capabilities);
    QVERIFY(post(signalRequest(QStringLiteral("s1"), QStringLiteral("Ann & Bo \u00B7 <b>gloves</b> > 2"))) != 0);
    QCOMPARE(m_server->notifyCalls().constFirst().body, body);
    QCOMPARE(m_server->notifyCalls().constFirst().summary, QStringLiteral("Room 1 \u00B7 Ready"));
    // Asked once for this service.
    QVERIFY(post(signalRequest(QStringLiteral("s2"))) != 0);
    QCOMPARE(m_server->capabilityQueries(), 1);
}

void TestNotificationFreedesktop::refusedNotifyIsNotDelivered()
{
    m_server->setFailNotify(true);
    // A refusal ends the task with false instead of leaving it waiting, and the request ends up in
    // neither list.
    QVERIFY(!QCoro::waitFor(m_center->add(signalRequest(QStringLiteral("s1")))));
    QVERIFY(QCoro::waitFor(m_center->pendingRequests()).isEmpty());
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
}

void TestNotificationFreedesktop::ownerChangeForgetsOldNotifications()
{
    const quint32 id = post(signalRequest(QStringLiteral("s1")));
    QVERIFY(id != 0);
    m_server->stop();
    auto next = std::make_unique<FakeNotificationServer>();
    QVERIFY(next->start());
    // The change of owner reaches the centre through the event loop. Without this wait the next
    // listing could still show the state kept for the old owner.
    QTRY_COMPARE(m_center->currentOwner(), next->uniqueName());
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    // The new owner's number 1 is not the old notification.
    next->invokeAction(id, QStringLiteral("ONMYWAY"));
    const quint32 fresh = QCoro::waitFor(m_center->add(signalRequest(QStringLiteral("s2"))))
        ? m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.s2"))
        : 0;
    QVERIFY(fresh != 0);
    next->invokeAction(fresh, QStringLiteral("DONE"));
    // Both presses came from the new owner. One response, and that for s2, means the press on the
    // old number found no entry.
    QTRY_COMPARE(responses.size(), 1);
    QCOMPARE(responses.constFirst().constFirst().value<NotificationResponse>().request.identifier,
             QStringLiteral("quillbrook.signal.s2"));
    QCOMPARE(next->capabilityQueries(), 1); // asked again for the new service
    // The second service is local to this function and would be gone before cleanup() runs, so the
    // centre is released first.
    m_center.reset();
}

void TestNotificationFreedesktop::missingServiceIsQuiet()
{
    m_center.reset();
    m_server.reset();
    // With m_server empty, makeCenter() does not wait for an owner, and the centre starts with
    // none.
    makeCenter();
    // Authorization is granted even with no service on the bus; only the posting itself fails.
    QVERIFY(QCoro::waitFor(m_center->requestAuthorization()));
    QVERIFY(!QCoro::waitFor(m_center->add(signalRequest(QStringLiteral("s1")))));
    QVERIFY(QCoro::waitFor(m_center->pendingRequests()).isEmpty());
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    m_center->removeDeliveredNotifications({QStringLiteral("quillbrook.signal.s1")});

    // Without any session bus at all.
    FreedesktopNotificationCenter offline(QDBusConnection(QStringLiteral("qbk-no-such-connection")));
    // Qt gives a disconnected connection for a name that was not registered, so add() has to end
    // with false on its own, as no answer can come.
    QVERIFY(!QCoro::waitFor(offline.add(signalRequest(QStringLiteral("s1")))));
}

namespace {

// A centre that keeps its table at `path`, once it has dealt with the
// stored one.
std::unique_ptr<FreedesktopNotificationCenter> centerWithTable(const QString &path)
{
    // The stored table is not awaited here. Callers either wait for isRestored() or ask for the
    // delivered notifications, a listing that waits by itself.
    auto center = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), path);
    center->setCategories({{QStringLiteral("READY_SIGNAL"),
                            {{QStringLiteral("ONMYWAY"), QStringLiteral("On my way")},
                             {QStringLiteral("DONE"), QStringLiteral("Done")}}}});
    return center;
}

mode_t modeOf(const QString &path)
{
    // lstat() describes a link itself and not its target, which the link case of
    // tableFileMustBePrivate() needs. The value includes the file type bits, so callers mask with
    // 07777 to compare permissions. A failed lookup gives 0, which is neither a regular file nor
    // 0600.
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

} // namespace

QString TestNotificationFreedesktop::earlierRun(const QTemporaryDir &folder, const QStringList &signalIds,
                                                QList<quint32> *busIds)
{
    const QString path = folder.filePath(QStringLiteral("notifications.json"));
    m_center = centerWithTable(path);
    // QTRY_VERIFY leaves its function with a plain return, which would not compile where a QString
    // is returned. The lambda takes that return, so a failure is recorded but the posts below
    // still run.
    [&] { QTRY_VERIFY(m_center->isRestored()); }();
    for (const QString &id : signalIds) {
        // post() works on m_center, so the centre of the earlier run has to sit in that member.
        // The numbers are appended in the order of signalIds, with 0 for a post that failed.
        const quint32 busId = post(signalRequest(id));
        if (busIds)
            busIds->append(busId);
    }
    // Virtual time does not move in this function, so a change held back by the write interval has
    // to be in the file once the centre is destroyed. The next run reads what was left there.
    m_center.reset();
    return path;
}

void TestNotificationFreedesktop::tableOutlivesARestart()
{
    // A notification posted by an earlier run is withdrawn by this one and
    // its buttons answer here.
    QTemporaryDir folder;
    QList<quint32> ids;
    const QString path = earlierRun(folder, {QStringLiteral("s1"), QStringLiteral("s2")}, &ids);
    // value() gives 0 for a missing entry, so a short list fails the check below instead of
    // reading out of range.
    const quint32 s1 = ids.value(0), s2 = ids.value(1);
    QVERIFY(s1 != 0 && s2 != 0);
    // The mask keeps the permission bits and the special bits; the file has to be readable and
    // writable for its owner and nothing else.
    QCOMPARE(modeOf(path) & 07777, mode_t(0600));
    QVERIFY(S_ISREG(modeOf(path)));

    m_center = centerWithTable(path);
    // The listing waits for the stored table.
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->deliveredNotifications())),
             (QStringList{QStringLiteral("quillbrook.signal.s1"), QStringLiteral("quillbrook.signal.s2")}));
    // The service kept running between the two runs, so the number from the first one still names
    // the same notification.
    QCOMPARE(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.s1")), s1);

    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    m_server->invokeAction(s1, QStringLiteral("ONMYWAY"));
    QTRY_COMPARE(responses.size(), 1);
    const auto response = responses.constFirst().constFirst().value<NotificationResponse>();
    // The whole request is compared, so title, body, thread, sound and user info all have to
    // survive the way through the file.
    QCOMPARE(response.request, signalRequest(QStringLiteral("s1")));
    QCOMPARE(response.actionIdentifier, QStringLiteral("ONMYWAY"));

    m_center->removeDeliveredNotifications({QStringLiteral("quillbrook.signal.s2")});
    QTRY_COMPARE(m_server->closeCalls(), QList<quint32>{s2});
    // And the table follows: a third run knows only s1.
    m_center.reset();
    m_center = centerWithTable(path);
    QCOMPARE(sortedIdentifiersOf(QCoro::waitFor(m_center->deliveredNotifications())),
             QStringList{QStringLiteral("quillbrook.signal.s1")});
    // The same holds for a notification closed from outside: the fourth centre finds an empty
    // table, again without any time passing on the clock.
    m_server->closeByUser(s1);
    QTRY_VERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    m_center.reset();
    m_center = centerWithTable(path);
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
}

void TestNotificationFreedesktop::tableFollowsAReplacementInPlace()
{
    // The same number with new content: the next run knows the new one.
    QTemporaryDir folder;
    QList<quint32> ids;
    const QString path = earlierRun(folder, {QStringLiteral("s1"), QStringLiteral("s2")}, &ids);
    m_center = centerWithTable(path);
    QCOMPARE(QCoro::waitFor(m_center->deliveredNotifications()).size(), 2);
    // The second run takes the number for s1 from the table and replaces under it, so the post
    // gives back the number of the first run.
    QCOMPARE(post(signalRequest(QStringLiteral("s1"), QStringLiteral("Bea"))), ids.value(0));
    m_center.reset();
    m_center = centerWithTable(path);
    const QList<NotificationRequest> delivered = QCoro::waitFor(m_center->deliveredNotifications());
    QCOMPARE(delivered.size(), 2);
    for (const NotificationRequest &request : delivered) {
        // The listing has no fixed order, so each entry is matched by identifier: s1 has to carry
        // "Bea", while s2 keeps the default "Ann".
        const bool first = request.identifier == QStringLiteral("quillbrook.signal.s1");
        QCOMPARE(request,
                 signalRequest(first ? QStringLiteral("s1") : QStringLiteral("s2"),
                               first ? QStringLiteral("Bea") : QStringLiteral("Ann")));
    }
}

void TestNotificationFreedesktop::tableOfAnotherServiceIsDropped()
{
    // The service went away between the runs: its numbers mean nothing to
    // the next one, and nothing is withdrawn there.
    QTemporaryDir folder;
    QList<quint32> ids;
    const QString path = earlierRun(folder, {QStringLiteral("s1")}, &ids);
    const quint32 s1 = ids.value(0);
    QVERIFY(s1 != 0);
    m_server->stop();
    m_server = std::make_unique<FakeNotificationServer>();
    QVERIFY(m_server->start());

    m_center = centerWithTable(path);
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    m_center->removeDeliveredNotifications({QStringLiteral("quillbrook.signal.s1")});
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    // The press on the old number has to come before the marker is posted, because a new service
    // may give the marker that very number.
    m_server->invokeAction(s1, QStringLiteral("ONMYWAY"));
    const quint32 marker = post(signalRequest(QStringLiteral("marker")));
    m_server->invokeAction(marker, QStringLiteral("DONE"));
    QTRY_COMPARE(responses.size(), 1);
    QCOMPARE(responses.constFirst().constFirst().value<NotificationResponse>().request.identifier,
             QStringLiteral("quillbrook.signal.marker"));
    // The removal of s1 above sent no close call, which could have hit an unrelated notification
    // of the new service.
    QVERIFY(m_server->closeCalls().isEmpty());
}

void TestNotificationFreedesktop::serviceReconcilesAndActsAfterARestart()
{
    // The notification service of the next run withdraws the notification
    // of a signal that is done meanwhile, and the button of the one still
    // active reaches its action handler.
    QTemporaryDir folder;
    QList<quint32> ids;
    const QString path = earlierRun(folder, {QStringLiteral("s1"), QStringLiteral("s2")}, &ids);
    const quint32 s1 = ids.value(0), s2 = ids.value(1);

    // The service takes over the centre and m_center stays empty after earlierRun(), so post()
    // cannot be used in the rest of this test.
    NotificationService service(centerWithTable(path));
    QList<DesktopSignalNotificationAction> actions;
    service.setActionHandler([&actions](DesktopSignalNotificationAction action) -> QCoro::Task<void> {
        actions.append(action);
        // This statement makes the lambda a coroutine; without it the body would return no task.
        co_return;
    });
    // The active ids are what reconcile() compares the delivered notifications with, so they are
    // set before it: s1 is listed and stays, s2 is not and gets closed.
    service.setLatestActiveSignalIds({QStringLiteral("s1")});
    service.setLatestActiveMemberId(QStringLiteral("m1"));
    service.reconcile();
    QTRY_COMPARE(m_server->closeCalls(), QList<quint32>{s2});
    m_server->invokeAction(s1, QStringLiteral("ONMYWAY"));
    QTRY_COMPARE(actions.size(), 1);
    QCOMPARE(actions.constFirst().signalId, QStringLiteral("s1"));
    QCOMPARE(actions.constFirst().memberId, QStringLiteral("m1"));
    // The button's key is translated on the way to the handler: ONMYWAY arrives as "acknowledge".
    // The signal and member ids come from the user info restored from the table.
    QCOMPARE(actions.constFirst().action, QStringLiteral("acknowledge"));
}

void TestNotificationFreedesktop::tableFileMustBePrivate_data()
{
    // The test compares this text literally and treats whatever it does not recognise as
    // "damaged", so a new row needs a branch of its own.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to the table") << "link";
    QTest::newRow("readable by others") << "shared";
    QTest::newRow("folder open to others") << "open folder";
    QTest::newRow("damaged") << "damaged";
}

void TestNotificationFreedesktop::tableFileMustBePrivate()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    // A good table first, from a run against this very service.
    const QString path = earlierRun(folder, {QStringLiteral("s1")});
    QFile table(path);
    QVERIFY(table.open(QIODevice::ReadOnly));
    // The bytes are kept to build the damaged file and to show later that a link's target or a
    // file in an open folder was left alone.
    const QByteArray good = table.readAll();
    table.close();

    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.json"));
    if (kind == u"link") {
        // The link leads to the same valid content under the old path, so the link itself is the
        // only reason to turn the table down.
        QVERIFY(QFile::rename(path, elsewhere));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == u"shared") {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    } else if (kind == u"open folder") {
        // QTemporaryDir creates its folder for the owner alone; the file inside stays as it was,
        // and only the folder's mode differs.
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    } else {
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Half of the JSON text no longer parses as a whole document.
        table.write(good.left(good.size() / 2));
        table.close();
    }

    m_center = centerWithTable(path);
    // The result is the same for all four kinds: the stored table is left aside as a whole and s1
    // is unknown.
    QVERIFY(QCoro::waitFor(m_center->deliveredNotifications()).isEmpty());
    // The listing above has waited for the stored table, so the count is taken after the restore.
    const int writes = m_center->tableWrites();
    QVERIFY(post(signalRequest(QStringLiteral("s2"))) != 0);
    // The table is written once the span after the last write has passed.
    m_clock.advance(FreedesktopNotificationCenter::tableWriteInterval);
    // The count rises for the open folder too, although the file there keeps its old content, so
    // it also includes a write that the folder's mode stops.
    QTRY_VERIFY(m_center->tableWrites() > writes);
    if (kind == u"link") {
        // The link was replaced, not written through.
        QVERIFY(S_ISREG(modeOf(path)));
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), good);
    }
    if (kind == u"open folder") {
        // Nothing is written into a folder others may write to.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::ReadOnly));
        QCOMPARE(stale.readAll(), good);
    } else {
        // For the shared file this shows that the earlier 0644 was not carried over to the newly
        // written table.
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
    }
}

void TestNotificationFreedesktop::tableIsWrittenAtMostOncePerInterval()
{
    using namespace std::chrono_literals;
    constexpr Millis interval = FreedesktopNotificationCenter::tableWriteInterval;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notifications.json"));
    m_center = centerWithTable(path);
    QTRY_VERIFY(m_center->isRestored());
    // The stored table dealt with: written once, on the next turn.
    QTRY_COMPARE(m_center->tableWrites(), 1);
    // One more turn gives a second write the chance to appear; the count has to stay at 1.
    QCoreApplication::processEvents();
    QCOMPARE(m_center->tableWrites(), 1);
    // Reads the file itself and not the centre's state. A table that cannot be opened or decoded
    // gives an empty list, and sorting makes the result independent of the order of entries.
    auto storedIdentifiers = [&] {
        QFile table(path);
        QStringList out;
        if (table.open(QIODevice::ReadOnly))
            if (const std::optional<NotificationTable> stored = decodeNotificationTable(table.readAll()))
                for (const NotificationTable::Entry &entry : stored->entries)
                    out.append(entry.request.identifier);
        out.sort();
        return out;
    };

    // Ten posts at once, answered over several turns right after that
    // write: none is written before the interval has passed, then all ten
    // in one write.
    std::vector<QCoro::Task<bool>> adds;
    QStringList identifiers;
    for (int i = 0; i < 10; ++i) {
        // The adds are started without waiting, so all ten are under way together; they are
        // awaited one by one below.
        adds.push_back(m_center->add(signalRequest(QStringLiteral("s%1").arg(i))));
        identifiers.append(QStringLiteral("quillbrook.signal.s%1").arg(i));
    }
    for (QCoro::Task<bool> &add : adds)
        QVERIFY(QCoro::waitFor(std::move(add)));
    QCoreApplication::processEvents();
    // One millisecond short of the interval the count must still be 1. The next step reaches the
    // limit exactly, and the write happens within advance(), so a plain comparison is enough.
    m_clock.advance(interval - 1ms);
    QCOMPARE(m_center->tableWrites(), 1);
    m_clock.advance(1ms);
    QCOMPARE(m_center->tableWrites(), 2);
    // The list needs no sorting here: with one digit each, s0 to s9 are created in alphabetical
    // order.
    QCOMPARE(storedIdentifiers(), identifiers);

    // The same notification again, under its number: nothing to write.
    QVERIFY(post(signalRequest(QStringLiteral("s0"))) != 0);
    QCoreApplication::processEvents();
    m_clock.advance(interval);
    QCOMPARE(m_center->tableWrites(), 2);

    // After a quiet interval a change goes out on the next turn: all ten
    // withdrawn in one clean-up, one write; the service's closing signals
    // that follow change nothing more (a post after them is the next write).
    m_center->removeDeliveredNotifications(identifiers);
    // The clock is not advanced for this write: a full interval has passed since the last one, so
    // a turn of the event loop is enough.
    QTRY_COMPARE(m_center->tableWrites(), 3);
    QTRY_COMPARE(m_server->closeCalls().size(), 10);
    QVERIFY(post(signalRequest(QStringLiteral("marker"))) != 0);
    m_clock.advance(interval);
    QCOMPARE(m_center->tableWrites(), 4);
    QCOMPARE(storedIdentifiers(), QStringList{QStringLiteral("quillbrook.signal.marker")});

    // Dismissed by the user: one write. Unknown ids: none.
    m_server->closeByUser(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.marker")));
    // The dismissal has to reach the centre before the clock moves on, or there would be no change
    // to write when the interval ends.
    QTRY_COMPARE(m_center->busIdForIdentifier(QStringLiteral("quillbrook.signal.marker")), 0u);
    m_clock.advance(interval);
    QCOMPARE(m_center->tableWrites(), 5);
    m_center->removeDeliveredNotifications({QStringLiteral("quillbrook.signal.nobody")});
    QCoreApplication::processEvents();
    m_clock.advance(interval);
    QCOMPARE(m_center->tableWrites(), 5);
    QVERIFY(storedIdentifiers().isEmpty());

    // A steady stream, twenty notifications over two intervals: one write
    // per interval at the most, and the last of them written in the end.
    QStringList stream;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(post(signalRequest(QStringLiteral("t%1").arg(i))) != 0);
        stream.append(QStringLiteral("quillbrook.signal.t%1").arg(i));
        // Twenty steps of a tenth make two intervals in all.
        m_clock.advance(interval / 10);
    }
    QCoreApplication::processEvents();
    m_clock.advance(interval);
    // Five writes came before the stream. It may add one at its start, as the time before was
    // quiet, and one for each of its two intervals.
    QVERIFY(m_center->tableWrites() <= 5 + 3);
    // Sorting is needed here, unlike for s0 to s9, because t10 comes before t2 in alphabetical
    // order.
    stream.sort();
    QCOMPARE(storedIdentifiers(), stream);
}

QTEST_GUILESS_MAIN(TestNotificationFreedesktop)
#include "tst_notification_freedesktop.moc"
