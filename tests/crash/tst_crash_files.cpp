/*
 * Checks how the crash store keeps its files on disk: which folder it picks, with what
 * permissions, and what becomes of the consent file and the queue when they are good, damaged, too
 * old or made by someone else. The tests call CrashStore in this process and then look at the
 * folder with stat, links and raw reads, so both the returned value and the file left behind
 * count. A load can change the disk, since it removes what it refuses, so the order of a load and
 * a look at the file matters. The queue's age limit follows the manual clock that init sets.
 */
#include "crash/crash_capture.h"
#include "crash/crash_fixture.h"
#include "crash/crash_folder.h"
#include "crash/crash_store.h"
#include "platform/testing/manual_clock.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

using namespace qbk;
using test::crashId;
using test::fixtureCrash;

// The store works out its folder from the environment on each call, so a test can move it by
// changing XDG_DATA_HOME, HOME or TMPDIR, without a new process.
class TestCrashFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void folderAndPermissions();
    void openFoldersAreTightened();
    void foreignFolderIsNotUsed();
    void untrustedFilesAreRemovedUnread_data();
    void untrustedFilesAreRemovedUnread();
    void temporaryFolderFallback();
    void missingParentsAreMade();
    void consentRoundTrip();
    void consentWithoutDocumentIsRefused();
    void consentDamaged_data();
    void consentDamaged();
    void consentMissingLeavesFolder();
    void replacementIsAtomic();
    void linksAreNotFollowed();
    void queueLimits();
    void queueAge();
    void queueDamaged_data();
    void queueDamaged();
    void queueDropsBadRecords();
    void queueRemoval();

private:
    QStringList queuedIds() const;

    ManualClock m_clock;
    std::optional<test::CrashFolder> m_folder;
};

void TestCrashFiles::init()
{
    m_folder.emplace(QStringLiteral("crash-files"));
    // The default crash of the fixture is from 08:30:15.25 on the same day, so by this clock it is
    // under half an hour old and far from the queue's limit of seven days.
    m_clock.setWallTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc()));
    Clock::setShared(&m_clock);
}

// The shared pointer to m_clock must not outlive this object.
void TestCrashFiles::cleanup() { Clock::setShared(nullptr); }

// Gives the ids in queue order. It reads through loadQueue, which also drops records and rewrites
// the file, so calling this can change the disk.
QStringList TestCrashFiles::queuedIds() const
{
    QStringList ids;
    for (const PendingCrash &c : CrashStore::loadQueue())
        ids.append(c.id);
    return ids;
}

void TestCrashFiles::folderAndPermissions()
{
    QCOMPARE(CrashStore::directoryPath(), m_folder->dir());
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash()));
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1))));
    struct stat st { };
    // Both levels have to be private: the crash folder and the Quillbrook folder above it.
    QCOMPARE(::stat(QFile::encodeName(m_folder->dir()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(m_folder->dataHome + "/Quillbrook").constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    for (const QString &name : {CrashStore::kConsentFile, CrashStore::kQueueFile}) {
        QCOMPARE(::stat(QFile::encodeName(m_folder->file(name)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
    // Nothing but the two files: no temporary file is left behind.
    QCOMPARE(QDir(m_folder->dir()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{CrashStore::kConsentFile, CrashStore::kQueueFile}));
}

void TestCrashFiles::openFoldersAreTightened()
{
    const QString parent = m_folder->dataHome + QStringLiteral("/Quillbrook");
    QVERIFY(QDir().mkpath(m_folder->dir()));
    // Folders made by mkpath are subject to the umask, so chmod is needed to have them really open
    // to everyone.
    for (const QString &folder : {parent, m_folder->dir()})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // Asking for the path is what does the work: it sets both folders to 0700 and goes on using
    // them. In temporaryFolderFallback an open folder under TMPDIR is refused instead.
    QCOMPARE(CrashStore::directoryPath(), m_folder->dir());
    for (const QString &folder : {parent, m_folder->dir()}) {
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
}

// Another user's folder is not used: the crash files go where they go when
// the folder cannot be made.
void TestCrashFiles::foreignFolderIsNotUsed()
{
    if (::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root.");
    const QString tmp = test::scratchDir(QStringLiteral("crash-files-foreign-tmp"));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    // First only the crash folder belongs to someone else, then only its parent; either is enough
    // to give up the place. The tree is removed after each round so that the second one starts
    // with folders of this user.
    for (const QString &foreign : {m_folder->dir(), m_folder->dataHome + QStringLiteral("/Quillbrook")}) {
        QVERIFY(QDir().mkpath(m_folder->dir()));
        // 4242 serves only as an id other than 0, the one this test runs under. The expected
        // fallback is therefore Quillbrook-0/crash in the temporary folder.
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        QCOMPARE(CrashStore::directoryPath(), tmp + QStringLiteral("/Quillbrook-%1/crash").arg(::geteuid()));
        QVERIFY(QDir(m_folder->dataHome + QStringLiteral("/Quillbrook")).removeRecursively());
    }
    qputenv("TMPDIR", oldTmp);
}

// A file the client did not make (another user's, or one others may write)
// is removed without being read, wherever the client reads it.
void TestCrashFiles::untrustedFilesAreRemovedUnread_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<bool>("foreign");
    // Each row has one thing wrong: 0660 adds write access for the group, 0602 adds it for others,
    // and the rows of another user keep the right mode 0600.
    for (const QString &name :
         {CrashStore::kQueueFile, CrashStore::kConsentFile, CrashStore::kContextFile, CrashStore::kPendingFile}) {
        QTest::addRow("%s writable by the group", qPrintable(name)) << name << mode_t(0660) << false;
        QTest::addRow("%s writable by others", qPrintable(name)) << name << mode_t(0602) << false;
        QTest::addRow("%s of another user", qPrintable(name)) << name << mode_t(0600) << true;
    }
}

void TestCrashFiles::untrustedFilesAreRemovedUnread()
{
    QFETCH(QString, name);
    QFETCH(mode_t, mode);
    QFETCH(bool, foreign);
    if (foreign && ::geteuid() != 0)
        QSKIP("Giving a file to another user needs root.");
    // Good content: only where it lies and who made it are wrong.
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1), m_clock.now().addSecs(-60))));
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash(crashId(2), m_clock.now().addSecs(-30))));
    CrashStore::writeContext(QStringLiteral("queue"), m_clock.now().addSecs(-90), true);
    QVERIFY(m_folder->write(CrashStore::kPendingFile, "schema=identity-v1\nkind=crash\nreason=r\n--stack--\n"));
    const QByteArray path = QFile::encodeName(m_folder->file(name));
    // Comes after all the writes, because a save puts a new file in place with its own mode and
    // would undo this.
    QCOMPARE(::chmod(path.constData(), mode), 0);
    // Root can still read a file that belongs to 4242, so a refusal comes from the check of the
    // owner and not from a failed open.
    if (foreign)
        QCOMPARE(::chown(path.constData(), 4242, 4242), 0);

    // Each file has its own reader, so the rule is tried on all four: the reader returns nothing,
    // and the file is gone afterwards.
    if (name == CrashStore::kQueueFile) {
        QVERIFY(CrashStore::loadQueue().isEmpty());
    } else if (name == CrashStore::kConsentFile) {
        QVERIFY(!CrashStore::loadAwaitingConsent());
    } else if (name == CrashStore::kContextFile) {
        QCOMPARE(CrashStore::readContext(), CrashStore::Context{});
    } else {
        QVERIFY(!CrashStore::harvestPendingCrash());
    }
    QVERIFY(!QFileInfo::exists(m_folder->file(name)));
    // The others, the client's own, are read as before.
    if (name != CrashStore::kQueueFile)
        QCOMPARE(queuedIds(), QStringList{crashId(1)});
    if (name != CrashStore::kConsentFile)
        QCOMPARE(CrashStore::loadAwaitingConsent()->id, crashId(2));
}

void TestCrashFiles::temporaryFolderFallback()
{
    const QString tmp = test::scratchDir(QStringLiteral("crash-files-tmp"));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // With both variables empty there is neither a data folder nor a home to build a path from,
    // which leaves TMPDIR.
    qputenv("XDG_DATA_HOME", "");
    qputenv("HOME", "");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    // The user id in the name keeps the users of a shared temporary folder apart.
    const QString mine = tmp + QStringLiteral("/Quillbrook-%1").arg(::geteuid());

    QCOMPARE(CrashStore::directoryPath(), mine + "/crash");
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(mine).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // A folder others can enter, or a link put in its place, is not used.
    QVERIFY(QDir(mine).removeRecursively());
    QCOMPARE(::mkdir(QFile::encodeName(mine).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0777), 0);
    // An open folder in this place is not tightened but refused: the path comes back empty, and a
    // save then returns false.
    QCOMPARE(CrashStore::directoryPath(), QString());
    QVERIFY(!CrashStore::saveAwaitingConsent(fixtureCrash()));
    QVERIFY(QDir(mine).removeRecursively());
    QVERIFY(QDir().mkpath(tmp + "/elsewhere"));
    // The link leads to a folder this user has just made, so it is the link itself that is refused
    // and not what it points to.
    QCOMPARE(::symlink(QFile::encodeName(tmp + "/elsewhere").constData(), QFile::encodeName(mine).constData()), 0);
    QCOMPARE(CrashStore::directoryPath(), QString());

    qputenv("HOME", oldHome);
    qputenv("TMPDIR", oldTmp);
}

// A new user's home has no ~/.local yet, or the data folder is set to a
// path not made so far: the missing folders are made (0700), and the crash
// folder stays there, not in the temporary folder.
void TestCrashFiles::missingParentsAreMade()
{
    const QString base = test::scratchDir(QStringLiteral("crash-files-parents"));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The temporary folder is usable all through the test, so an early fallback would show as a
    // different path and not as an empty one.
    qputenv("TMPDIR", QFile::encodeName(base + "/tmp"));
    QVERIFY(QDir().mkpath(base + "/tmp"));
    // Gives the permission bits of a real folder and mode_t(-1) for anything else, links included,
    // as lstat does not follow them. That value can never equal 0700.
    auto modeOf = [](const QString &path) {
        struct stat st { };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777
                                                                                             : mode_t(-1);
    };

    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/data/deep/share"));
    QCOMPARE(CrashStore::directoryPath(), base + "/data/deep/share/Quillbrook/crash");
    // None of these four existed before the call, so each was made by the store, and each must be
    // private, not only the last.
    for (const char *made : {"/data", "/data/deep", "/data/deep/share", "/data/deep/share/Quillbrook"})
        QCOMPARE(modeOf(base + made), mode_t(0700));
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash()));
    QVERIFY(QFile::exists(base + "/data/deep/share/Quillbrook/crash/" + CrashStore::kConsentFile));

    // No data folder set, a home without .local.
    qputenv("XDG_DATA_HOME", "");
    QVERIFY(QDir().mkpath(base + "/home"));
    qputenv("HOME", QFile::encodeName(base + "/home"));
    // With XDG_DATA_HOME empty, the data folder is .local/share under HOME, the default of the XDG
    // base directory rules.
    QCOMPARE(CrashStore::directoryPath(), base + "/home/.local/share/Quillbrook/crash");
    QCOMPARE(modeOf(base + "/home/.local"), mode_t(0700));
    QCOMPARE(modeOf(base + "/home/.local/share"), mode_t(0700));

    // A file in the way: only then the temporary folder.
    QFile blocker(base + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // blocker is a regular file, so no folder can be made beneath it, and the lookup moves on to
    // TMPDIR.
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/blocker/share"));
    QCOMPARE(CrashStore::directoryPath(), base + QStringLiteral("/tmp/Quillbrook-%1/crash").arg(::geteuid()));

    qputenv("HOME", oldHome);
    qputenv("TMPDIR", oldTmp);
    // Without this the store would go on looking below blocker, away from the files of m_folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder->dataHome));
}

void TestCrashFiles::consentRoundTrip()
{
    PendingCrash crash = fixtureCrash();
    // Set on purpose so that its loss can be seen: the expected crash is cleared of it before the
    // comparison, while the rest has to match.
    crash.pairedAtCapture = true;
    QVERIFY(CrashStore::saveAwaitingConsent(crash));
    const std::optional<PendingCrash> back = CrashStore::loadAwaitingConsent();
    QVERIFY(back);
    crash.pairedAtCapture.reset(); // never stored
    QCOMPARE(*back, crash);
    // The stored date is seconds since 2001 as a floating-point number.
    const QJsonObject o = QJsonDocument::fromJson(m_folder->read(CrashStore::kConsentFile)).object();
    // From 1 January 2001 to 5 January 2026 there are 9135 days, or 789264000 s. The other
    // 30615.25 s make 08:30:15.25. A quarter is exact in binary, so the fraction survives
    // unrounded.
    QCOMPARE(o.value("at").toDouble(), 789294615.25);
    QCOMPARE(o.value("schema").toInt(), 1);
    // JSON strings cannot hold arbitrary bytes, so the document is stored as Base64 and must
    // decode to the same bytes.
    QCOMPARE(QByteArray::fromBase64(o.value("wireData").toString().toLatin1()), *crash.wireData);

    CrashStore::deleteConsentFile();
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kConsentFile)));
    CrashStore::deleteConsentFile(); // already gone: ignored
}

void TestCrashFiles::consentWithoutDocumentIsRefused()
{
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash()));
    const QByteArray before = m_folder->read(CrashStore::kConsentFile);
    PendingCrash bare = fixtureCrash(crashId(2));
    bare.wireData.reset();
    // Starts as false, so the check below shows that the call set it. The refused save must also
    // leave the earlier record as it was, byte for byte.
    bool permanent = false;
    QVERIFY(!CrashStore::saveAwaitingConsent(bare, &permanent));
    QVERIFY(permanent);
    QCOMPARE(m_folder->read(CrashStore::kConsentFile), before);
}

void TestCrashFiles::consentDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QJsonObject good = CrashStore::toJson(CrashStore::StoredCrash::from(fixtureCrash()));
    // Each call spoils one key in a fresh copy of the good record, and an undefined value means
    // that the key is removed. Such a row therefore has a single cause of failure.
    auto with = [&good](const QString &key, const QJsonValue &v) {
        QJsonObject o = good;
        if (v.isUndefined())
            o.remove(key);
        else
            o.insert(key, v);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    // Same id and time as the good record but another reason, so its document is sound in itself
    // and conflicts only when paired with the good record's fields.
    const PendingCrash other = fixtureCrash(test::kCrashId, fixtureCrash().at, "another reason");
    QTest::newRow("not JSON") << QByteArray("{\"id\":");
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("extra key") << with("note", "x");
    QTest::newRow("without lowMemory") << with("lowMemory", QJsonValue::Undefined);
    QTest::newRow("schema 2") << with("schema", 2);
    QTest::newRow("id a number") << with("id", 7);
    QTest::newRow("wireData not Base64") << with("wireData", "***");
    // This row and the next two are well-formed, but the fields and the wire document contradict
    // each other: in the reason, in the time by 1 s, and by a swapped document. A loader that
    // checked only keys and types would accept them.
    QTest::newRow("document disagrees") << with("reason", other.reason);
    QTest::newRow("document of a second later") << with("at", good.value("at").toDouble() + 1);
    QTest::newRow("document of another crash") << with("wireData", QString::fromLatin1(other.wireData->toBase64()));
}

void TestCrashFiles::consentDamaged()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(m_folder->write(CrashStore::kConsentFile, bytes));
    // A refused record is deleted by the load itself, so a later load does not meet it again.
    QVERIFY(!CrashStore::loadAwaitingConsent());
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kConsentFile)));
}

void TestCrashFiles::consentMissingLeavesFolder()
{
    QVERIFY(!CrashStore::loadAwaitingConsent());
    QCOMPARE(QDir(m_folder->dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // A folder in its place is not read: removed when it is empty, left
    // when it holds something.
    QVERIFY(QDir().mkpath(m_folder->file(CrashStore::kConsentFile) + "/kept"));
    QVERIFY(!CrashStore::loadAwaitingConsent());
    QVERIFY(QFileInfo(m_folder->file(CrashStore::kConsentFile)).isDir());
    // Once the inner folder is gone, the same call that left the outer one alone must remove it.
    QVERIFY(QDir(m_folder->file(CrashStore::kConsentFile)).rmdir("kept"));
    QVERIFY(!CrashStore::loadAwaitingConsent());
    QVERIFY(!QFileInfo::exists(m_folder->file(CrashStore::kConsentFile)));
}

void TestCrashFiles::replacementIsAtomic()
{
    // A save replaces the file by a rename: a link to the old file still
    // sees the old bytes, whole.
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash(crashId(1))));
    const QByteArray first = m_folder->read(CrashStore::kConsentFile);
    // A hard link shares the inode with the consent file. Writing in place would change old.json
    // too, while a rename gives the name a new inode and leaves this one alone.
    QCOMPARE(::link(QFile::encodeName(m_folder->file(CrashStore::kConsentFile)).constData(),
                    QFile::encodeName(m_folder->dataHome + "/old.json").constData()),
             0);
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash(crashId(2))));
    QFile old(m_folder->dataHome + "/old.json");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), first);
    QCOMPARE(CrashStore::loadAwaitingConsent()->id, crashId(2));
}

void TestCrashFiles::linksAreNotFollowed()
{
    // A link in place of the consent file is neither read nor written through.
    QVERIFY(QDir().mkpath(m_folder->dir()));
    // The target holds a fully valid record, so a load that followed the link would return a crash
    // and fail the test.
    const QString target = m_folder->dataHome + "/target.json";
    {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(CrashStore::encodeRecord(CrashStore::StoredCrash::from(fixtureCrash())));
    }
    QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                       QFile::encodeName(m_folder->file(CrashStore::kConsentFile)).constData()),
             0);
    QVERIFY(!CrashStore::loadAwaitingConsent());
    // The save must put a file of its own at the name. The target still has the first id in it
    // afterwards, while the load finds id 3.
    QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash(crashId(3))));
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QVERIFY(t.readAll().contains(test::kCrashId.toLatin1()));
    QCOMPARE(CrashStore::loadAwaitingConsent()->id, crashId(3));
}

void TestCrashFiles::queueLimits()
{
    // The crashes are about an hour old and one second apart, so the age limit plays no part here.
    const QDateTime at = m_clock.now().addSecs(-3600);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(i), at.addSecs(i))));
    QCOMPARE(queuedIds(), (QStringList{crashId(1), crashId(2), crashId(3), crashId(4), crashId(5)}));
    // A sixth pushes out the oldest.
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(6), at.addSecs(6))));
    QCOMPARE(queuedIds(), (QStringList{crashId(2), crashId(3), crashId(4), crashId(5), crashId(6)}));
    // A queued id again: replaced at the end, still five.
    PendingCrash again = fixtureCrash(crashId(3), at.addSecs(7), "a newer reason");
    // Id 3 gives up its old place and goes to the end: 2, 3, 4, 5, 6 becomes 2, 4, 5, 6, 3. Since
    // the count does not grow, nothing is pushed out.
    QVERIFY(CrashStore::enqueue(again));
    QCOMPARE(queuedIds(), (QStringList{crashId(2), crashId(4), crashId(5), crashId(6), crashId(3)}));
    QCOMPARE(CrashStore::loadQueue().last(), again);
    QVERIFY(CrashStore::isQueued(crashId(4)));
    QVERIFY(!CrashStore::isQueued(crashId(1)));
    // An invalid crash is not queued and the file is not touched.
    const QByteArray before = m_folder->read(CrashStore::kQueueFile);
    PendingCrash bad = fixtureCrash(crashId(9));
    // Changed after the fixture built its document, so the two no longer agree, the same conflict
    // that consentDamaged_data tries on a stored record.
    bad.reason = "not what the document says";
    QVERIFY(!CrashStore::enqueue(bad));
    QCOMPARE(m_folder->read(CrashStore::kQueueFile), before);
}

void TestCrashFiles::queueAge()
{
    const QDateTime now = m_clock.now();
    // Written while young, read a week later.
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(1), now.addSecs(-10))));
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(2), now.addSecs(-9))));
    // 604800 s are 7 days. The second crash is then 604799 s old and stays, while the first has
    // reached the limit and is dropped, so an age equal to the limit is already too old.
    m_clock.setWallTime(now.addSecs(604800 - 10)); // the first exactly 7 days old
    QCOMPARE(queuedIds(), QStringList{crashId(2)});
    // An 8-day-old crash cannot be queued.
    QVERIFY(!CrashStore::enqueue(fixtureCrash(crashId(3), m_clock.now().addDays(-8))));
    // The refused crash must not cost the record that was already queued.
    QCOMPARE(queuedIds(), QStringList{crashId(2)});
}

void TestCrashFiles::queueDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QJsonObject noId = CrashStore::toJson(CrashStore::StoredCrash::from(fixtureCrash()));
    noId.remove("id");
    // A good record followed by one without an id: the whole file is given up. A record that has
    // its id but is wrong elsewhere is dropped alone, as in queueDropsBadRecords.
    QJsonArray array{CrashStore::toJson(CrashStore::StoredCrash::from(fixtureCrash(crashId(1)))), noId};
    QTest::newRow("not JSON") << QByteArray("[{");
    // A valid record that is not wrapped in an array.
    QTest::newRow("an object") << CrashStore::encodeRecord(CrashStore::StoredCrash::from(fixtureCrash()));
    QTest::newRow("an element without id") << QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void TestCrashFiles::queueDamaged()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(m_folder->write(CrashStore::kQueueFile, bytes));
    // isQueued reads the file as well, so a mere question is enough to delete a damaged queue. Id
    // 1 is in the array of the last row, and the answer is still no.
    QVERIFY(!CrashStore::isQueued(crashId(1)));
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kQueueFile)));
}

void TestCrashFiles::queueDropsBadRecords()
{
    QJsonArray array;
    for (int i = 1; i <= 4; ++i)
        array.append(CrashStore::toJson(CrashStore::StoredCrash::from(fixtureCrash(crashId(i)))));
    // toObject returns a copy, so the changed object has to be assigned back to the array. Indexes
    // 1 and 2 hold ids 2 and 3, which leaves 1 and 4.
    QJsonObject extra = array[1].toObject();
    extra.insert("extra", 1);
    array[1] = extra;
    QJsonObject noLowMemory = array[2].toObject();
    noLowMemory.remove("lowMemory");
    array[2] = noLowMemory;
    QVERIFY(m_folder->write(CrashStore::kQueueFile, QJsonDocument(array).toJson(QJsonDocument::Compact)));

    QCOMPARE(queuedIds(), (QStringList{crashId(1), crashId(4)}));
    // The rest was rewritten.
    QCOMPARE(QJsonDocument::fromJson(m_folder->read(CrashStore::kQueueFile)).array().size(), 2);
}

void TestCrashFiles::queueRemoval()
{
    // No file: removal leaves none behind.
    CrashStore::removeFromQueue({crashId(1)});
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kQueueFile)));

    for (int i = 1; i <= 3; ++i)
        QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(i))));
    // Id 8 is not in the queue and is ignored; it does not keep id 2 from being removed.
    CrashStore::removeFromQueue({crashId(2), crashId(8)});
    QCOMPARE(queuedIds(), (QStringList{crashId(1), crashId(3)}));
    // Taking out the last records removes the file instead of leaving an empty array in it.
    CrashStore::removeFromQueue({crashId(1), crashId(3)});
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kQueueFile)));

    // An empty set does nothing, not even a prune.
    QVERIFY(m_folder->write(CrashStore::kQueueFile, "not json"));
    // The damaged text shows whether the queue was read: a load would have deleted it, as
    // queueDamaged checks.
    CrashStore::removeFromQueue({});
    QCOMPARE(m_folder->read(CrashStore::kQueueFile), QByteArray("not json"));

    // The file still holds the damaged text at this point, so this also shows that bad content
    // does not keep a new crash from being queued.
    QVERIFY(CrashStore::enqueue(fixtureCrash(crashId(4))));
    CrashStore::clearQueue();
    QVERIFY(!QFile::exists(m_folder->file(CrashStore::kQueueFile)));
    QVERIFY(CrashStore::loadQueue().isEmpty());
}

// As the Q_OBJECT class is defined in this .cpp file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCrashFiles)
#include "tst_crash_files.moc"
