// SIGTERM reaches the main thread as a Qt signal.
#include "platform/termination_signal.h"
#include "support/test_main.h"

#include <QProcess>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace qbk;

class TestTerminationSignal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sigtermBecomesASignal();
    void loopThatCannotReturnStillEnds();
};

void TestTerminationSignal::sigtermBecomesASignal()
{
    TerminationSignal *signal = TerminationSignal::instance();
    QVERIFY(signal);
    QCOMPARE(TerminationSignal::instance(), signal);
    QSignalSpy spy(signal, &TerminationSignal::terminationRequested);
    // The process goes on: the handler replaced the default action.
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QTRY_COMPARE(spy.size(), 1);
    // Several at once before the loop turns come out as one request.
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGTERM);
    QTRY_VERIFY(spy.size() >= 2);
    QVERIFY(spy.size() <= 3);
    // From another thread too.
    const qsizetype before = spy.size();
    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    QTRY_COMPARE(spy.size(), before + 1);
}

void TestTerminationSignal::loopThatCannotReturnStillEnds()
{
    QProcess child;
    child.start(QStringLiteral(QBK_TERMINATION_CHILD), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(10000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    // The request is heard although the loop never waits for input again;
    // the loop cannot return to quit, so the deadline ends the process, as
    // SIGTERM's default action would have.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("requested"));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), SIGTERM);
}

QTEST_GUILESS_MAIN(TestTerminationSignal)
#include "tst_termination_signal.moc"
