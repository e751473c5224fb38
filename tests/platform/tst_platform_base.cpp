/*
 * Checks the small platform services the rest of the program leans on: stored user defaults,
 * bundle values and files, text formatting and the string tables. Where a slot has a partner
 * ending in _data, Qt Test runs the partner first and then the slot once for each row, handing the
 * columns over through QFETCH. The fixture has no fields, so the slots pass nothing to each other
 * and can run alone. Those that need files write them in a scratch folder, while the string tables
 * are read from the Qt resources linked into the test.
 */
#include "platform/bundle_info.h"
#include "platform/bundle_resources.h"
#include "platform/localization.h"
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qbk;

class TestPlatformBase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void userDefaults_data();
    void userDefaults();
    void bundleInfoFromFile();
    void bundleResources_data();
    void bundleResources();
    void format_data();
    void format();
    void missingKeyShowsEnglish();
    void shippedTablesAgreeOnEveryKey();
};

void TestPlatformBase::userDefaults_data()
{
    QTest::addColumn<bool>("settings");
    // One body runs against both stores, so the one in memory has to behave like the one on disk.
    QTest::newRow("memory") << false;
    QTest::newRow("qsettings") << true;
}

void TestPlatformBase::userDefaults()
{
    QFETCH(bool, settings);
    const QString dir = test::scratchDir(QStringLiteral("defaults"));
    std::unique_ptr<UserDefaults> d;
    if (settings)
        d = std::make_unique<SettingsUserDefaults>(dir + QStringLiteral("/d.ini"));
    else
        d = std::make_unique<MemoryUserDefaults>();
    // The key has dots and a slash on purpose: QSettings takes a slash as a group separator, and
    // the key must still be found and removed under its full name.
    const QString key = QStringLiteral("roomSendDefaults.member.m/1.typeId");
    QVERIFY(!d->contains(key));
    d->setValue(key, QStringLiteral("t1"));
    QVERIFY(d->contains(key));
    QCOMPARE(d->string(key), QStringLiteral("t1"));
    d->setValue(QStringLiteral("openAsWindow"), true);
    QCOMPARE(d->boolean(QStringLiteral("openAsWindow")), true);
    d->setValue(QStringLiteral("stationSignInBootTime"), 1234.5);
    QCOMPARE(d->number(QStringLiteral("stationSignInBootTime")), 1234.5);
    d->remove(key);
    QVERIFY(!d->contains(key));
    QVERIFY(!d->value(key).isValid());
    if (settings) {
        // A second store on the same file, opened while the first still exists. What was set must
        // be visible without the first being destroyed, and the removed key must stay gone.
        SettingsUserDefaults again(dir + QStringLiteral("/d.ini"));
        QCOMPARE(again.boolean(QStringLiteral("openAsWindow")), true);
        QVERIFY(!again.contains(key));
    }
}

void TestPlatformBase::bundleInfoFromFile()
{
    const QString dir = test::scratchDir(QStringLiteral("bundle"));
    QFile f(dir + QStringLiteral("/Info.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"CFBundleShortVersionString":"2.3.1","CFBundleVersion":"77","QBKDesktopBuildSecret":"s","n":5})");
    f.close();
    const BundleInfo info = BundleInfo::fromFile(f.fileName());
    QCOMPARE(info.shortVersion(), QStringLiteral("2.3.1"));
    QCOMPARE(info.bundleVersion(), QStringLiteral("77"));
    QCOMPARE(info.value(QStringLiteral("QBKDesktopBuildSecret")), QStringLiteral("s"));
    // The file holds the number 5 under "n"; a value that is not a string counts as not there.
    QVERIFY(!info.contains(QStringLiteral("n")));
    // A missing file gives an object whose lookups are empty, so callers need no separate failure
    // path.
    QVERIFY(
        BundleInfo::fromFile(dir + QStringLiteral("/missing.json")).value(QStringLiteral("CFBundleVersion")).isEmpty());
}

void TestPlatformBase::bundleResources_data()
{
    // Where the files lie under a prefix laid out as the install rules lay
    // it out: "bin" beside the executable, "data" in the installed
    // resources; "dir" a folder of that name in both.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("found");
    QTest::newRow("beside the executable") << "Info.json" << QStringList{"bin"} << "bin";
    QTest::newRow("installed") << "Info.json" << QStringList{"data"} << "data";
    QTest::newRow("both: the executable's folder first") << "Info.json" << QStringList{"data", "bin"} << "bin";
    QTest::newRow("in a subfolder, installed") << "sounds/chime.wav" << QStringList{"data"} << "data";
    QTest::newRow("nowhere") << "update-signing-anchor.pem" << QStringList{} << "";
    QTest::newRow("a folder is no file") << "sounds" << QStringList{"dir"} << "";
    QTest::newRow("no name") << "" << QStringList{} << "";
}

void TestPlatformBase::bundleResources()
{
    QFETCH(QString, name);
    QFETCH(QStringList, places);
    QFETCH(QString, found);
    QDir prefix(test::scratchDir(QStringLiteral("bundle-resources")));
    // Each row starts from an empty tree. A file left over from another row would be found and
    // would upset the rows that expect nothing.
    QVERIFY(prefix.removeRecursively() && QDir().mkpath(prefix.path()));
    const QHash<QString, QString> folders{{"bin", prefix.filePath(QStringLiteral(QBK_INSTALL_BINDIR))},
                                          {"data", prefix.filePath(QStringLiteral(QBK_INSTALL_RESOURCE_DIR))}};
    // Iterating a QHash yields its values, here the two paths. Both get a "sounds" folder, needed
    // for writing the chime and for the row that looks up a folder.
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sounds")));
    for (const QString &place : places) {
        if (place == QLatin1String("dir"))
            continue; // both folders hold "sounds"
        QFile file(QDir(folders.value(place)).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(place.toUtf8()) > 0);
    }
    // Only the executable's folder is passed in; the installed resources have to be reached from
    // there.
    const QString path = BundleResources::find(name, BundleResources::folders(folders.value("bin")));
    if (found.isEmpty()) {
        QVERIFY2(path.isEmpty(), qPrintable(path));
        return;
    }
    // The canonical path has symbolic links resolved, so the lookup must return it in that form as
    // well.
    QCOMPARE(path, QFileInfo(QDir(folders.value(found)).filePath(name)).canonicalFilePath());
}

void TestPlatformBase::format_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "%@ is on the way" << QVariantList{QStringLiteral("Dr. Ada")} << "Dr. Ada is on the way";
    QTest::newRow("integer") << "%lld waiting" << QVariantList{12} << "12 waiting";
    QTest::newRow("mixed") << "%@: %lld min" << QVariantList{QStringLiteral("Room 1"), 5} << "Room 1: 5 min";
    // A doubled percent sign prints one and uses up no argument, so "done" still goes to the
    // placeholder after it.
    QTest::newRow("percent") << "100%% %@" << QVariantList{QStringLiteral("done")} << "100% done";
    // Text put in is not scanned again: the first argument stays a literal "%@" and "b" fills the
    // second placeholder.
    QTest::newRow("arg with placeholder")
        << "%@ and %@" << QVariantList{QStringLiteral("%@"), QStringLiteral("b")} << "%@ and b";
    // A placeholder without an argument turns into nothing instead of failing.
    QTest::newRow("missing arg") << "%@!" << QVariantList{} << "!";
}

void TestPlatformBase::format()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(Localization::format(pattern, args), expected);
}

void TestPlatformBase::missingKeyShowsEnglish()
{
    // Three lookups: a known key gives its text, an unknown key gives itself, and an unknown key
    // with a fallback gives the fallback.
    Localization table({{QStringLiteral("member-busy"), QStringLiteral("Busy")}});
    QCOMPARE(table.text(QStringLiteral("member-busy")), QStringLiteral("Busy"));
    QCOMPARE(table.text(QStringLiteral("Done")), QStringLiteral("Done"));
    QCOMPARE(table.text(QStringLiteral("dept-provider-zoo"), QStringLiteral("Provider")), QStringLiteral("Provider"));
}

void TestPlatformBase::shippedTablesAgreeOnEveryKey()
{
    // The string tables are merged into one; a key defined twice with two
    // texts would show whichever table happens to load last.
    QHash<QString, QPair<QString, QString>> seen; // key -> (text, file)
    const QDir dir(QStringLiteral(":/strings"));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Without this, a test linked without the string resources would pass with an empty loop.
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const auto earlier = seen.constFind(it.key());
            if (earlier != seen.constEnd() && earlier->first != it->toString())
                QFAIL(qPrintable(QStringLiteral("\"%1\" differs in %2 and %3").arg(it.key(), earlier->second, name)));
            // The same key with the same text is allowed. The newer file replaces the older one
            // here, so a later conflict names the last file seen with the earlier text.
            seen.insert(it.key(), {it->toString(), name});
        }
    }
}

QTEST_GUILESS_MAIN(TestPlatformBase)
#include "tst_platform_base.moc"
