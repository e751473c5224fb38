/*
 * Checks crash capture from the dying process to the harvest on the next start. Some tests write a
 * capture or context file by hand and harvest it in this process. The others run the crash child
 * program, which dies by a signal or exits, and then read or harvest what it left in the data
 * folder named by its second argument. Each run begins with a new crash folder, a manual clock and
 * a reset note registry, all set up in init.
 */
#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_store.h"
#include "crash/note_registry.h"
#include "platform/testing/manual_clock.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <utime.h>

// POSIX leaves this variable for the program to declare. It goes to posix_spawn as it stands, so
// the child gets whatever environment this process has at that moment.
extern char **environ;

using namespace qbk;

namespace {

// How a child ended: its signal, or -1 when it exited.
int runChild(const QString &mode, const QString &dataHome)
{
    // These byte arrays own the argument text and must live until posix_spawn has returned, since
    // argv only holds pointers into them.
    const QByteArray program = QByteArrayLiteral(QBK_CRASH_CHILD);
    const QByteArray m = mode.toLocal8Bit();
    const QByteArray d = QFile::encodeName(dataHome);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(m.constData()),
                    const_cast<char *>(d.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number. A failed spawn or wait gives -2, which is neither a
    // signal number nor the -1 of a normal exit, so it cannot match what a caller expects.
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0)
        return -2;
    int status = 0;
    // Waits with no time limit, so this helper suits only modes that are sure to end. A start that
    // might hang is run through QProcess instead, as in obstaclesAreReplaced.
    if (waitpid(pid, &status, 0) != pid)
        return -2;
    // WTERMSIG has a meaning only once WIFSIGNALED holds. The exit code is not looked at: a child
    // that exits with 1 gives -1, just as one that exits with 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// A socket file at `path`, bound from its folder (a socket's address is
// short); the file stays when the socket is closed.
bool makeSocketFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The working folder belongs to the whole process, so it is remembered here and put back after
    // the bind, whether or not that worked.
    const QString back = QDir::currentPath();
    if (!QDir::setCurrent(QFileInfo(path).path()))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address { };
    address.sun_family = AF_UNIX;
    const QByteArray n = QFile::encodeName(name);
    std::memcpy(address.sun_path, n.constData(), size_t(n.size()));
    // The && keeps bind from running on a failed descriptor. It is bind that creates the file;
    // close only ends the socket, and nothing here unlinks the name.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    QDir::setCurrent(back);
    return bound;
}

} // namespace

// A slot with the suffix _data fills the rows for the slot of the same name without it, and Qt
// Test runs init, the test and cleanup once per row. A failed QVERIFY or QCOMPARE leaves the slot
// at once, so the lines after it may count on it, for example when they dereference an optional.
class TestCrashCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void harvest_data();
    void harvest();
    void harvestLeavesWhatHasNothingToRead_data();
    void harvestLeavesWhatHasNothingToRead();
    void harvestUsesTheContext();
    void context_data();
    void context();
    void contextWrittenOnEveryCall();
    void exceptionBlock();

    void realCrash_data();
    void realCrash();
    void conservativeCaptureWritesNoException();
    void cleanRunLeavesOnlyTheHeader();
    void obstaclesAreReplaced_data();
    void obstaclesAreReplaced();
    void obstacleThatStaysTurnsCaptureOff();

private:
    // A member and not a local of init, because the shared clock points at it until cleanup.
    ManualClock m_clock;
    // Optional so that init can build a new folder for each run; emplace destroys the previous one
    // first.
    std::optional<test::CrashFolder> m_folder;
};

void TestCrashCapture::init()
{
    m_folder.emplace(QStringLiteral("crash-capture"));
    Clock::setShared(&m_clock);
    NoteRegistry::resetForTesting();
}

// Undoes the process-wide state. The registry is reset on both sides of a test, so notes
// registered by one, as in exceptionBlock, do not stay behind for later code.
void TestCrashCapture::cleanup()
{
    Clock::setShared(nullptr);
    NoteRegistry::resetForTesting();
}

// To be accepted, the schema line must be followed by a kind from the known set, a reason that is
// not empty and the line --stack-- with its line feed. What comes after is the stack, which may be
// empty. Rejected rows leave the last three columns empty, as harvest returns before it fetches
// them.
void TestCrashCapture::harvest_data()
{
    QTest::addColumn<QByteArray>("capture");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("stack");

    const QByteArray h = "schema=identity-v1\n";
    QTest::newRow("header only") << h << false << ""
                                 << ""
                                 << "";
    QTest::newRow("empty stack") << h + "kind=crash\nreason=Fatal SIGSEGV\n--stack--\n"
                                 << true << "crash"
                                 << "Fatal SIGSEGV"
                                 << "";
    QTest::newRow("stack lines") << h + "kind=crash\nreason=Fatal SIGBUS\n--stack--\n0 a 0x1\n1 b 0x2\n"
                                 << true << "crash"
                                 << "Fatal SIGBUS"
                                 << "0 a 0x1\n1 b 0x2\n";
    QTest::newRow("hang") << h + "kind=hang\nreason=r\n--stack--\n"
                          << true << "hang"
                          << "r"
                          << "";
    QTest::newRow("fatal") << h + "kind=fatal\nreason=r\n--stack--\n"
                           << true << "fatal"
                           << "r"
                           << "";
    // Differs from an accepted capture only in the last byte: a marker line cut off before its
    // line feed does not count.
    QTest::newRow("without final line feed") << h + "kind=crash\nreason=r\n--stack--" << false << ""
                                             << ""
                                             << "";
    QTest::newRow("kind outside the set") << h + "kind=oops\nreason=r\n--stack--\n"
                                          << false << ""
                                          << ""
                                          << "";
    QTest::newRow("empty reason") << h + "kind=crash\nreason=\n--stack--\n"
                                  << false << ""
                                  << ""
                                  << "";
    QTest::newRow("fourth line") << h + "kind=crash\nreason=r\n--trace--\n"
                                 << false << ""
                                 << ""
                                 << "";
    QTest::newRow("other schema") << QByteArray("schema=identity-v2\nkind=crash\nreason=r\n--stack--\n") << false << ""
                                  << ""
                                  << "";
    // The first of two blocks gives kind and reason. The second is not parsed but stays as plain
    // text at the end of the stack, so the exception's message is not replaced by the general
    // abort reason.
    QTest::newRow("exception then abort") << h
            + "kind=crash\nreason=std::logic_error: bad\n--stack--\nf1\nf2\nkind=crash\nreason=Fatal SIGABRT\n"
              "--stack--\ns1\n" << true << "crash"
                                          << "std::logic_error: bad"
                                          << "f1\nf2\nkind=crash\nreason=Fatal SIGABRT\n--stack--\ns1\n";
    // Both fields are redacted: the two blanks and the address in the reason become one blank and
    // [email], and the user name in the home path becomes [user]. The hexadecimal frame address
    // must come through unchanged.
    QTest::newRow("redacted on harvest") << h
            + "kind=crash\nreason=mail  a@b.cd\n--stack--\n/home/zoe/x 0x00007fff5fbff8a0\n"
                                         << true << "crash"
                                         << "mail [email]"
                                         << "/home/[user]/x 0x00007fff5fbff8a0\n";
}

void TestCrashCapture::harvest()
{
    QFETCH(QByteArray, capture);
    QFETCH(bool, accepted);
    QVERIFY(m_folder->write(CrashStore::kPendingFile, capture));
    // The context is valid in every row, so whether a crash comes back depends on the capture
    // alone.
    QVERIFY(m_folder->write(CrashStore::kContextFile, "launchedAt=0\nscreen=queue\npaired=1\n"));
    const std::optional<PendingCrash> crash = CrashStore::harvestPendingCrash();
    QCOMPARE(crash.has_value(), accepted);
    // A rejected capture takes the context with it: harvest deletes both files itself, while after
    // a success the deleting is left to the caller.
    if (!accepted) {
        QVERIFY(!QFile::exists(m_folder->file(CrashStore::kPendingFile)));
        QVERIFY(!QFile::exists(m_folder->file(CrashStore::kContextFile)));
        return;
    }
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, stack);
    QCOMPARE(crash->kind, kind);
    QCOMPARE(crash->reason, reason);
    QCOMPARE(crash->stack, stack);
    QCOMPARE(crash->screen, "queue");
    QCOMPARE(crash->pairedAtCapture, std::optional<bool>(true));
    QVERIFY(!crash->wireData);
    QVERIFY(!crash->lowMemory);
    QVERIFY(CrashStore::isCanonicalCrashId(crash->id));
    QCOMPARE(crash->id, crash->id.toLower());
    // Nothing is deleted after a success.
    QVERIFY(QFile::exists(m_folder->file(CrashStore::kPendingFile)));
    // Called again below with the file already gone, which has to be harmless.
    CrashStore::deletePendingFile();
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kPendingFile)));
    CrashStore::deletePendingFile();
}

// Unlike the rejected rows of harvest_data, these captures give no text to judge, and harvest must
// leave the files in place. The bytes FF and FE never occur in valid UTF-8, so the third one is
// not text although its lines have the right shape.
void TestCrashCapture::harvestLeavesWhatHasNothingToRead_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("capture");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("not UTF-8") << true << QByteArray("schema=identity-v1\nkind=crash\nreason=\xff\xfe\n--stack--\n");
}

void TestCrashCapture::harvestLeavesWhatHasNothingToRead()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, capture);
    if (present)
        QVERIFY(m_folder->write(CrashStore::kPendingFile, capture));
    QVERIFY(m_folder->write(CrashStore::kContextFile, "launchedAt=0\nscreen=queue\npaired=1\n"));
    QVERIFY(!CrashStore::harvestPendingCrash());
    // Compared with present and not with true: in the missing row, harvest must not create the
    // file either.
    QCOMPARE(QFile::exists(m_folder->file(CrashStore::kPendingFile)), present);
    QVERIFY(QFile::exists(m_folder->file(CrashStore::kContextFile)));
}

void TestCrashCapture::harvestUsesTheContext()
{
    QVERIFY(m_folder->write(CrashStore::kPendingFile, "schema=identity-v1\nkind=crash\nreason=r\n--stack--\n"));
    // The modification time of the capture serves as the time of the crash. It is a whole second,
    // as utime stores no fraction, so crash->at can be compared exactly.
    const QDateTime modified(QDate(2026, 1, 5), QTime(8, 59, 0), QTimeZone::utc());
    struct utimbuf times {
        modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()
    };
    // Has to follow the write, which itself sets the modification time to the present.
    QCOMPARE(::utime(QFile::encodeName(m_folder->file(CrashStore::kPendingFile)).constData(), &times), 0);

    // Launched 90.5 s before the capture file was last written.
    const qint64 launched = modified.toMSecsSinceEpoch() - 90500;
    // modified is 08:59:00.000, so launched is 08:57:29.500 and the uptime comes out as 90500 ms.
    QVERIFY(m_folder->write(CrashStore::kContextFile,
                            "launchedAt=" + QByteArray::number(launched) + "\nscreen=settings\npaired=0\n"));
    std::optional<PendingCrash> crash = CrashStore::harvestPendingCrash();
    QVERIFY(crash);
    QCOMPARE(crash->at, modified);
    QCOMPARE(crash->uptimeMs, std::optional<qint64>(90500));
    QCOMPARE(crash->screen, "settings");
    QCOMPARE(crash->pairedAtCapture, std::optional<bool>(false));

    // A launch after the crash gives no negative uptime.
    QVERIFY(m_folder->write(CrashStore::kContextFile,
                            "launchedAt=" + QByteArray::number(modified.toMSecsSinceEpoch() + 1000)
                                + "\nscreen=queue\npaired=1\n"));
    // The capture is still there, since a successful harvest deletes nothing. With its time set
    // again the launch lies 1000 ms after the crash, and the difference of -1000 is raised to 0.
    QCOMPARE(::utime(QFile::encodeName(m_folder->file(CrashStore::kPendingFile)).constData(), &times), 0);
    crash = CrashStore::harvestPendingCrash();
    QCOMPARE(crash->uptimeMs, std::optional<qint64>(0));

    // A malformed context never rejects the crash.
    QVERIFY(m_folder->write(CrashStore::kContextFile, "garbage"));
    crash = CrashStore::harvestPendingCrash();
    QVERIFY(crash);
    // Each field has its own fallback: the screen becomes unknown, the uptime 0, and the paired
    // flag has no value, which is not the same as false.
    QCOMPARE(crash->screen, "unknown");
    QCOMPARE(crash->uptimeMs, std::optional<qint64>(0));
    QVERIFY(!crash->pairedAtCapture);
}

// A valid context is exactly three lines, each ended by a line feed, with a finite launch time
// that is not negative, a screen from the known set, and 0 or 1 for paired.
void TestCrashCapture::context_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("paired, queue") << QByteArray("launchedAt=1767600000000\nscreen=queue\npaired=1\n") << true;
    // 1.7676e12 is 1767600000000, the number in the row above, so the launch time may be written
    // as a floating-point number and not only as plain digits.
    QTest::newRow("exponent and fraction") << QByteArray("launchedAt=1.7676e12\nscreen=line\npaired=0\n") << true;
    QTest::newRow("fourth line") << QByteArray("launchedAt=1\nscreen=queue\npaired=1\nmore\n") << false;
    QTest::newRow("no final line feed") << QByteArray("launchedAt=1\nscreen=queue\npaired=1") << false;
    QTest::newRow("negative launch") << QByteArray("launchedAt=-5\nscreen=queue\npaired=1\n") << false;
    QTest::newRow("not a number") << QByteArray("launchedAt=soon\nscreen=queue\npaired=1\n") << false;
    QTest::newRow("infinite") << QByteArray("launchedAt=inf\nscreen=queue\npaired=1\n") << false;
    QTest::newRow("screen outside the set") << QByteArray("launchedAt=1\nscreen=home\npaired=1\n") << false;
    QTest::newRow("paired=2") << QByteArray("launchedAt=1\nscreen=queue\npaired=2\n") << false;
    QTest::newRow("not UTF-8") << QByteArray("launchedAt=1\nscreen=\xff\npaired=1\n") << false;
}

void TestCrashCapture::context()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QVERIFY(m_folder->write(CrashStore::kContextFile, bytes));
    const CrashStore::Context c = CrashStore::readContext();
    // One bad line voids the whole context: in the row paired=2 the launch time and the screen are
    // good, yet neither is returned.
    QCOMPARE(c.launchedAt.has_value(), valid);
    QCOMPARE(c.paired.has_value(), valid);
    if (!valid)
        QCOMPARE(c.screen, "unknown");
}

void TestCrashCapture::contextWrittenOnEveryCall()
{
    // The milliseconds must survive both ways: 09:00:00.123 UTC on this day is 1767603600123 ms
    // since the epoch.
    const QDateTime launched(QDate(2026, 1, 5), QTime(9, 0, 0, 123), QTimeZone::utc());
    CrashStore::writeContext("queue", launched, true);
    QCOMPARE(m_folder->read(CrashStore::kContextFile), "launchedAt=1767603600123\nscreen=queue\npaired=1\n");
    QVERIFY(QFile::remove(m_folder->file(CrashStore::kContextFile)));
    // Same arguments as the first call, with the file removed in between. A store that skipped the
    // write because nothing had changed would leave no file here.
    CrashStore::writeContext("queue", launched, true);
    QCOMPARE(m_folder->read(CrashStore::kContextFile), "launchedAt=1767603600123\nscreen=queue\npaired=1\n");
    QCOMPARE(CrashStore::lastScreen(), "queue");
    QCOMPARE(CrashStore::lastLaunchedAt(), launched);
    QVERIFY(CrashStore::lastPaired());
    const CrashStore::Context back = CrashStore::readContext();
    QCOMPARE(back.launchedAt, std::optional<QDateTime>(launched));
    QCOMPARE(back.screen, "queue");
}

void TestCrashCapture::exceptionBlock()
{
    QStringList frames;
    // 45 frames against a limit of 40: frames 0 to 39 are kept, 40 to 44 dropped. With an empty
    // message the reason ends at the colon, without a trailing blank.
    for (int i = 0; i < 45; ++i)
        frames.append(QStringLiteral("%1 frame").arg(i));
    const QByteArray block = CrashStore::exceptionBlock("MyError", "", frames);
    QVERIFY(block.startsWith("kind=crash\nreason=MyError:\n--stack--\n0 frame\n"));
    QVERIFY(block.endsWith("39 frame\n"));
    QVERIFY(!block.contains("40 frame"));

    // With this note registered the block comes back empty, though neither the name, the message
    // nor the frames contain it. Callers must expect an empty block as an ordinary result.
    NoteRegistry::replace({"ab"}, NoteRegistry::kComposeNote);
    QVERIFY(CrashStore::exceptionBlock("MyError", "why", frames).isEmpty());
}

// mode tells the child how to die, signal is what ends the process, and reason is what the first
// block in the capture says. For exceptions the last two differ: std::terminate ends in abort,
// while the reason still names the exception.
void TestCrashCapture::realCrash_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("SIGSEGV") << "segv" << SIGSEGV << "Fatal SIGSEGV";
    QTest::newRow("SIGABRT") << "abort" << SIGABRT << "Fatal SIGABRT";
    QTest::newRow("SIGFPE") << "fpe" << SIGFPE << "Fatal SIGFPE";
    // A handler cannot run on a stack that has just run out, so a recorded reason shows that it
    // ran on an alternate one.
    QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "Fatal SIGSEGV";
    // The socket thread has an alternate signal stack of its own.
    QTest::newRow("stack overflow on the socket thread") << "socket-overflow" << SIGSEGV << "Fatal SIGSEGV";
    QTest::newRow("uncaught exception") << "exception" << SIGABRT
                                        << "std::runtime_error: lookup failed for [email]: [note]";
    QTest::newRow("exception from a slot")
        << "slot-exception" << SIGABRT << "std::runtime_error: lookup failed for [email]: [note]";
    QTest::newRow("exception naming the device token")
        << "token-exception" << SIGABRT
        << "std::runtime_error: GET state failed for [email]: token [token] (Bearer [token] t=[token])";
    // Redacted and cut to 300 characters while the process dies.
    QString letters(100000, u'a');
    // 7 and 26 share no factor, so each run of 26 letters holds the whole alphabet, and i / 26
    // shifts each run by one: i = 1 gives h, i = 26 gives b. The child's message has to follow the
    // same sequence, or the reason will not match.
    for (qsizetype i = 0; i < letters.size(); ++i)
        letters[i] = QChar(u'a' + char16_t((i * 7 + i / 26) % 26));
    // The head is 33 characters long, so 267 letters fill the reason up to 300. The limit counts
    // the text after redaction, with the placeholder in it.
    const QString head = QStringLiteral("std::runtime_error: mail [email] ");
    QTest::newRow("exception of 100,000 letters")
        << "long-exception" << SIGABRT << head + letters.left(300 - head.size());
}

void TestCrashCapture::realCrash()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, reason);
    QCOMPARE(runChild(mode, m_folder->dataHome), signal);

    // The raw bytes are checked before the harvest, because harvest redacts too and would hide a
    // secret that the dying process had written out. The token is also looked for in its
    // percent-encoded form, where the hyphen is %2D.
    const QByteArray raw = m_folder->read(CrashStore::kPendingFile);
    QVERIFY2(raw.startsWith("schema=identity-v1\nkind=crash\n"), raw.constData());
    QVERIFY(!raw.contains("jane.doe@example.org"));
    QVERIFY(!raw.contains("secret gauze note"));
    QVERIFY(!raw.contains("device-token-1") && !raw.contains("device%2Dtoken"));

    const std::optional<PendingCrash> crash = CrashStore::harvestPendingCrash();
    QVERIFY(crash);
    QCOMPARE(crash->kind, "crash");
    QCOMPARE(crash->reason, reason);
    // Screen, pairing and uptime come from the context the child left. Its launch time has to lie
    // at least 4 s before the crash for the lower bound to hold.
    QCOMPARE(crash->screen, "send");
    QCOMPARE(crash->pairedAtCapture, std::optional<bool>(true));
    QVERIFY(crash->uptimeMs);
    QVERIFY2(*crash->uptimeMs >= 4000 && *crash->uptimeMs < 120000, QByteArray::number(*crash->uptimeMs));
    QVERIFY2(crash->stack.contains("crash_child"), qPrintable(crash->stack));
    if (mode.contains("exception")) {
        // The abort that follows adds its own block to the stack.
        QVERIFY(crash->stack.contains("\nkind=crash\nreason=Fatal SIGABRT\n--stack--\n"));
    }
}

// The child still dies by SIGABRT in this mode, but the signal block alone is recorded, so the
// reason is the general one and the exception's type appears nowhere in the file.
void TestCrashCapture::conservativeCaptureWritesNoException()
{
    QCOMPARE(runChild("conservative", m_folder->dataHome), SIGABRT);
    const std::optional<PendingCrash> crash = CrashStore::harvestPendingCrash();
    QVERIFY(crash);
    QCOMPARE(crash->reason, "Fatal SIGABRT");
    QVERIFY(!m_folder->read(CrashStore::kPendingFile).contains("runtime_error"));
}

void TestCrashCapture::cleanRunLeavesOnlyTheHeader()
{
    QCOMPARE(runChild("exit", m_folder->dataHome), -1);
    // The header is there without any crash, so a pending file by itself does not mean that the
    // last run crashed. Harvest has to tell the two apart and clear both files.
    QCOMPARE(m_folder->read(CrashStore::kPendingFile), "schema=identity-v1\n");
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(m_folder->file(CrashStore::kPendingFile)).constData(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode must be
    // exactly read and write for the owner.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QVERIFY(!CrashStore::harvestPendingCrash());
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kPendingFile)));
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kContextFile)));
}

// Something that is no regular file at a crash file's name: start does not
// hang on it, never follows it, removes it, and the next crash is recorded.
void TestCrashCapture::obstaclesAreReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("obstacle");
    for (const QString &name :
         {CrashStore::kPendingFile, CrashStore::kContextFile, CrashStore::kConsentFile, CrashStore::kQueueFile}) {
        for (const char *obstacle : {"pipe", "folder", "link", "socket"})
            QTest::addRow("%s at %s", obstacle, qPrintable(name)) << name << QString::fromLatin1(obstacle);
    }
}

void TestCrashCapture::obstaclesAreReplaced()
{
    QFETCH(QString, name);
    QFETCH(QString, obstacle);
    // The folder has to exist before an obstacle can be put in it; the child then meets the
    // obstacle at its start.
    QVERIFY(QDir().mkpath(m_folder->dir()));
    const QString outside = m_folder->dataHome + QStringLiteral("/outside");
    {
        // The target of the link rows, outside the crash folder. Had the child written through the
        // link, this text would have changed. The block closes the file, so the text is written
        // out before the child runs.
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("untouched\n");
    }
    const QByteArray at = QFile::encodeName(m_folder->file(name));
    // The pipe is the kind that can hang a start: a plain open of a pipe waits until the other end
    // is opened too.
    if (obstacle == "pipe")
        QCOMPARE(::mkfifo(at.constData(), 0600), 0);
    else if (obstacle == "folder")
        QCOMPARE(::mkdir(at.constData(), 0700), 0);
    else if (obstacle == "link")
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), at.constData()), 0);
    else
        QVERIFY(makeSocketFile(m_folder->file(name)));

    QProcess child;
    child.start(QStringLiteral(QBK_CRASH_CHILD), {QStringLiteral("start-then-segv"), m_folder->dataHome});
    // (A start that hangs is ended here rather than by the test's time-out.)
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("start hung");
    }
    // CrashExit only says that the child did not exit normally; that the signal was SIGSEGV is
    // seen from the harvested reason at the end.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The child leaves the length of its own start here in milliseconds. The file lies in the data
    // folder and not in the crash folder, so the listing below does not meet it.
    QFile took(m_folder->dataHome + QStringLiteral("/start-ms"));
    QVERIFY(took.open(QIODevice::ReadOnly));
    bool ok = false;
    const qint64 ms = took.readAll().toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("start took %1 ms").arg(ms)));

    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("untouched\n"));
    }
    // Whatever is in the folder now is a regular file.
    for (const QString &entry :
         QDir(m_folder->dir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // lstat does not follow links, so a link left in place fails S_ISREG even when its target
        // is a regular file. QDir::System is what brings pipes and sockets into the listing.
        struct stat st { };
        QCOMPARE(::lstat(QFile::encodeName(m_folder->file(entry)).constData(), &st), 0);
        QVERIFY2(S_ISREG(st.st_mode), qPrintable(entry));
    }
    const std::optional<PendingCrash> crash = CrashStore::harvestPendingCrash();
    QVERIFY(crash);
    QCOMPARE(crash->reason, "Fatal SIGSEGV");
}

// Only an obstacle that cannot be removed (a folder that holds something)
// keeps capture off, and the log says why.
void TestCrashCapture::obstacleThatStaysTurnsCaptureOff()
{
    // Makes a folder at the capture file's own name with another inside it, which rmdir refuses to
    // remove.
    QVERIFY(QDir().mkpath(m_folder->file(CrashStore::kPendingFile) + QStringLiteral("/kept")));
    QProcess child;
    child.start(QStringLiteral(QBK_CRASH_CHILD), {QStringLiteral("start-then-segv"), m_folder->dataHome});
    QVERIFY(child.waitForFinished(30000));
    // The child still starts and reaches its crash: an obstacle costs the capture, not the run.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray log = child.readAllStandardError();
    QVERIFY2(
        log.contains("quillbrook: crash capture is off: " + QFile::encodeName(m_folder->file(CrashStore::kPendingFile))
                     + " is a folder and cannot be removed"),
        log.constData());
    // What the folder holds must be left alone, so nothing may be removed recursively to make
    // room.
    QVERIFY(QFileInfo(m_folder->file(CrashStore::kPendingFile) + QStringLiteral("/kept")).isDir());
}

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file; without
// it the class's meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestCrashCapture)
#include "tst_crash_capture.moc"
