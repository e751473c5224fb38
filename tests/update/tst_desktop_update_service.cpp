/*
 * Tests DesktopUpdateService from outside: which releases it offers, how it checks the feed,
 * downloads and verifies an image, and where it saves it. The tests fill a Fixture, script the
 * answers of its loopback peer, create the service with make() and compare state(), the peer's
 * request count and the folders on disk. Fixture fields such as bundleVersion and realFolders must
 * be set before make(), which reads them once. Network results are awaited in real time, while
 * timeouts follow a ManualClock moved by hand. The environment is changed for the whole process,
 * so two fixtures must not overlap.
 */
#include "office_peer.h"
#include "platform/testing/memory_user_defaults.h"
#include "signed_image.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include "model/desktop_release.h"
#include "model/json_decode.h"
#include "platform/testing/manual_clock.h"
#include "platform/user_defaults.h"
#include "update/desktop_update_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <sys/stat.h>

using namespace qbk;
using namespace qbk::test;
using Kind = DesktopUpdateService::State::Kind;
using State = DesktopUpdateService::State;
// Lets the two types be columns of a test table, for addColumn and QFETCH. The macro has to stand
// outside any namespace and before its first use.
Q_DECLARE_METATYPE(qbk::DesktopUpdateService::State::Kind)
Q_DECLARE_METATYPE(QList<qbk::test::PeerAnswer>)

namespace {

// 64 lowercase digits; a row of downloads_data offers the same digest in capitals.
QString hexDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Has the length of a SHA-256 digest but is computed from no image, so it serves where nothing
// gets as far as the checksum.
const QString kDigest = QString(64, u'a');

// A release as the service announces it (decoded from JSON, as the store
// hands it on).
DesktopRelease release(qint64 build, const QString &url, std::optional<QString> sha256 = kDigest,
                       const QString &version = QStringLiteral("2.0"))
{
    // An absent digest leaves the key out altogether instead of writing null. A release that does
    // not decode is a mistake in the test itself, so it ends the process.
    QJsonObject mac{{"version", version}, {"build", build}, {"url", url}};
    if (sha256)
        mac.insert("sha256", *sha256);
    const QByteArray json = QJsonDocument(QJsonObject{{"macos", mac}}).toJson(QJsonDocument::Compact);
    const std::optional<DesktopRelease> decoded = decodeJson<DesktopRelease>(json);
    if (!decoded)
        qFatal("release does not decode");
    return *decoded;
}

// The feed's form of a release: the same fields as in release(), but at the top level instead of
// under "macos".
QByteArray manifest(qint64 build, const QString &url, const QString &sha256 = kDigest,
                    const QString &version = QStringLiteral("2.0"))
{
    return QJsonDocument(QJsonObject{{"version", version}, {"build", build}, {"url", url}, {"sha256", sha256}})
        .toJson(QJsonDocument::Compact);
}

// Empty when the file cannot be opened, so comparing with a non-empty image also proves that the
// file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home folder of the test's own, made the process's: $HOME, no
// $XDG_CONFIG_HOME or $XDG_CACHE_HOME, $TMPDIR inside it. Put back when
// it goes.
struct ThrowAwayHome {
    QString path;
    // These members are initialised before the constructor's body runs, so they hold the values
    // from before the change.
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    QByteArray oldTmp = qgetenv("TMPDIR");
    explicit ThrowAwayHome(const QString &dir) : path(dir + u"/home"_qs)
    {
        QDir().mkpath(path);
        QDir().mkpath(dir + u"/tmp"_qs);
        qputenv("HOME", QFile::encodeName(path));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", QFile::encodeName(dir + u"/tmp"_qs));
    }
    ~ThrowAwayHome()
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; the null check brings each back as it was.
        auto restore = [](const char *name, const QByteArray &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldConfig);
        restore("XDG_CACHE_HOME", oldCache);
        restore("TMPDIR", oldTmp);
    }
};

// lstat does not follow links, so a link to a folder counts as no folder. That, a file or a
// missing path gives mode_t(-1), which equals no real mode.
mode_t folderMode(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777
                                                                                         : mode_t(-1);
}

// A service against the loopback office service, whose "localhost" is the
// allowed download host.
struct Fixture {
    OfficePeer peer;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    MemoryUserDefaults defaults;
    QString dir = scratchDir(QStringLiteral("update-service"));
    // Declared after `dir`, from which it is initialised; the order of these two members matters.
    ThrowAwayHome home{dir};
    QString bundleVersion = QStringLiteral("57");
    bool managedBySystem = false;
    bool realFolders = false; // the desktop's folders of $HOME, not the fixture's own
    QList<QUrl> opened;
    // Last member, hence destroyed first: the service holds pointers to the clock and the defaults
    // above, and its callbacks use the fixture.
    std::unique_ptr<DesktopUpdateService> service;

    QString base() const { return peer.localhostBaseUrl().toString() + QStringLiteral("/api/v1/"); }
    QString address(const QString &endpoint) const { return base() + endpoint; }
    QString downloads() const { return QDir(dir).filePath(QStringLiteral("Downloads")); }
    QString staging() const { return QDir(dir).filePath(QStringLiteral("staging")); }

    // Replaces an earlier service, which goes only after the new one is built. References from a
    // previous make() are then dangling.
    DesktopUpdateService &make(const QString &feed = QString())
    {
        service = makeService(feed);
        return *service;
    }
    std::unique_ptr<DesktopUpdateService> makeService(const QString &feed = QString())
    {
        // The fixture's own download folder exists beforehand. With realFolders nothing is made,
        // since creating the folder is part of what those tests check.
        if (!realFolders)
            QDir().mkpath(downloads());
        UpdateSettings settings;
        // A null feed means the peer's own address, while an empty one that is not null is passed
        // on as it is, for the case of no feed.
        settings.feedURLText = feed.isNull() ? address(QStringLiteral("updates/feed.json")) : feed;
        settings.allowedHost = QStringLiteral("localhost");
        settings.teamIdentifier = QString::fromLatin1(kTestTeam);
        settings.anchorPem = testAnchorPem();
        DesktopUpdateService::Environment env;
        env.clock = &clock;
        env.defaults = &defaults;
        env.settings = settings;
        env.bundleVersion = bundleVersion;
        // Both callbacks refer to the fixture, so tests can flip the flag and read the opened
        // addresses without reaching into the service.
        env.managedBySystem = [this] { return managedBySystem; };
        env.openUrl = [this](const QUrl &url) { opened.append(url); };
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The peer's certificate is issued by an authority of its own; with just the system's list
        // the TLS handshake would fail.
        tls.setCaCertificates(peer.caCertificates());
        env.tls = tls;
        // Left unset for realFolders, so that the service works out both folders from the
        // environment.
        if (!realFolders) {
            env.downloadsFolder = downloads();
            env.stagingFolder = staging();
        }
        return std::make_unique<DesktopUpdateService>(std::move(env));
    }

    // Runs the event loop for up to 20 seconds of real time and returns false when they pass, so
    // callers wrap it in QVERIFY. A service must have been made.
    bool waitFor(Kind kind)
    {
        return QTest::qWaitFor([&] { return service->state().kind == kind; }, 20000);
    }
    // For tests that compare the final state themselves: it ends on success, refusal and failure
    // alike. It is also true at once when nothing was started.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor([&] { return !service->isBusy(); }, 20000);
    }
    // The image served at updates/<name>, and a state offering it.
    QString serveImage(const QString &name, const QByteArray &bytes)
    {
        PeerAnswer a = PeerAnswer::json(200, bytes);
        a.contentType = "application/octet-stream";
        peer.setAnswer("GET", "updates/" + name.toUtf8(), a);
        return address(QStringLiteral("updates/") + name);
    }
    void offer(const QString &url, const QString &sha256, qint64 build = 58, const QString &version = u"2.0"_qs)
    {
        // Goes through apply() like a real announcement. The default build 58 is one above the
        // fixture's 57, so it counts as newer.
        service->apply(release(build, url, sha256, version));
    }
    // Offers the image and starts its download, whose answer the loopback
    // service holds until released; true once the request arrived.
    bool startHeldDownload(const QByteArray &image)
    {
        PeerAnswer held = PeerAnswer::json(200, image);
        held.hold = true;
        peer.setAnswer("GET", "updates/q.dmg", held);
        offer(address(u"updates/q.dmg"_qs), hexDigest(image));
        service->downloadUpdate();
        // Waiting for the held answer proves that the request has arrived, so whatever the test
        // does next happens in the middle of a download.
        return QTest::qWaitFor([&] { return peer.heldAnswerCount() == 1; }, 10000);
    }
    // Looks where the service stages: under the home's cache for realFolders, else in the
    // fixture's folder. Hidden entries count too, and a folder that does not exist reads as empty.
    QStringList stagingLeftovers() const
    {
        if (realFolders)
            return QDir(home.path + u"/.cache/quillbrook/updates"_qs)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        return QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

} // namespace

// Qt Test runs the slots in this order and takes the rows for a test from the slot of the same
// name ending in _data.
class TestDesktopUpdateService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void currentBuild_data();
    void currentBuild();
    void allowedAddresses_data();
    void allowedAddresses();
    void imageFileNames();
    void announcements_data();
    void announcements();
    void seenBuildsAndTheBadge();
    void announcementAfterVerifiedOffersAgain();
    void systemManagedBuild();
    void manualCheck_data();
    void manualCheck();
    void manualCheckSetsNoBadge();
    void announcementDuringCheckIsIgnored();
    void manifestTimesOut();
    void downloads_data();
    void downloads();
    void downloadReplacesSameNameInDownloads();
    void downloadOnlyWhenAvailable();
    void downloadTimesOutOnVirtualClock();
    void newerDownloadSupersedesOlder();
    void checkSupersedesDownload();
    void sameBuildAnnouncedDuringItsDownload();
    void downloadsFolderRules_data();
    void downloadsFolderRules();
    void imageOutsideDownloadsSaysWhere();
    void abandonedDownloadsRemovedAtStart();
    void stagingFolderIsPrivate();
    void stagingWithoutHome_data();
    void stagingWithoutHome();
};

void TestDesktopUpdateService::currentBuild_data()
{
    QTest::addColumn<QString>("bundleVersion");
    QTest::addColumn<qint64>("build");
    QTest::newRow("57") << u"57"_qs << qint64(57);
    QTest::newRow("+58") << u"+58"_qs << qint64(58);
    QTest::newRow("-3") << u"-3"_qs << qint64(-3);
    // Text that is not one whole number counts as build 0, which makes a release with build 1 or
    // higher newer (see announcements_data).
    QTest::newRow("1.4") << u"1.4"_qs << qint64(0);
    QTest::newRow("1.2.3") << u"1.2.3"_qs << qint64(0);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("leading space") << u" 5"_qs << qint64(0);
    QTest::newRow("trailing space") << u"5 "_qs << qint64(0);
    QTest::newRow("sign only") << u"+"_qs << qint64(0);
    // One more than the largest qint64: it gives 0 and is neither wrapped nor capped, while the
    // next row still fits.
    QTest::newRow("overflow") << u"9223372036854775808"_qs << qint64(0);
    QTest::newRow("largest") << u"9223372036854775807"_qs << qint64(9223372036854775807LL);
    // A digit five from another script: only ASCII digits count.
    QTest::newRow("other digits") << u"\u0665"_qs << qint64(0);
}

void TestDesktopUpdateService::currentBuild()
{
    QFETCH(QString, bundleVersion);
    QFETCH(qint64, build);
    Fixture f;
    // Set before make(), which copies it into the service's environment.
    f.bundleVersion = bundleVersion;
    QCOMPARE(f.make().currentBuild(), build);
}

void TestDesktopUpdateService::allowedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https, the host") << u"https://localhost/q.dmg"_qs << true;
    QTest::newRow("with port") << u"https://localhost:8443/q.dmg"_qs << true;
    // A user name or port does not matter as long as the host itself matches.
    QTest::newRow("with user") << u"https://me@localhost/q.dmg"_qs << true;
    QTest::newRow("host only") << u"https://localhost"_qs << true;
    QTest::newRow("query") << u"https://localhost?x=1"_qs << true;
    QTest::newRow("http") << u"http://localhost/q.dmg"_qs << false;
    // Schemes and hosts are case-insensitive by the URL standard, but the service wants the exact
    // spelling; this row and the next pin that down.
    QTest::newRow("scheme in capitals") << u"HTTPS://localhost/q.dmg"_qs << false;
    QTest::newRow("host in other case") << u"https://LocalHost/q.dmg"_qs << false;
    QTest::newRow("longer host") << u"https://localhost.example/q.dmg"_qs << false;
    QTest::newRow("host as a path") << u"https://example.org/localhost"_qs << false;
    // Everything before the @ is a user name, so the host here is example.org.
    QTest::newRow("host as user") << u"https://localhost@example.org/q.dmg"_qs << false;
    // The text holds one backslash. Some parsers end the host there and see example.org, others
    // see localhost, so the address is refused.
    QTest::newRow("backslash trick") << u"https://example.org\\@localhost/q.dmg"_qs << false;
    // %6C is an encoded l: the host equals localhost only after decoding, and that does not count.
    QTest::newRow("encoded host") << u"https://%6Cocalhost/q.dmg"_qs << false;
    QTest::newRow("trailing dot") << u"https://localhost./q.dmg"_qs << false;
    QTest::newRow("no host") << u"https:///q.dmg"_qs << false;
    QTest::newRow("relative") << u"/q.dmg"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void TestDesktopUpdateService::allowedAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    Fixture f;
    QCOMPARE(f.make().isAllowedUpdateURL(address), allowed);
}

// The version comes from the release and ends up in a file name. Turning slashes into dashes makes
// "../../x" the harmless "..-..-x".
void TestDesktopUpdateService::imageFileNames()
{
    QCOMPARE(DesktopUpdateService::imageFileName(u"2.0"_qs), u"Quillbrook-2.0.dmg"_qs);
    QCOMPARE(DesktopUpdateService::imageFileName(u"2.0/beta"_qs), u"Quillbrook-2.0-beta.dmg"_qs);
    QCOMPARE(DesktopUpdateService::imageFileName(u"../../x"_qs), u"Quillbrook-..-..-x.dmg"_qs);
    Fixture f;
    // The parent of the full path is the download folder itself, so the dots did not lead out of
    // it.
    QCOMPARE(QFileInfo(f.make().destination(u"../../x"_qs)->path).absolutePath(),
             QFileInfo(f.downloads()).absoluteFilePath());
}

void TestDesktopUpdateService::announcements_data()
{
    QTest::addColumn<QString>("bundleVersion");
    QTest::addColumn<qint64>("seen");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sha256"); // "-": absent
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("badge");

    const QString ok = u"https://localhost/q.dmg"_qs;
    // The build must be greater than the installed one: 57 against 57 is not offered, 58 is.
    QTest::newRow("57, build 57") << u"57"_qs << qint64(0) << qint64(57) << ok << kDigest << false << false;
    QTest::newRow("57, build 58") << u"57"_qs << qint64(0) << qint64(58) << ok << kDigest << true << true;
    QTest::newRow("1.4, build 1") << u"1.4"_qs << qint64(0) << qint64(1) << ok << kDigest << true << true;
    // "1.4" counts as build 0, and 0 is not greater than 0.
    QTest::newRow("1.4, build 0") << u"1.4"_qs << qint64(0) << qint64(0) << ok << kDigest << false << false;
    QTest::newRow("none, build 1") << QString() << qint64(0) << qint64(1) << ok << kDigest << true << true;
    QTest::newRow("sha256 of 63") << u"57"_qs << qint64(0) << qint64(58) << ok << kDigest.left(63) << false << false;
    QTest::newRow("sha256 of 65") << u"57"_qs << qint64(0) << qint64(58) << ok << kDigest + u'a' << false << false;
    QTest::newRow("no sha256") << u"57"_qs << qint64(0) << qint64(58) << ok << u"-"_qs << false << false;
    // An offer checks just the length of the digest. That these are no hex digits shows up after
    // the download, as a checksum mismatch (see downloads_data).
    QTest::newRow("sha256 not hex, right length")
        << u"57"_qs << qint64(0) << qint64(58) << ok << QString(64, u'z') << true << true;
    QTest::newRow("http") << u"57"_qs << qint64(0) << qint64(58) << u"http://localhost/q.dmg"_qs << kDigest << false
                          << false;
    QTest::newRow("host in other case") << u"57"_qs << qint64(0) << qint64(58) << u"https://LOCALHOST/q.dmg"_qs
                                        << kDigest << false << false;
    QTest::newRow("another host") << u"57"_qs << qint64(0) << qint64(58) << u"https://example.org/q.dmg"_qs << kDigest
                                  << false << false;
    // Offer and badge are judged separately: 58 is newer than the installed 50, but the user has
    // seen 58 already. Build 59 in the next row lights the badge again.
    QTest::newRow("50, seen 58, build 58") << u"50"_qs << qint64(58) << qint64(58) << ok << kDigest << true << false;
    QTest::newRow("50, seen 58, build 59") << u"50"_qs << qint64(58) << qint64(59) << ok << kDigest << true << true;
}

void TestDesktopUpdateService::announcements()
{
    QFETCH(QString, bundleVersion);
    QFETCH(qint64, seen);
    QFETCH(qint64, build);
    QFETCH(QString, url);
    QFETCH(QString, sha256);
    QFETCH(bool, offered);
    QFETCH(bool, badge);
    Fixture f;
    f.bundleVersion = bundleVersion;
    // A 0 leaves the key unset, as on a first start.
    if (seen)
        f.defaults.setValue(u"qbkSeenUpdateBuild"_qs, seen);
    DesktopUpdateService &s = f.make();
    // "-" stands for a release without the key, since the column's type cannot be empty and absent
    // at once.
    s.apply(release(build, url, sha256 == u"-"_qs ? std::nullopt : std::optional(sha256)));
    if (offered) {
        QCOMPARE(s.state(), State::available(u"2.0"_qs, QUrl(url), sha256));
        QCOMPARE(s.availableBuild(), build);
    } else {
        // A rejected release leaves no trace: still idle rather than failed, and no build
        // remembered.
        QCOMPARE(s.state(), State::of(Kind::idle));
        QCOMPARE(s.availableBuild(), qint64(0));
    }
    QCOMPARE(s.hasUnseenUpdate(), badge);
}

void TestDesktopUpdateService::seenBuildsAndTheBadge()
{
    Fixture f;
    f.bundleVersion = u"50"_qs;
    f.defaults.setValue(u"qbkSeenUpdateBuild"_qs, 58);
    DesktopUpdateService &s = f.make();
    QSignalSpy badge(&s, &DesktopUpdateService::hasUnseenUpdateChanged);
    s.apply(release(59, u"https://localhost/q.dmg"_qs));
    QVERIFY(s.hasUnseenUpdate());
    // One change from off to on gives one signal.
    QCOMPARE(badge.count(), 1);
    s.markUpdateSeen(); // the settings were opened
    QVERIFY(!s.hasUnseenUpdate());
    QCOMPARE(f.defaults.value(u"qbkSeenUpdateBuild"_qs).toLongLong(), qint64(59));
    // The same build announced again after it was seen: the badge stays off.
    s.apply(release(59, u"https://localhost/q.dmg"_qs));
    QVERIFY(!s.hasUnseenUpdate());
    // An older announcement later never lowers the seen build.
    s.apply(release(55, u"https://localhost/q.dmg"_qs));
    s.markUpdateSeen();
    QCOMPARE(f.defaults.value(u"qbkSeenUpdateBuild"_qs).toLongLong(), qint64(59));
}

// A finished download does not block later offers: the same release brings the service from
// verified back to available, so the user can fetch it again.
void TestDesktopUpdateService::announcementAfterVerifiedOffersAgain()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    const QByteArray image = makeSignedImage(imageContent(4096)).bytes;
    const QString url = f.serveImage(u"q.dmg"_qs, image);
    f.offer(url, hexDigest(image));
    s.markUpdateSeen();
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    f.offer(url, hexDigest(image));
    QCOMPARE(s.state(), State::available(u"2.0"_qs, QUrl(url), hexDigest(image)));
    // Build 58 was marked as seen before the download, so the renewed offer lights no badge.
    QVERIFY(!s.hasUnseenUpdate());
}

void TestDesktopUpdateService::systemManagedBuild()
{
    Fixture f;
    f.managedBySystem = true;
    DesktopUpdateService &s = f.make();
    QVERIFY(s.isAppStoreBuild());
    // An announcement is dropped on a build that the system keeps up to date, even though 58 is
    // newer.
    s.apply(release(58, u"https://localhost/q.dmg"_qs));
    QCOMPARE(s.state(), State::of(Kind::idle));
    QVERIFY(!s.hasUnseenUpdate());
    s.checkForUpdates();
    QCOMPARE(s.state(), State::of(Kind::idle));
    // The check hands over to the software centre by opening this address, and the peer gets no
    // request.
    QCOMPARE(f.opened, QList<QUrl>{QUrl(u"appstream://com.quillbrook.desktop"_qs)});
    QCOMPARE(f.peer.requestCount(), 0);
    QCOMPARE(DesktopUpdateService::openSystemUpdatesLabel(), u"Open Software Updates"_qs);
    QCOMPARE(DesktopUpdateService::managedBySystemNotice(), u"Updates are managed by your software centre."_qs);
}

void TestDesktopUpdateService::manualCheck_data()
{
    QTest::addColumn<QString>("feed"); // "": the default feed address
    QTest::addColumn<QList<PeerAnswer>>("answers"); // in order, for updates/feed.json
    QTest::addColumn<Kind>("result");
    // How many requests reach the peer. 0 shows that an address was refused before any connection,
    // 1 that a redirect was not followed.
    QTest::addColumn<int>("requests");

    const auto ok = [](qint64 build, const QString &url) { return PeerAnswer::json(200, manifest(build, url)); };
    const QString image = u"https://localhost/q.dmg"_qs;
    // The null QString() selects the fixture's feed address in makeService().
    QTest::newRow("newer build") << QString() << QList{ok(58, image)} << Kind::available << 1;
    QTest::newRow("same build") << QString() << QList{ok(57, image)} << Kind::upToDate << 1;
    QTest::newRow("older build") << QString() << QList{ok(3, image)} << Kind::upToDate << 1;
    // The manifest itself is sound and newer; its image address alone turns the result into a
    // failure.
    QTest::newRow("image on another host")
        << QString() << QList{ok(58, u"https://example.org/q.dmg"_qs)} << Kind::failed << 1;
    QTest::newRow("image host in other case")
        << QString() << QList{ok(58, u"https://Localhost/q.dmg"_qs)} << Kind::failed << 1;
    QTest::newRow("image over http") << QString() << QList{ok(58, u"http://localhost/q.dmg"_qs)} << Kind::failed << 1;
    QTest::newRow("304") << QString() << QList{PeerAnswer::empty(304)} << Kind::failed << 1;
    QTest::newRow("404") << QString() << QList{PeerAnswer::json(404, "{}")} << Kind::failed << 1;
    QTest::newRow("500") << QString() << QList{PeerAnswer::json(500, "{}")} << Kind::failed << 1;
    QTest::newRow("not JSON") << QString() << QList{PeerAnswer::json(200, "<html>")} << Kind::failed << 1;
    // A build given as text is not converted to a number, so the manifest does not decode.
    QTest::newRow("build a string")
        << QString()
        << QList{PeerAnswer::json(200, R"({"version":"2","build":"58","url":"https://localhost/q","sha256":"a"})")}
        << Kind::failed << 1;
    QTest::newRow("no sha256") << QString()
                               << QList{PeerAnswer::json(200,
                                                         R"({"version":"2","build":58,"url":"https://localhost/q"})")}
                               << Kind::failed << 1;
    // One byte more than the limit.
    PeerAnswer huge = PeerAnswer::json(200, QByteArray(DesktopUpdateService::kMaxManifestBytes + 1, ' '));
    QTest::newRow("manifest too long") << QString() << QList{huge} << Kind::failed << 1;
    // The feed address has to pass the same rules as an image address, so no request goes out for
    // this row and the two after it.
    QTest::newRow("feed over http") << u"http://localhost/feed.json"_qs << QList<PeerAnswer>() << Kind::failed << 0;
    QTest::newRow("feed on another host")
        << u"https://127.0.0.1/feed.json"_qs << QList<PeerAnswer>() << Kind::failed << 0;
    // Empty but not null, so it reaches the service instead of being replaced by the default
    // address.
    QTest::newRow("no feed") << u""_qs << QList<PeerAnswer>() << Kind::failed << 0;

    // Redirects: every hop must be an allowed address.
    PeerAnswer sameHost = PeerAnswer::empty(302);
    sameHost.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/v1/updates/feed.json")));
    QTest::newRow("redirect on the host") << QString() << QList{sameHost, ok(58, image)} << Kind::available << 2;
    PeerAnswer otherHost = PeerAnswer::empty(302);
    otherHost.headers.append(
        qMakePair(QByteArray("Location"), QByteArray("https://127.0.0.1/api/v1/updates/feed.json")));
    // A good manifest is waiting behind the redirect, so following it would show up as a second
    // request.
    QTest::newRow("redirect to another host") << QString() << QList{otherHost, ok(58, image)} << Kind::failed << 1;
    // A Location starting with two slashes keeps the scheme but names a new host, although it
    // looks like a path.
    PeerAnswer networkPath = PeerAnswer::empty(301);
    networkPath.headers.append(qMakePair(QByteArray("Location"), QByteArray("//127.0.0.1/api/v1/updates/feed.json")));
    QTest::newRow("redirect to a network path") << QString() << QList{networkPath, ok(58, image)} << Kind::failed << 1;
    PeerAnswer upper = PeerAnswer::empty(307);
    upper.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://LOCALHOST/api/v1/updates/feed.json")));
    QTest::newRow("redirect, host in other case") << QString() << QList{upper, ok(58, image)} << Kind::failed << 1;
    PeerAnswer loop = PeerAnswer::empty(302);
    loop.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/v1/updates/feed.json")));
    QList<PeerAnswer> loops;
    // One redirect more than allowed. The first request and kMaxRedirects followed hops use up
    // these answers, so the good manifest behind them is reached only if the limit is not kept.
    for (int i = 0; i <= DesktopUpdateService::kMaxRedirects; ++i)
        loops.append(loop);
    loops.append(ok(58, image));
    QTest::newRow("too many redirects") << QString() << loops << Kind::failed
                                        << DesktopUpdateService::kMaxRedirects + 1;
}

void TestDesktopUpdateService::manualCheck()
{
    QFETCH(QString, feed);
    QFETCH(QList<PeerAnswer>, answers);
    QFETCH(Kind, result);
    QFETCH(int, requests);
    Fixture f;
    // Addresses of 127.0.0.1 and LOCALHOST go to the peer's port.
    const QByteArray port = QByteArray::number(f.peer.port());
    // The table is built before a peer exists, so its port is put in here. The request count then
    // tells a refused address from one that merely had nobody listening.
    QString feedAddress = feed;
    feedAddress.replace(u"https://127.0.0.1/"_qs, u"https://127.0.0.1:"_qs + QString::fromLatin1(port) + u'/');
    // A copy of each answer, as its headers are changed.
    for (PeerAnswer a : answers) {
        for (auto &h : a.headers) {
            h.second.replace("://127.0.0.1/", "://127.0.0.1:" + port + '/');
            h.second.replace("://LOCALHOST/", "://LOCALHOST:" + port + '/');
        }
        f.peer.queueAnswer("GET", "updates/feed.json", a);
    }
    DesktopUpdateService &s = f.make(feedAddress);
    s.checkForUpdates();
    // Where no request is expected the check may have failed already, so the passing state is
    // compared just for the other rows.
    if (requests > 0)
        QCOMPARE(s.state(), State::of(Kind::checking));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state().kind, result);
    QCOMPARE(f.peer.requestCount(), requests);
    if (result == Kind::available) {
        QCOMPARE(s.state(), State::available(u"2.0"_qs, QUrl(u"https://localhost/q.dmg"_qs), kDigest));
        QCOMPARE(s.availableBuild(), qint64(58));
    }
    // A check that the user asked for lights no badge, whatever it finds.
    QVERIFY(!s.hasUnseenUpdate());
}

// A build found by hand counts as known once it is marked as seen, so an announcement of that same
// build brings no badge later.
void TestDesktopUpdateService::manualCheckSetsNoBadge()
{
    Fixture f;
    f.peer.queueAnswer("GET", "updates/feed.json", PeerAnswer::json(200, manifest(60, u"https://localhost/q.dmg"_qs)));
    DesktopUpdateService &s = f.make();
    s.checkForUpdates();
    QVERIFY(f.waitFor(Kind::available));
    QVERIFY(!s.hasUnseenUpdate());
    s.markUpdateSeen();
    // markUpdateSeen() records the build found by the check, not just announced ones.
    QCOMPARE(f.defaults.value(u"qbkSeenUpdateBuild"_qs).toLongLong(), qint64(60));
    s.apply(release(60, u"https://localhost/q.dmg"_qs));
    QVERIFY(!s.hasUnseenUpdate());
    // The manifest was asked for afresh, never from a cache.
    QCOMPARE(f.peer.requestCount(), 1);
}

void TestDesktopUpdateService::announcementDuringCheckIsIgnored()
{
    Fixture f;
    // The manifest names the installed build 57, so the check ends in upToDate. If the
    // announcement of 70 were kept for later, the final state would be available.
    PeerAnswer slow = PeerAnswer::json(200, manifest(57, u"https://localhost/q.dmg"_qs));
    slow.delayMs = 300;
    f.peer.queueAnswer("GET", "updates/feed.json", slow);
    DesktopUpdateService &s = f.make();
    s.checkForUpdates();
    // Called before the event loop runs again, so the check is certainly still under way.
    s.apply(release(70, u"https://localhost/q.dmg"_qs));
    QCOMPARE(s.state(), State::of(Kind::checking));
    QVERIFY(!s.hasUnseenUpdate());
    QCOMPARE(s.availableBuild(), qint64(0));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::of(Kind::upToDate));
}

void TestDesktopUpdateService::manifestTimesOut()
{
    Fixture f;
    // A stalled request stays unanswered, so only the timeout can end the check.
    PeerAnswer stall;
    stall.stall = true;
    f.peer.queueAnswer("GET", "updates/feed.json", stall);
    DesktopUpdateService &s = f.make();
    s.checkForUpdates();
    // The clock moves only after the request has arrived, so the timeout is running by then.
    QVERIFY(QTest::qWaitFor([&] { return f.peer.requestCount() == 1; }, 10000));
    f.clock.advance(Millis(DesktopUpdateService::kManifestTimeoutMs - 1));
    // Virtual time runs due sleepers at once; anything they queued runs here.
    QCoreApplication::processEvents();
    // One millisecond before the limit the check still waits; the next millisecond ends it.
    // Together they fix the timeout exactly.
    QCOMPARE(s.state(), State::of(Kind::checking));
    f.clock.advance(Millis(1));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::of(Kind::failed));
}

void TestDesktopUpdateService::downloads_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("sha256"); // "": the image's own digest
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result"); // "verified", "failed" or the refusal text

    const QByteArray content = imageContent(3 * 1024 * 1024 + 3, 11);
    const QByteArray good = makeSignedImage(content).bytes;
    QTest::newRow("verified") << good << QString() << 200 << u"verified"_qs;
    QTest::newRow("verified, digest in capitals") << good << hexDigest(good).toUpper() << 200 << u"verified"_qs;
    // The digest of the bare content, without the signature and trailer appended to it.
    QTest::newRow("wrong digest") << good << hexDigest(content) << 200
                                  << u"The download did not match the expected checksum."_qs;
    QTest::newRow("digest not hex") << good << QString(64, u'z') << 200
                                    << u"The download did not match the expected checksum."_qs;
    // Plain content without a trailer gets a refusal text of its own, unlike the signatures by the
    // wrong signer below.
    QTest::newRow("no signature") << content << QString() << 200
                                  << u"The download is not signed by a known developer."_qs;
    QTest::newRow("another team") << makeSignedImage(content, Signer::OtherTeam).bytes << QString() << 200
                                  << u"The download is not signed by Quillbrook."_qs;
    // This certificate carries the right team name, so the refusal comes from its chain, which
    // leads to another root.
    QTest::newRow("another root") << makeSignedImage(content, Signer::OtherRoot).bytes << QString() << 200
                                  << u"The download is not signed by Quillbrook."_qs;
    QByteArray tampered = good;
    // Byte 1000 lies in the signed content. The digest offered is that of the changed file, so the
    // checksum passes and the signature check has to catch the change.
    tampered[1000] = char(tampered[1000] ^ 1);
    QTest::newRow("tampered, digest of the tampered file")
        << tampered << QString() << 200 << u"The download is not signed by Quillbrook."_qs;
    QTest::newRow("404") << good << QString() << 404 << u"failed"_qs;
    QTest::newRow("304") << good << QString() << 304 << u"failed"_qs;
}

void TestDesktopUpdateService::downloads()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, sha256);
    QFETCH(int, status);
    QFETCH(QString, result);
    Fixture f;
    DesktopUpdateService &s = f.make();
    // A 304 answer has no body by the HTTP standard.
    PeerAnswer a = PeerAnswer::json(status, status == 304 ? QByteArray() : image);
    f.peer.setAnswer("GET", "updates/q.dmg", a);
    const QString url = f.address(u"updates/q.dmg"_qs);
    // The slash in the version shows the difference: the state keeps "2.1/rc", the file is called
    // Quillbrook-2.1-rc.dmg.
    f.offer(url, sha256.isEmpty() ? hexDigest(image) : sha256, 58, u"2.1/rc"_qs);
    // Attached after the offer, so the change to available is not among the signals counted below.
    QSignalSpy states(&s, &DesktopUpdateService::stateChanged);
    s.downloadUpdate();
    // The state changes inside downloadUpdate() itself, before any network event.
    QCOMPARE(s.state(), State::downloading(u"2.1/rc"_qs));
    QVERIFY(f.waitUntilIdle());
    const QString saved = QDir(f.downloads()).filePath(u"Quillbrook-2.1-rc.dmg"_qs);
    if (result == u"verified") {
        QCOMPARE(s.state(), State::verified(u"2.1/rc"_qs, saved));
        QCOMPARE(readAll(saved), image);
    } else {
        // Refused carries a text and means that the image arrived but did not pass; failed means
        // that it could not be fetched.
        QCOMPARE(s.state(), result == u"failed" ? State::of(Kind::failed) : State::refused(result));
        QVERIFY(!QFile::exists(saved)); // a refused image is deleted, never saved
    }
    // On success the image has moved out of the staging folder, and otherwise it is deleted;
    // either way nothing remains there.
    QCOMPARE(f.stagingLeftovers(), QStringList());
    QCOMPARE(states.count(), 2); // downloading, then the result
}

void TestDesktopUpdateService::downloadReplacesSameNameInDownloads()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    const QString saved = QDir(f.downloads()).filePath(u"Quillbrook-2.0.dmg"_qs);
    {
        // In a block of its own, so the file is closed and written out before the download
        // replaces it.
        QFile old(saved);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older image of the same name");
    }
    const QByteArray image = makeSignedImage(imageContent(10000, 4)).bytes;
    f.offer(f.serveImage(u"q.dmg"_qs, image), hexDigest(image));
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    QCOMPARE(readAll(saved), image);

    // Redirected within the host, the image is fetched; to another host it is not.
    PeerAnswer hop = PeerAnswer::empty(302);
    hop.headers.append(qMakePair(QByteArray("Location"), QByteArray("/api/v1/updates/q.dmg")));
    f.peer.setAnswer("GET", "updates/moved.dmg", hop);
    f.offer(f.address(u"updates/moved.dmg"_qs), hexDigest(image), 59, u"2.0"_qs);
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    PeerAnswer away = PeerAnswer::empty(302);
    // baseUrl() names the same peer by another host name, so the image could be fetched if the
    // redirect were followed.
    away.headers.append(
        qMakePair(QByteArray("Location"), QByteArray(f.peer.baseUrl().toEncoded() + "/api/v1/updates/q.dmg")));
    f.peer.setAnswer("GET", "updates/away.dmg", away);
    // Forgets the requests so far: the 1 below is the request for away.dmg alone.
    f.peer.clearLog();
    f.offer(f.address(u"updates/away.dmg"_qs), hexDigest(image), 60, u"2.0"_qs);
    s.downloadUpdate();
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::of(Kind::failed));
    QCOMPARE(f.peer.requestCount(), 1);
}

// Without an offer downloadUpdate() does nothing, neither when idle nor after a failed check; the
// single request is that of the check.
void TestDesktopUpdateService::downloadOnlyWhenAvailable()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    s.downloadUpdate(); // idle
    QCOMPARE(s.state(), State::of(Kind::idle));
    f.peer.queueAnswer("GET", "updates/feed.json", PeerAnswer::json(404, "{}"));
    s.checkForUpdates();
    QVERIFY(f.waitFor(Kind::failed));
    s.downloadUpdate();
    QCOMPARE(s.state(), State::of(Kind::failed));
    QCOMPARE(f.peer.requestCount(), 1);
}

void TestDesktopUpdateService::downloadTimesOutOnVirtualClock()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    PeerAnswer stall;
    stall.stall = true;
    f.peer.setAnswer("GET", "updates/q.dmg", stall);
    // The digest plays no part, as no body ever arrives.
    f.offer(f.address(u"updates/q.dmg"_qs), kDigest);
    s.downloadUpdate();
    QVERIFY(QTest::qWaitFor([&] { return f.peer.requestCount() == 1; }, 10000));
    f.clock.advance(Millis(DesktopUpdateService::kDownloadTimeoutMs - 1));
    // Virtual time runs due sleepers at once; anything they queued runs here.
    QCoreApplication::processEvents();
    QCOMPARE(s.state(), State::downloading(u"2.0"_qs));
    f.clock.advance(Millis(1));
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::of(Kind::failed));
    // The timeout also clears away the partial download.
    QCOMPARE(f.stagingLeftovers(), QStringList());
}

// One download at a time: a newer one cancels the older, whose result never
// overwrites the newer one's state.
void TestDesktopUpdateService::newerDownloadSupersedesOlder()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    PeerAnswer stall;
    // The old download gets no answer, so it is surely still running when build 59 is announced.
    stall.stall = true;
    f.peer.setAnswer("GET", "updates/old.dmg", stall);
    f.offer(f.address(u"updates/old.dmg"_qs), kDigest, 58, u"2.0"_qs);
    s.downloadUpdate();
    QVERIFY(QTest::qWaitFor([&] { return f.peer.requestCount() == 1; }, 10000));

    // Build 59 is announced while 58 downloads: the offer changes at once.
    const QByteArray image = makeSignedImage(imageContent(5000, 9)).bytes;
    f.offer(f.serveImage(u"new.dmg"_qs, image), hexDigest(image), 59, u"2.1"_qs);
    QCOMPARE(s.state().kind, Kind::available);
    // Not busy although nothing has finished: the newer offer has already cancelled the old
    // download.
    QVERIFY(!s.isBusy());
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    QCOMPARE(s.state(), State::verified(u"2.1"_qs, QDir(f.downloads()).filePath(u"Quillbrook-2.1.dmg"_qs)));
    // Moves past the old download's time limit. A timer left behind by it would fire now and turn
    // verified into failed.
    f.clock.advance(Millis(DesktopUpdateService::kDownloadTimeoutMs));
    // Virtual time runs due sleepers at once; anything they queued runs here.
    QCoreApplication::processEvents();
    QCOMPARE(s.state().kind, Kind::verified);
    QCOMPARE(f.stagingLeftovers(), QStringList());
}

void TestDesktopUpdateService::checkSupersedesDownload()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    // The image is valid and would be saved if the download were still listening, so its absence
    // below proves the cancellation.
    QVERIFY(f.startHeldDownload(makeSignedImage(imageContent(5000, 9)).bytes));
    // Names the installed build, so the check ends in upToDate, a state that a finished download
    // could not produce.
    f.peer.queueAnswer("GET", "updates/feed.json", PeerAnswer::json(200, manifest(57, u"https://localhost/q.dmg"_qs)));
    s.checkForUpdates();
    // Idle means the superseded download no longer runs: its image, sent
    // now, has nobody to reach.
    QVERIFY(f.waitUntilIdle());
    f.peer.releaseHeldAnswers();
    QCoreApplication::processEvents();
    QCOMPARE(s.state(), State::of(Kind::upToDate));
    QVERIFY(!QFile::exists(QDir(f.downloads()).filePath(u"Quillbrook-2.0.dmg"_qs)));
    QCOMPARE(f.stagingLeftovers(), QStringList());
}

// The offer returns to `available` at once; the running download of that
// same build goes on and its result is still written.
void TestDesktopUpdateService::sameBuildAnnouncedDuringItsDownload()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    const QByteArray image = makeSignedImage(imageContent(5000, 12)).bytes;
    PeerAnswer slow = PeerAnswer::json(200, image);
    slow.delayMs = 300;
    f.peer.setAnswer("GET", "updates/q.dmg", slow);
    const QString url = f.address(u"updates/q.dmg"_qs);
    f.offer(url, hexDigest(image));
    s.downloadUpdate();
    // The same build and digest as the running download, unlike the newer build in
    // newerDownloadSupersedesOlder, which cancels it.
    f.offer(url, hexDigest(image));
    QCOMPARE(s.state(), State::available(u"2.0"_qs, QUrl(url), hexDigest(image)));
    // State and activity part here: the offer is shown as available while the download continues
    // behind it.
    QVERIFY(s.isBusy());
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::verified(u"2.0"_qs, QDir(f.downloads()).filePath(u"Quillbrook-2.0.dmg"_qs)));
    // The one download served both offers; it was not started again.
    QCOMPARE(f.peer.requestCount(), 1);
}

// Where a verified image goes, in a home folder of the test's own: the
// desktop's download folder, made when missing; only when it cannot be
// had, a folder of this user's alone.
void TestDesktopUpdateService::downloadsFolderRules_data()
{
    QTest::addColumn<QByteArray>("userDirs"); // user-dirs.dirs, or none
    QTest::addColumn<bool>("configElsewhere"); // in $XDG_CONFIG_HOME
    QTest::addColumn<QString>("blocker"); // a file in the way, under the home
    QTest::addColumn<QString>("expected"); // "~" for the home, "tmp" for the temporary folder
    QTest::addColumn<bool>("inDownloads");
    // The null array writes no user-dirs.dirs at all, so the default name Downloads is used and
    // the folder is created.
    QTest::newRow("no user-dirs, no Downloads yet") << QByteArray() << false << QString() << u"~/Downloads"_qs << true;
    QTest::newRow("named under the home") << QByteArray(
        "# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n")
                                          << false << QString() << u"~/T\u00e9l\u00e9chargements"_qs << true;
    QTest::newRow("named in $XDG_CONFIG_HOME")
        << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/dl/new\"\n") << true << QString() << u"~/dl/new"_qs << true;
    QTest::newRow("the last line wins") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n")
                                        << false << QString() << u"~/b"_qs << true;
    // Without quotation marks the line is skipped, and the default folder applies as if nothing
    // were set.
    QTest::newRow("other forms are not read")
        << QByteArray("XDG_DOWNLOAD_DIR=$HOME/bare\n") << false << QString() << u"~/Downloads"_qs << true;
    // A file named Downloads keeps the folder from being created, so the image goes to the user's
    // own folder in the temporary one.
    QTest::newRow("a file in the way") << QByteArray() << false << u"Downloads"_qs << u"tmp"_qs << false;
}

void TestDesktopUpdateService::downloadsFolderRules()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(bool, configElsewhere);
    QFETCH(QString, blocker);
    QFETCH(QString, expected);
    QFETCH(bool, inDownloads);
    Fixture f;
    f.realFolders = true;
    const QString home = f.home.path;
    const QString config = configElsewhere ? f.dir + u"/config"_qs : home + u"/.config"_qs;
    // Changed after the fixture saved the old value, so ThrowAwayHome puts it back at the end.
    if (configElsewhere)
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    if (!userDirs.isNull()) {
        QVERIFY(QDir().mkpath(config));
        QFile dirs(config + u"/user-dirs.dirs"_qs);
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(userDirs);
    }
    if (!blocker.isEmpty()) {
        // Opening for writing is enough to create the empty file.
        QFile file(home + u'/' + blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // mid(1) cuts the "~": "~/dl/new" becomes the home path followed by "/dl/new". The user id in
    // the other name keeps the users of one temporary folder apart.
    const QString folder = expected == u"tmp" ? f.dir + QStringLiteral("/tmp/Quillbrook-%1/Downloads").arg(::geteuid())
                                              : home + expected.mid(1);
    const std::optional<DesktopUpdateService::Destination> d = f.make().destination(u"2.0"_qs);
    QVERIFY(d);
    QCOMPARE(d->path, folder + u"/Quillbrook-2.0.dmg"_qs);
    QCOMPARE(d->inDownloadsFolder, inDownloads);
    // Made as the desktop makes it (the umask applies), or ours alone.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the desktop folder gets 0755; the private one is 0700 whatever the
    // umask. umask() can only be read by setting it, so it is set to 0 and put straight back.
    QCOMPARE(folderMode(folder), inDownloads ? mode_t(0755 & ~mask) : mode_t(0700));
}

// A verified image saved outside the desktop's download folder: the state
// says so, for the text that names the folder.
void TestDesktopUpdateService::imageOutsideDownloadsSaysWhere()
{
    Fixture f;
    f.realFolders = true;
    // A file where the folder should be, so the desktop's download folder cannot be had.
    QFile blocker(f.home.path + u"/Downloads"_qs);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DesktopUpdateService &s = f.make();
    const QByteArray image = makeSignedImage(imageContent(4000, 8)).bytes;
    f.offer(f.serveImage(u"q.dmg"_qs, image), hexDigest(image));
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    const QString saved = f.dir + QStringLiteral("/tmp/Quillbrook-%1/Downloads/Quillbrook-2.0.dmg").arg(::geteuid());
    // The last argument says that the file is not in the desktop's download folder.
    QCOMPARE(s.state(), State::verified(u"2.0"_qs, saved, false));
    QCOMPARE(readAll(saved), image);
}

// What downloads cut short left in the staging folder goes at the next
// start; a running download's folder, and whatever is not ours, stays.
void TestDesktopUpdateService::abandonedDownloadsRemovedAtStart()
{
    Fixture f;
    f.realFolders = true;
    // The folder that stagingLeftovers() lists for realFolders. It is made beforehand, so
    // leftovers can be put in before the second service starts.
    const QString root = f.home.path + u"/.cache/quillbrook/updates"_qs;
    QVERIFY(QDir().mkpath(root));

    // A download running in this process: its folder is held.
    f.make();
    QVERIFY(f.startHeldDownload(makeSignedImage(imageContent(5000, 13)).bytes));
    // Taken before anything else is put in, so the one entry is the running download's folder,
    // whose name is not known in advance.
    const QStringList runningFolder = f.stagingLeftovers();
    QCOMPARE(runningFolder.size(), 1);

    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Left by a download cut short: its partial file and a folder in it.
    QVERIFY(QDir().mkpath(root + u"/download-Ab12Cd/inner"_qs));
    QVERIFY(write(root + u"/download-Ab12Cd/download.part"_qs, "half an image"));
    QVERIFY(QDir().mkpath(root + u"/download-zz9999"_qs));
    // Not ours: a link (to a folder with a file), a file, other names.
    const QString outside = f.dir + u"/outside"_qs;
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(write(outside + u"/keep.txt"_qs, "keep"));
    // The name fits the pattern, so being a link is all that spares it; download-file01 is
    // likewise spared for being a file.
    QVERIFY(QFile::link(outside, root + u"/download-link01"_qs));
    QVERIFY(write(root + u"/download-file01"_qs, "a file"));
    // Eight characters after the dash instead of six, so this is not a name of the service's own
    // making.
    QVERIFY(QDir().mkpath(root + u"/download-toolong7"_qs));
    QVERIFY(QDir().mkpath(root + u"/other-folder"_qs));
    // A link inside a folder cut short is removed, never followed.
    QVERIFY(QFile::link(outside, root + u"/download-zz9999/link"_qs));
    const bool asRoot = ::geteuid() == 0;
    // Only root may give a folder to another user, so this case is tested under root alone. Its
    // name fits too: the owner is what spares it.
    if (asRoot) {
        QVERIFY(QDir().mkpath(root + u"/download-other1"_qs));
        QCOMPARE(::chown(QFile::encodeName(root + u"/download-other1"_qs).constData(), 4242, 4242), 0);
    }

    // A second service beside the first, which make() would have replaced along with its running
    // download. Building it is enough: the cleaning happens at start.
    const std::unique_ptr<DesktopUpdateService> next = f.makeService();
    QStringList expected = runningFolder
        + QStringList{u"download-file01"_qs, u"download-link01"_qs, u"download-toolong7"_qs, u"other-folder"_qs};
    if (asRoot)
        expected.append(u"download-other1"_qs);
    expected.sort();
    QStringList left = f.stagingLeftovers();
    left.sort();
    QCOMPARE(left, expected);
    // The file behind both links is untouched, so neither link was followed while deleting.
    QCOMPARE(readAll(outside + u"/keep.txt"_qs), QByteArray("keep"));

    // The running download goes on and finishes in its folder.
    f.peer.releaseHeldAnswers();
    QVERIFY(f.waitFor(Kind::verified));
    // The list is not empty, as the entries that are not ours remain; just the finished download's
    // folder must be gone.
    QVERIFY(!f.stagingLeftovers().contains(runningFolder.front()));
}

void TestDesktopUpdateService::stagingFolderIsPrivate()
{
    Fixture f;
    DesktopUpdateService &s = f.make();
    const QByteArray image = makeSignedImage(imageContent(100)).bytes;
    const QString url = f.serveImage(u"q.dmg"_qs, image);

    // Made 0700 when missing; narrowed to 0700 when it is wider.
    f.offer(url, hexDigest(image));
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(f.staging()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // Opens the folder to everyone, to see that the next download narrows it again and does not
    // just set the mode on creation.
    QVERIFY(::chmod(QFile::encodeName(f.staging()).constData(), 0777) == 0);
    // A higher build than before, so it is a new offer; the address and image stay the same.
    f.offer(url, hexDigest(image), 59);
    s.downloadUpdate();
    QVERIFY(f.waitFor(Kind::verified));
    QCOMPARE(::stat(QFile::encodeName(f.staging()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // A link in its place (prepared by someone else) is not used.
    QVERIFY(QDir(f.staging()).removeRecursively());
    const QString elsewhere = QDir(f.dir).filePath(u"elsewhere"_qs);
    QVERIFY(QDir().mkpath(elsewhere));
    // The link leads to a usable folder, so a service that followed it would succeed.
    QVERIFY(QFile::link(elsewhere, f.staging()));
    f.offer(url, hexDigest(image), 60);
    s.downloadUpdate();
    QVERIFY(f.waitUntilIdle());
    QCOMPARE(s.state(), State::of(Kind::failed));
    // Nothing was written through the link, not even for a moment that left traces.
    QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Without a usable home folder (nor an absolute $XDG_CACHE_HOME) the
// download is staged in the folder of this user's alone in the temporary
// folder, where the image then goes too; a relative value is not used
// (nothing is made in the working folder).
void TestDesktopUpdateService::stagingWithoutHome_data()
{
    QTest::addColumn<QByteArray>("home"); // $HOME; null: unset
    QTest::addColumn<QByteArray>("cache"); // $XDG_CACHE_HOME; null: unset, "@": a folder of the test's
    QTest::addColumn<bool>("inCache"); // staged under $XDG_CACHE_HOME, else in the temporary folder
    QTest::newRow("no HOME") << QByteArray() << QByteArray() << false;
    QTest::newRow("empty HOME") << QByteArray("") << QByteArray() << false;
    // A relative home would depend on the working folder, so it is treated like none.
    QTest::newRow("relative HOME") << QByteArray("home") << QByteArray() << false;
    QTest::newRow("no HOME, relative $XDG_CACHE_HOME") << QByteArray() << QByteArray("cache") << false;
    QTest::newRow("no HOME, $XDG_CACHE_HOME") << QByteArray() << QByteArray("@") << true;
}

void TestDesktopUpdateService::stagingWithoutHome()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, cache);
    QFETCH(bool, inCache);
    Fixture f;
    f.realFolders = true;
    // An empty folder of its own as the working folder: anything made under a relative path would
    // show up here and nowhere else.
    const QString cwd = f.dir + u"/cwd"_qs;
    QVERIFY(QDir().mkpath(cwd));
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd));
    // A failed QVERIFY returns from the test at once, so the guard puts the working folder back
    // for the tests after it.
    const auto back = qScopeGuard([&] { QDir::setCurrent(oldCwd); });
    // Null and empty are different rows: the first removes the variable, the second sets it to
    // nothing.
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    const QString cacheFolder = f.dir + u"/cache"_qs;
    // "@" is replaced by an absolute folder here, because the table cannot know the scratch
    // folder.
    if (!cache.isNull())
        qputenv("XDG_CACHE_HOME", cache == "@" ? QFile::encodeName(cacheFolder) : cache);
    const QString own = f.dir + QStringLiteral("/tmp/Quillbrook-%1").arg(::geteuid());
    const QString root = inCache ? cacheFolder + u"/quillbrook/updates"_qs : own + u"/updates"_qs;

    f.make();
    QVERIFY(f.startHeldDownload(makeSignedImage(imageContent(5000, 14)).bytes));
    // Listed directly, since stagingLeftovers() looks under the fixture's home, which is not in
    // use here. The listing happens while the answer is held, when the download's folder must
    // exist.
    const QStringList running = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(running.size(), 1);
    QVERIFY(running.front().startsWith(u"download-"));
    QCOMPARE(folderMode(root), mode_t(0700));
    f.peer.releaseHeldAnswers();
    QVERIFY(f.waitFor(Kind::verified));
    // Even when staging uses $XDG_CACHE_HOME the image goes to the temporary folder, as without a
    // home there is no download folder.
    QCOMPARE(f.service->state(), State::verified(u"2.0"_qs, own + u"/Downloads/Quillbrook-2.0.dmg"_qs, false));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Still empty, so the relative values of the two variables were not used.
    QCOMPARE(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Runs the tests with a QCoreApplication and needs no display. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDesktopUpdateService)
#include "tst_desktop_update_service.moc"
