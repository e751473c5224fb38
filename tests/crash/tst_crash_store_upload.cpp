// The store with the real crash reporter, paired on the loopback office
// service: a consented report reaches the service once, as stored; the
// secrets of the pairing are redacted from crash texts while they are live.
#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_redactor.h"
#include "crash/crash_reporter.h"
#include "crash/crash_secrets.h"
#include "crash/crash_services.h"
#include "crash/crash_store.h"
#include "server/api_client.h"
#include "support/store_fixture.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QFile>

using namespace qbk;

class TestCrashStoreUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void consentedReportReachesTheServiceOnce();
    void secretsAreRedactedWhileLive();
};

void TestCrashStoreUpload::consentedReportReachesTheServiceOnce()
{
    const QString dataHome = test::scratchDir(QStringLiteral("crash-store-upload"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    test::StoreFixture f;
    const PendingCrash consented = test::fixtureCrash(test::kCrashId, f.clock.now().addSecs(-600));
    QVERIFY(CrashStore::enqueue(consented));

    QList<bool> armed;
    CrashReporterEnvironment env;
    env.defaults = &f.defaults;
    env.clock = &f.clock;
    env.arm = [&armed](bool paired) { armed.append(paired); };
    CrashReporter reporter(env);

    f.storePairing(DeviceRole::room);
    AppStoreCollaborators c = f.collaborators();
    c.services.crashReporter = &reporter;
    c.services.crashContext = CrashContextFile::shared();
    c.services.noteRegistry = ProcessNoteRegistry::shared();
    f.store = std::make_unique<AppStore>(c);
    // The store's construction started the reporter; its flush comes later.
    QVERIFY(reporter.isStarted());
    QCOMPARE(armed, QList<bool>{false});
    QCOMPARE(f.requestCount("POST", "crash-reports"), 0);

    QVERIFY(f.waitForSnapshot());
    QTRY_COMPARE(f.requestCount("POST", "crash-reports"), 1);
    QCOMPARE(f.requestsFor("POST", "crash-reports").first().body, APIClient::crashReportBody({*consented.wireData}));
    QTRY_VERIFY(CrashStore::loadQueue().isEmpty());
    f.settle();
    QCOMPARE(f.requestCount("POST", "crash-reports"), 1);

    // The session's start wrote the pairing into the crash context.
    QVERIFY(CrashStore::lastPaired());
    QVERIFY(CrashStore::readContext().paired.value_or(false));
}

void TestCrashStoreUpload::secretsAreRedactedWhileLive()
{
    const QString dataHome = test::scratchDir(QStringLiteral("crash-store-secrets"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    CrashSecrets::resetForTesting();
    test::StoreFixture f;
    f.peer.setPairingCode(QStringLiteral("ABCD-EFGH"));
    CrashReporterEnvironment env;
    env.defaults = &f.defaults;
    env.clock = &f.clock;
    env.arm = [](bool) {};
    CrashReporter reporter(env);
    AppStoreCollaborators c = f.collaborators();
    c.services.crashReporter = &reporter;
    f.store = std::make_unique<AppStore>(c);
    AppStore &store = *f.store;
    auto redacted = [](const QString &text) { return CrashRedactor::sanitizeReason(text); };

    // Unpaired: the setup code's tokens while it is shown.
    QTRY_VERIFY(!store.setupQrImage().isNull());
    const QString claim = f.peer.lastClaimToken();
    QCOMPARE(redacted("poll " + claim), "poll [token]");
    QCOMPARE(CrashSecrets::snapshot().size(), 2); // the claim token and the setup token

    // The pairing code while it is redeemed, then the device token.
    QCoro::Task<PairingResult> pairing = store.pair(QStringLiteral("ABCD-EFGH"), f.peer.baseUrl());
    QCOMPARE(redacted("code abcd-efgh"), "code [token]");
    QVERIFY(QCoro::waitFor(std::move(pairing)).ok());
    QCOMPARE(redacted("code abcd-efgh token device-token-1 poll " + claim),
             "code abcd-efgh token [token] poll " + claim);
    QVERIFY(f.waitForSnapshot());

    // A reset pairing's token is dead; the next setup code is live.
    store.resetPairing();
    QCOMPARE(redacted("token device-token-1"), "token device-token-1");
    QTRY_VERIFY(f.peer.lastClaimToken() != claim && !store.setupQrImage().isNull());
    QCOMPARE(redacted("poll " + f.peer.lastClaimToken()), "poll [token]");
    f.settle();
    CrashSecrets::resetForTesting();
}

QTEST_GUILESS_MAIN(TestCrashStoreUpload)
#include "tst_crash_store_upload.moc"
