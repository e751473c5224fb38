// Whether the login session is closing, as logind tells it, against a fake
// logind on the test's private session bus.
#include "platform/login_session.h"
#include "support/fake_logind.h"
#include "support/test_main.h"

#include <qcoro/qcorotask.h>

#include <unistd.h>

using namespace qbk;
using namespace qbk::test;

class TestLoginSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void state_data();
    void state();
    void withoutLogind();
    void logindThatDoesNotAnswer();
};

void TestLoginSession::state_data()
{
    QTest::addColumn<bool>("inSession"); // this process is one of the session's
    QTest::addColumn<QString>("envSessionId");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("closing");
    QTest::newRow("closing, found by process") << true << "" << "closing" << true;
    QTest::newRow("active") << true << "" << "active" << false;
    QTest::newRow("online") << true << "" << "online" << false;
    QTest::newRow("Closing is not closing") << true << "" << "Closing" << false;
    QTest::newRow("closing, found by session id") << false << "c1" << "closing" << true;
    QTest::newRow("another session id") << false << "c9" << "closing" << false;
    QTest::newRow("no session at all") << false << "" << "closing" << false;
}

void TestLoginSession::state()
{
    QFETCH(bool, inSession);
    QFETCH(QString, envSessionId);
    QFETCH(QString, state);
    QFETCH(bool, closing);
    FakeLogind logind;
    QVERIFY(logind.start());
    const uint pid = uint(::getpid());
    logind.setSession(QStringLiteral("c1"), inSession ? QList<uint>{pid} : QList<uint>{pid + 1}, state);
    LogindLoginSession session(QDBusConnection::sessionBus(), pid, envSessionId);
    QCOMPARE(QCoro::waitFor(session.isClosing()), closing);
    // Asked anew each time: the state of the moment counts.
    logind.setSessionState(closing ? QStringLiteral("active") : QStringLiteral("closing"));
    const bool found = inSession || envSessionId == u"c1";
    QCOMPARE(QCoro::waitFor(session.isClosing()), found && !closing);
}

void TestLoginSession::withoutLogind()
{
    LogindLoginSession session(QDBusConnection::sessionBus(), uint(::getpid()), QStringLiteral("c1"));
    QVERIFY(!QCoro::waitFor(session.isClosing()));
    LogindLoginSession offline(QDBusConnection(QStringLiteral("qbk-no-such-connection")), 1, QString());
    QVERIFY(!QCoro::waitFor(offline.isClosing()));
}

void TestLoginSession::logindThatDoesNotAnswer()
{
    // The bus's time limit ends each question (here 100 ms instead of 1 s);
    // silence counts as not closing.
    FakeLogind logind;
    QVERIFY(logind.start());
    logind.setSession(QStringLiteral("c1"), {uint(::getpid())}, QStringLiteral("closing"));
    logind.setSilent(true);
    LogindLoginSession session(QDBusConnection::sessionBus(), uint(::getpid()), QStringLiteral("c1"), 100);
    QVERIFY(!QCoro::waitFor(session.isClosing()));
    QCOMPARE(logind.sessionLookups(), 2); // by process, then by session id
}

QTEST_GUILESS_MAIN(TestLoginSession)
#include "tst_login_session.moc"
