// Waiting for a job: resumed from the event loop once it has finished, and
// at once when it is destroyed first, so that no frame waits for a turn of
// the event loop that never comes.
#include "platform/finished_awaiter.h"
#include "support/test_main.h"

#include <QCoro/QCoroTask>

using namespace qbk;

namespace {

// A job as the awaiter expects one.
class Job : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    void finish()
    {
        m_finished = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

QCoro::Task<> awaitJob(Job *job, int *resumed)
{
    FinishedAwaiter<Job> finished(job);
    co_await finished;
    ++*resumed;
}

} // namespace

class TestFinishedAwaiter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resumesOnce_data();
    void resumesOnce();
    void finishedJobDoesNotSuspend();
};

void TestFinishedAwaiter::resumesOnce_data()
{
    QTest::addColumn<bool>("finish");
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<int>("resumedBeforeTheLoop");
    QTest::newRow("finished: from the event loop") << true << false << 0;
    QTest::newRow("destroyed unfinished: at once") << false << true << 1;
    QTest::newRow("finished, destroyed before the loop turns: at once") << true << true << 1;
}

void TestFinishedAwaiter::resumesOnce()
{
    QFETCH(bool, finish);
    QFETCH(bool, destroy);
    QFETCH(int, resumedBeforeTheLoop);
    int resumed = 0; // outlives the job, which may resume the frame as it goes
    auto job = std::make_unique<Job>();
    QCoro::Task<> waiting = awaitJob(job.get(), &resumed);
    QCOMPARE(resumed, 0);
    if (finish)
        job->finish();
    QCOMPARE(resumed, 0); // never inside the job's own signal
    if (destroy)
        job.reset();
    QCOMPARE(resumed, resumedBeforeTheLoop);
    QCOMPARE(waiting.isReady(), resumedBeforeTheLoop == 1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(resumed, 1);
    QVERIFY(waiting.isReady());
    job.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(resumed, 1);
}

void TestFinishedAwaiter::finishedJobDoesNotSuspend()
{
    Job job;
    job.finish();
    int resumed = 0;
    QCoro::Task<> waiting = awaitJob(&job, &resumed);
    QCOMPARE(resumed, 1);
    QVERIFY(waiting.isReady());
}

QTEST_GUILESS_MAIN(TestFinishedAwaiter)
#include "tst_finished_awaiter.moc"
