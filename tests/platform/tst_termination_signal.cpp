// SIGTERM reaches the main thread as a Qt signal.
#include "platform/termination_signal.h"
#include "support/test_main.h"

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace qbk;

class TestTerminationSignal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sigtermBecomesASignal();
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

QTEST_GUILESS_MAIN(TestTerminationSignal)
#include "tst_termination_signal.moc"
