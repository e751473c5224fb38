/*
 * Drives the crash reporter through its whole path: a capture left by a crash is harvested at
 * start, offered through the consent file, queued on consent and uploaded to a loopback service.
 * The stages meet in files of one crash folder, so a second reporter built in the same test plays
 * the next launch of the program. The shared clock, the note registry and the write-failure switch
 * are process-wide, which is why init() and cleanup() reset them around every test function and
 * data row. Most tests seed files first, then call start() or flushQueue(), then compare files,
 * arm calls and request bodies.
 */
#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_folder.h"
#include "crash/crash_reporter.h"
#include "crash/crash_store.h"
#include "crash/note_registry.h"
#include "model/signal.h"
#include "office_peer.h"
#include "platform/machine_info.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "server/api_client.h"
#include "server/app_check.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace qbk;
using test::crashId;
using test::fixtureCrash;
using test::OfficePeer;
using test::PeerAnswer;

namespace {

// Carries no id and no pairing line. The tests recognise a crash harvested from it by the reason
// "Fatal SIGSEGV".
const QByteArray kCapture = "schema=identity-v1\nkind=crash\nreason=Fatal SIGSEGV\n--stack--\n0 a 0x1\n";

// Adapts the API client to the sender signature. The client is borrowed: m_client is reset only in
// cleanup(), after the test function and its local reporter are gone. The reports are taken by
// value, so they live in the coroutine frame across the suspension.
QCoro::Task<CrashUploadResult> uploadThrough(APIClient *client, QList<QByteArray> reports)
{
    QCoro::Task<ApiResult<qint64>> call = client->uploadCrashReports(std::move(reports));
    const ApiResult<qint64> result = co_await std::move(call);
    if (!result)
        co_return CrashUploadResult::failed(result.error().errorDescription());
    // The service's count is passed on as it came, without comparing it to the number sent. That
    // decision stays with the reporter: two reports answered with 1 must both stay queued, as
    // flush() checks.
    co_return CrashUploadResult::acceptedCount(int(*result));
}

Signal signalWith(const QString &status, std::optional<QString> note)
{
    Signal s;
    // The id follows from the status, so two signals with the same status are the same signal.
    // activeQueueNotes() uses this: "s-waiting" has a note in one list and none in the other.
    s.id = QStringLiteral("s-") + status;
    s.status = status;
    s.note = std::move(note);
    return s;
}

} // namespace

// Qt Test runs the private slots as tests, pairing each X_data() with X(). Helpers therefore
// belong in the plain private section below, where they are not picked up as tests.
class TestCrashReporter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void start_data();
    void start();
    void failingOfferIsOfferedNextLaunch();
    void offerThatCanNeverBeSavedStillArms();
    void secondStartDoesNothing();
    void payloadFields();
    void preparedKeepsItsBytes();
    void sendAndDecline();

    void flush_data();
    void flush();
    void overlappingFlushesSendOnce();
    void consentedReportWaitsForASender();
    void untrustedQueueIsNotUploaded_data();
    void untrustedQueueIsNotUploaded();

    void noteScreenWritesOncePerChange();
    void activeQueueNotes();

private:
    std::unique_ptr<CrashReporter> makeReporter();
    void drain();
    QList<QByteArray> uploads() const;

    ManualClock m_clock;
    MemoryUserDefaults m_defaults;
    std::optional<test::CrashFolder> m_folder;
    // One entry for each arm call, holding its paired argument. Comparing with {false} thus checks
    // two things at once: capture was armed exactly once, and as unpaired.
    QList<bool> m_armed;
    std::unique_ptr<OfficePeer> m_peer;
    std::unique_ptr<APIClient> m_client;
};

// The certificates are taken from a temporary peer and set once, while init() creates a new peer
// for every test. The tests rely on all peers sharing the same authority.
void TestCrashReporter::initTestCase() { ServerTrust::setCaCertificates(OfficePeer().caCertificates()); }

void TestCrashReporter::init()
{
    // emplace() destroys the previous folder object before constructing the next, so two never
    // exist at once.
    m_folder.emplace(QStringLiteral("crash-reporter"));
    // Crash times are offsets from this fixed instant: addSecs(-600) is 08:50 UTC.
    m_clock.setWallTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc()));
    Clock::setShared(&m_clock);
    // The defaults object outlives each test, so a legacy policy key left behind would change what
    // the next start() does.
    for (const QString &k : m_defaults.keys())
        m_defaults.remove(k);
    m_armed.clear();
    NoteRegistry::resetForTesting();
    m_peer = std::make_unique<OfficePeer>();
    m_client = std::make_unique<APIClient>(m_peer->baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
}

void TestCrashReporter::cleanup()
{
    // A failed QVERIFY returns from the test at once, possibly before it has switched writes back
    // on. Resetting here keeps one failure from spreading to later tests.
    crash_folder::failWritesForTesting(crash_folder::WriteStatus::ok);
    // The client goes before the peer whose address it was built with, the reverse of init().
    m_client.reset();
    m_peer.reset();
    Clock::setShared(nullptr);
    NoteRegistry::resetForTesting();
}

// The arm callback only records its argument, so no real crash capture is installed in the test
// process. Reporters made in one test share the defaults, the clock and m_armed.
std::unique_ptr<CrashReporter> TestCrashReporter::makeReporter()
{
    CrashReporterEnvironment env;
    env.defaults = &m_defaults;
    env.clock = &m_clock;
    env.arm = [this](bool paired) { m_armed.append(paired); };
    return std::make_unique<CrashReporter>(env);
}

// Handles what is pending and returns, even if an answer is still on its way. Checks that must
// wait for a request to arrive use the QTRY_ macros instead.
void TestCrashReporter::drain()
{
    // Queued jobs and the loopback service's answers.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One entry stands for one request, however many reports it carries. Requests answered with an
// error count too.
QList<QByteArray> TestCrashReporter::uploads() const
{
    QList<QByteArray> bodies;
    for (const test::PeerHttpRequest &r : m_peer->requests()) {
        if (r.path.endsWith("/crash-reports"))
            bodies.append(r.body);
    }
    return bodies;
}

void TestCrashReporter::start_data()
{
    QTest::addColumn<bool>("capture");
    QTest::addColumn<QString>("consent"); // "", "waiting", "queued"
    QTest::addColumn<QString>("policy"); // "" for none
    QTest::addColumn<QString>("offered"); // "", "capture", "consent"
    QTest::addColumn<bool>("captureLeft");
    // Refers to crashId(2), which start() enqueues in every row, not to the crash waiting for
    // consent.
    QTest::addColumn<bool>("queueLeft");

    QTest::newRow("no crash") << false << ""
                              << ""
                              << "" << false << true;
    QTest::newRow("harvested crash offered, capture deleted") << true << ""
                                                              << ""
                                                              << "capture" << false << true;
    // Only one crash is offered at a time. The capture stays on disk, so a later launch can still
    // harvest it.
    QTest::newRow("awaiting crash first, capture not read") << true << "waiting"
                                                            << ""
                                                            << "consent" << true << true;
    // A crash found both in the consent file and in the queue already has its consent, so asking
    // again would be wrong. The offer passes to the capture.
    QTest::newRow("awaiting crash already queued") << true << "queued"
                                                   << ""
                                                   << "capture" << false << true;
    // The old "never" clears everything: the waiting crash, the capture and the queue.
    QTest::newRow("legacy never") << true << "waiting"
                                  << "never"
                                  << "" << false << false;
    // The old "always" does not count as consent: the queue is dropped and the new crash is still
    // offered.
    QTest::newRow("legacy always") << true << ""
                                   << "always"
                                   << "capture" << false << false;
    // An unknown value only loses its key; the rest goes as if no policy were set.
    QTest::newRow("legacy other") << true << ""
                                  << "sometimes"
                                  << "capture" << false << true;
}

void TestCrashReporter::start()
{
    QFETCH(bool, capture);
    QFETCH(QString, consent);
    QFETCH(QString, policy);
    QFETCH(QString, offered);
    QFETCH(bool, captureLeft);
    QFETCH(bool, queueLeft);

    // Saved only in rows with a consent value. Its id differs from the queued crash's, so the two
    // can be told apart.
    const PendingCrash waiting = fixtureCrash(crashId(1), m_clock.now().addSecs(-600), "waiting reason");
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(2), m_clock.now().addSecs(-900))));
    if (capture)
        QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    if (!consent.isEmpty())
        QVERIFY(CrashStore::saveAwaitingConsent(waiting));
    if (consent == "queued")
        QVERIFY(CrashStore::enqueue(waiting));
    if (!policy.isEmpty())
        m_defaults.setValue(CrashReporter::kLegacyPolicyKey, policy);

    auto reporter = makeReporter();
    QSignalSpy changed(reporter.get(), &CrashReporter::awaitingConsentChanged);
    reporter->start();

    // Capture is armed in every row, also when nothing is offered or the old policy was "never".
    QCOMPARE(m_armed, QList<bool>{false});
    QVERIFY(!m_defaults.contains(CrashReporter::kLegacyPolicyKey));
    QCOMPARE(QFile::exists(m_folder->file(CrashStore::kPendingFile)), captureLeft);
    QCOMPARE(CrashStore::isQueued(crashId(2)), queueLeft);
    const std::optional<PendingCrash> &awaiting = reporter->awaitingConsent();
    if (offered.isEmpty()) {
        QVERIFY(!awaiting);
        QVERIFY(!QFile::exists(m_folder->file(CrashStore::kConsentFile)));
        QCOMPARE(changed.size(), 0);
        return;
    }
    QVERIFY(awaiting);
    // The wire bytes exist before the user is asked, so consent covers exactly what will be sent.
    QVERIFY(awaiting->wireData);
    QCOMPARE(changed.size(), 1);
    if (offered == "consent") {
        QCOMPARE(awaiting->id, waiting.id);
        QCOMPARE(awaiting->wireData, waiting.wireData);
    } else {
        QCOMPARE(awaiting->reason, "Fatal SIGSEGV");
        // A harvested capture gets an id of its own, even with another crash's consent file on
        // disk.
        QVERIFY(awaiting->id != waiting.id);
    }
    // What is offered is what the consent file holds.
    QCOMPARE(CrashStore::loadAwaitingConsent()->wireData, awaiting->wireData);
}

// A write failure that may pass keeps the capture and leaves arming to a later launch. Contrast
// offerThatCanNeverBeSavedStillArms(): if a lasting failure also blocked arming, capture would
// stay off at every launch.
void TestCrashReporter::failingOfferIsOfferedNextLaunch()
{
    QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    crash_folder::failWritesForTesting(crash_folder::WriteStatus::transient);
    auto first = makeReporter();
    first->start();
    QVERIFY(!first->awaitingConsent());
    QVERIFY(m_armed.isEmpty()); // capture stays off this run
    QVERIFY(QFile::exists(m_folder->file(CrashStore::kPendingFile)));

    crash_folder::failWritesForTesting(crash_folder::WriteStatus::ok);
    auto next = makeReporter();
    next->start();
    QVERIFY(next->awaitingConsent());
    QCOMPARE(next->awaitingConsent()->reason, "Fatal SIGSEGV");
    // The first reporter added nothing to m_armed, so this single entry comes from the second.
    QCOMPARE(m_armed, QList<bool>{false});
}

void TestCrashReporter::offerThatCanNeverBeSavedStillArms()
{
    // A folder that holds something in place of the consent file (it is
    // not removed): no save will ever work.
    QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    // The child directory matters: a directory that is not empty can be neither replaced by
    // renaming a file onto it nor removed by a plain rmdir.
    QVERIFY(QDir().mkpath(m_folder->file(CrashStore::kConsentFile) + "/kept"));
    auto reporter = makeReporter();
    reporter->start();
    QVERIFY(!reporter->awaitingConsent());
    QCOMPARE(m_armed, QList<bool>{false});

    // So does a crash whose record its own checks refuse (nothing left of
    // the reason after redaction).
    m_armed.clear();
    // With the obstacle gone the consent file could be written again, so a missing offer now comes
    // from the record itself.
    QVERIFY(QDir(m_folder->file(CrashStore::kConsentFile)).removeRecursively());
    QVERIFY(m_folder->write(CrashStore::kPendingFile, "schema=identity-v1\nkind=crash\nreason=\t\n--stack--\n"));
    auto again = makeReporter();
    again->start();
    QVERIFY(!again->awaitingConsent());
    QCOMPARE(m_armed, QList<bool>{false});
}

void TestCrashReporter::secondStartDoesNothing()
{
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1))));
    auto reporter = makeReporter();
    int handedOver = 0;
    reporter->setSender([this, &handedOver](QList<QByteArray> r) {
        ++handedOver;
        return uploadThrough(m_client.get(), std::move(r));
    });
    reporter->start();
    // Waits until the first report has reached the peer, so the crash enqueued next cannot travel
    // in the same request.
    QTRY_COMPARE(uploads().size(), 1);
    // Gives a second start() something to send. With nothing new in the queue, an unchanged count
    // would prove little.
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(2))));
    reporter->start();
    drain();
    // No second flush handed anything to the sender, so nothing more is on its way.
    QCOMPARE(handedOver, 1);
    QCOMPARE(uploads().size(), 1);
    QCOMPARE(m_armed.size(), 1);
}

void TestCrashReporter::payloadFields()
{
    auto reporter = makeReporter();
    PendingCrash crash = fixtureCrash();
    // Without stored bytes, prepared() at the end of this test has to build them.
    crash.wireData.reset();
    CrashReportPayload p = reporter->makePayload(crash);
    QCOMPARE(p.app.platform, "macos");
    QCOMPARE(p.app.channel, "release");
    QCOMPARE(p.consent, "once");
    // The crash's own time, not the clock's 09:00.
    QCOMPARE(p.at, "2026-01-05T08:30:15Z");
    QCOMPARE(p.app.version, CrashReporter::appVersionText());
    QVERIFY(p.system.os.startsWith("Linux "));
    QCOMPARE(p.system.model, deviceModel());
    // Unknown pairing: whether a sender is installed now.
    QVERIFY(!p.context.paired);
    // This sender is never called; its presence alone makes the fallback answer "paired".
    reporter->setSender([](QList<QByteArray>) -> QCoro::Task<CrashUploadResult> { co_return {}; });
    QVERIFY(reporter->makePayload(crash).context.paired);
    // A value recorded at capture wins over the fallback: false stays false although a sender is
    // installed.
    crash.pairedAtCapture = false;
    QVERIFY(!reporter->makePayload(crash).context.paired);
    reporter->clearSender();
    crash.pairedAtCapture.reset();
    QVERIFY(!reporter->makePayload(crash).context.paired);

    const PendingCrash ready = reporter->prepared(crash);
    QVERIFY(ready.wireData);
    QVERIFY(CrashStore::StoredCrash::from(ready).isValid());
}

// The installed sender would turn a rebuilt payload's paired field to true, while the stored bytes
// say false. Equal bytes therefore show that prepared() returned them without rebuilding.
void TestCrashReporter::preparedKeepsItsBytes()
{
    auto reporter = makeReporter();
    const PendingCrash stored = fixtureCrash(); // built elsewhere, "paired" false
    reporter->setSender([](QList<QByteArray>) -> QCoro::Task<CrashUploadResult> { co_return {}; });
    QCOMPARE(reporter->prepared(stored).wireData, stored.wireData);
}

void TestCrashReporter::sendAndDecline()
{
    QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    auto reporter = makeReporter();
    reporter->start();
    QVERIFY(reporter->awaitingConsent());
    // A copy, because sendConsented() empties awaitingConsent() and the bytes are still needed for
    // the comparison.
    const PendingCrash offered = *reporter->awaitingConsent();

    reporter->sendConsented();
    QVERIFY(!reporter->awaitingConsent());
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kConsentFile)));
    // No sender is set, so the report stays in the queue. value(0) yields a default crash for an
    // empty queue, which fails the comparison instead of reading out of range.
    QCOMPARE(CrashStore::loadQueue().value(0).wireData, offered.wireData);

    // Declining drops the crash and its file.
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash(crashId(5))));
    auto next = makeReporter();
    next->start();
    QVERIFY(next->awaitingConsent());
    next->declineAwaiting();
    QVERIFY(!next->awaitingConsent());
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kConsentFile)));
    QVERIFY(!CrashStore::isQueued(crashId(5)));
}

void TestCrashReporter::flush_data()
{
    QTest::addColumn<bool>("sender");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("all accepted") << true << 200 << QByteArray(R"({"accepted":2})") << true;
    // A count does not say which report was accepted, so 1 of 2 leaves both queued for another
    // try.
    QTest::newRow("a short count keeps all") << true << 200 << QByteArray(R"({"accepted":1})") << false;
    QTest::newRow("a failed upload keeps all") << true << 500 << QByteArray(R"({"error":"x"})") << false;
    // The answer would accept both reports, but no request is made, so it is never used.
    QTest::newRow("no sender keeps all") << false << 200 << QByteArray(R"({"accepted":2})") << false;
}

void TestCrashReporter::flush()
{
    QFETCH(bool, sender);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, removed);
    const PendingCrash a = fixtureCrash(crashId(1), m_clock.now().addSecs(-60));
    const PendingCrash b = fixtureCrash(crashId(2), m_clock.now().addSecs(-30));
    QVERIFY(CrashStore::enqueue(a));
    QVERIFY(CrashStore::enqueue(b));
    m_peer->setAnswer("POST", "crash-reports", PeerAnswer::json(status, answer));

    auto reporter = makeReporter();
    if (sender)
        reporter->setSender([this](QList<QByteArray> r) { return uploadThrough(m_client.get(), std::move(r)); });
    // Flushes directly, without start(), and runs the event loop until the task ends.
    QCoro::waitFor(reporter->flushQueue());

    if (sender) {
        // The stored bytes, unchanged, in queue order.
        QCOMPARE(uploads(), QList<QByteArray>{APIClient::crashReportBody({*a.wireData, *b.wireData})});
    } else {
        QVERIFY(uploads().isEmpty());
    }
    QCOMPARE(CrashStore::loadQueue().size(), removed ? 0 : 2);
}

// QCoro tasks begin running when called, so the first flush is under way before anything awaits
// it. The held answer keeps it there while the other two are tried.
void TestCrashReporter::overlappingFlushesSendOnce()
{
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1))));
    PeerAnswer held = PeerAnswer::json(200, R"({"accepted":1})");
    held.hold = true;
    m_peer->queueAnswer("POST", "crash-reports", held);

    auto reporter = makeReporter();
    reporter->setSender([this](QList<QByteArray> r) { return uploadThrough(m_client.get(), std::move(r)); });
    QCoro::Task<> first = reporter->flushQueue();
    // Makes sure the first request is at the peer, its answer outstanding, before the next flushes
    // begin.
    QTRY_COMPARE(m_peer->heldAnswerCount(), 1);
    QCoro::Task<> second = reporter->flushQueue();
    QCoro::Task<> third = reporter->flushQueue();
    // Both must finish while the answer is still held. If they waited for the first flush, this
    // would never return, since the release comes afterwards.
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(third));
    m_peer->releaseHeldAnswers();
    QCoro::waitFor(std::move(first));

    QCOMPARE(uploads().size(), 1);
    QVERIFY(CrashStore::loadQueue().isEmpty());
}

// A queue the client did not write (another user's, or one others may
// write into) is never uploaded under this computer's token: removed
// unread at start, nothing sent.
void TestCrashReporter::untrustedQueueIsNotUploaded_data()
{
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<bool>("foreign");
    QTest::newRow("writable by the group") << mode_t(0620) << false;
    QTest::newRow("writable by others") << mode_t(0606) << false;
    // The mode is the private 0600, so only the owner sets this row apart.
    QTest::newRow("another user's") << mode_t(0600) << true;
}

void TestCrashReporter::untrustedQueueIsNotUploaded()
{
    QFETCH(mode_t, mode);
    QFETCH(bool, foreign);
    if (foreign && ::geteuid() != 0)
        QSKIP("Giving a file to another user needs root.");
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1), m_clock.now().addSecs(-60))));
    const QByteArray queue = QFile::encodeName(m_folder->file(CrashStore::kQueueFile));
    // Has to follow enqueue(), which creates the file. chmod() ignores the umask, so the mode is
    // exactly the row's.
    QCOMPARE(::chmod(queue.constData(), mode), 0);
    if (foreign)
        QCOMPARE(::chown(queue.constData(), 4242, 4242), 0);

    auto reporter = makeReporter();
    // With a working sender installed, the absence of uploads must come from the queue being
    // refused.
    reporter->setSender([this](QList<QByteArray> r) { return uploadThrough(m_client.get(), std::move(r)); });
    reporter->start();
    QTRY_VERIFY(!QFileInfo::exists(m_folder->file(CrashStore::kQueueFile)));
    QCoro::waitFor(reporter->flushQueue());
    drain();
    QVERIFY(uploads().isEmpty());
}

void TestCrashReporter::consentedReportWaitsForASender()
{
    QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    auto reporter = makeReporter();
    reporter->start();
    drain();
    // The bytes as offered; the upload further down must carry exactly these.
    const QByteArray document = *reporter->awaitingConsent()->wireData;
    reporter->sendConsented();
    drain();
    // Without a sender nothing can be on its way to the service.
    QVERIFY(!reporter->hasSender());
    QVERIFY(uploads().isEmpty());
    QCOMPARE(CrashStore::loadQueue().size(), 1);

    // The store installs a sender when it connects, then flushes.
    reporter->setSender([this](QList<QByteArray> r) { return uploadThrough(m_client.get(), std::move(r)); });
    QCoro::waitFor(reporter->flushQueue());
    QCOMPARE(uploads(), QList<QByteArray>{APIClient::crashReportBody({document})});
    QVERIFY(CrashStore::loadQueue().isEmpty());

    // With a sender, "Send report" uploads at once.
    QVERIFY(m_folder->write(CrashStore::kPendingFile, kCapture));
    // A new reporter is needed, because a second start() on the old one would not harvest the new
    // capture.
    auto next = makeReporter();
    next->setSender([this](QList<QByteArray> r) { return uploadThrough(m_client.get(), std::move(r)); });
    next->start();
    QTRY_VERIFY(next->awaitingConsent());
    next->sendConsented();
    // Counts the earlier upload too: one from the first half, one from here.
    QTRY_COMPARE(uploads().size(), 2);
    QTRY_VERIFY(CrashStore::loadQueue().isEmpty());
}

void TestCrashReporter::noteScreenWritesOncePerChange()
{
    auto reporter = makeReporter();
    // Seeds the pairing as true under the screen name a new reporter starts with. The file is then
    // removed, so any later write shows by its return.
    CrashStore::writeContext("unknown", m_clock.now(), true);
    QVERIFY(QFile::remove(m_folder->file(CrashStore::kContextFile)));
    reporter->noteScreen("unknown");
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kContextFile)));
    reporter->noteScreen("queue");
    QFile f(m_folder->file(CrashStore::kContextFile));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The context file was deleted, so paired=1 comes from what the store remembers, not from
    // reading it back.
    QVERIFY(f.readAll().endsWith("screen=queue\npaired=1\n"));
    QVERIFY(QFile::remove(m_folder->file(CrashStore::kContextFile)));
    reporter->noteScreen("queue");
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kContextFile)));
    QCOMPARE(reporter->currentScreen(), "queue");
}

void TestCrashReporter::activeQueueNotes()
{
    auto reporter = makeReporter();
    const QList<Signal> before{signalWith("waiting", "bring gauze"), signalWith("done", "finished note")};
    const QList<Signal> after{signalWith("acknowledged", "room four please"), signalWith("waiting", std::nullopt)};
    reporter->noteActiveQueueNotes(before, after);
    // Notes of the new list come first, then those of the old one. The note of the "done" signal
    // is left out, as it is not active.
    QCOMPARE(NoteRegistry::snapshot(), (QStringList{"room four please", "bring gauze"}));
    // The new list holds only "room four please", yet the earlier note must survive the
    // replacement.
    reporter->replaceActiveQueueNotes(after);
    // The history keeps what was shown before.
    QVERIFY(NoteRegistry::snapshot().contains("bring gauze"));
    reporter->resetActiveQueueNotes({signalWith("waiting", "other office")});
    QVERIFY(NoteRegistry::snapshot().contains("other office"));
    QVERIFY(!NoteRegistry::snapshot().contains("finished note"));
}

// Runs with a QCoreApplication and no GUI, which supplies the event loop that drain() and
// QCoro::waitFor() need.
QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crash_reporter.moc"
