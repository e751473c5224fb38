// The store with the real crash reporter, paired on the loopback office
// service: a consented report reaches the service once, as stored.
#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_reporter.h"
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

QTEST_GUILESS_MAIN(TestCrashStoreUpload)
#include "tst_crash_store_upload.moc"
