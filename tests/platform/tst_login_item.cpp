/*
 * Checks how an XDG autostart entry is written, read back and removed. The table tests pin down
 * two layers of escaping on their own: quoteExecArgument makes a path one argument of the Exec
 * line, and escapeValue then escapes the result as a desktop entry string. The test of a whole
 * entry sends one awkward path through both and compares the text of the file. The status tests go
 * the other way: they write the file by hand and let XdgLoginItem judge it.
 */
#include "platform/login_item.h"
#include "platform/testing/fake_login_item.h"
#include "support/test_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace qbk;

class TestLoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quoting_data();
    void quoting();
    void valueEscapesRoundTrip_data();
    void valueEscapesRoundTrip();
    void entryWrittenReadBackAndRemoved();
    void statusReadFromTheFile_data();
    void statusReadFromTheFile();
    void relativeExecutableIsRefused();
    void fakeCountsAndFails();
};

void TestLoginItem::quoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/usr/bin/quillbrook"
                           << "/usr/bin/quillbrook";
    QTest::newRow("space") << "/opt/Quill Brook/app"
                           << "\"/opt/Quill Brook/app\"";
    QTest::newRow("dollar and quote") << "/a/$HOME/\"x\""
                                      << "\"/a/\\$HOME/\\\"x\\\"\"";
    QTest::newRow("backslash") << "/a\\b"
                               << "\"/a\\\\b\"";
    QTest::newRow("backtick") << "/a`id`"
                              << "\"/a\\`id\\`\"";
    // Forces quotes, but stays as it is inside them, unlike the dollar, double quote, backslash
    // and backtick above.
    QTest::newRow("single quote") << "/it's"
                                  << "\"/it's\"";
    // A percent sign begins a field code in Exec, so it is doubled to stand for itself. That alone
    // calls for no quotes; in the next row the space does.
    QTest::newRow("percent unquoted") << "/100%/app"
                                      << "/100%%/app";
    QTest::newRow("percent quoted") << "/100% sure/app"
                                    << "\"/100%% sure/app\"";
    QTest::newRow("shell characters") << "/a;b&c|d"
                                      << "\"/a;b&c|d\"";
    // Without the pair of quotes an empty argument would vanish from the command line.
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestLoginItem::quoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(XdgLoginItem::quoteExecArgument(argument), quoted);
}

void TestLoginItem::valueEscapesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "abc"
                           << "abc";
    QTest::newRow("backslash") << "a\\b"
                               << "a\\\\b";
    QTest::newRow("newline and tab") << "a\nb\tc"
                                     << "a\\nb\\tc";
    // Space after the equals sign is skipped when an entry is read, so a leading one survives only
    // as \s.
    QTest::newRow("leading space") << " a"
                                   << "\\sa";
    // An argument that went through quoteExecArgument first: the one backslash of /a\b is already
    // two here, and escapeValue makes them four.
    QTest::newRow("quoted backslash") << "\"/a\\\\b\""
                                      << "\"/a\\\\\\\\b\"";
}

void TestLoginItem::valueEscapesRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    // Each direction is compared with the table, so a mistake made alike in both cannot cancel
    // itself out.
    QCOMPARE(XdgLoginItem::escapeValue(value), escaped);
    QCOMPARE(XdgLoginItem::unescapeValue(escaped), value);
}

void TestLoginItem::entryWrittenReadBackAndRemoved()
{
    const QString config = test::scratchDir(QStringLiteral("login-item"));
    // The test puts no program at this path, so registering must not depend on the file being
    // there.
    const QString exe = config + QStringLiteral("/Quill Brook $1 \"x\"/100% \\bin/quillbrook");
    XdgLoginItem item(QStringLiteral("quillbrook"), exe, config);
    QCOMPARE(item.entryPath(), config + QStringLiteral("/autostart/quillbrook.desktop"));
    QCOMPARE(item.status(), LoginItem::Status::NotRegistered);

    QString error;
    QVERIFY2(item.registerItem(&error), qPrintable(error));
    QCOMPARE(item.status(), LoginItem::Status::Enabled);

    QFile file(item.entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    // Quoted, with '"', '$' and '\' escaped, '%' doubled, then the value's
    // own escape of each backslash.
    const QString execLine
        = QStringLiteral("\nExec=\"%1/Quill Brook \\\\$1 \\\\\"x\\\\\"/100%% \\\\\\\\bin/quillbrook\"\n").arg(config);
    // The newline before Exec keeps the TryExec line from matching. The path's single backslash is
    // four in the file: two from quoting, doubled by the value's escape.
    QVERIFY2(text.contains(execLine), qPrintable(text));
    // The same path as TryExec, a plain string with the backslash escaped,
    // so that a desktop skips the entry once the program is gone; and the
    // installed icon.
    const QString tryExecLine
        = QStringLiteral("\nTryExec=%1/Quill Brook $1 \"x\"/100% \\\\bin/quillbrook\n").arg(config);
    QVERIFY2(text.contains(tryExecLine), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nIcon=com.quillbrook.desktop\n")), qPrintable(text));
    file.close();
    QProcess validate;
    // Puts the tool's complaints into the failure message below, whichever stream they go to.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {item.entryPath()});
    // Also false when the tool cannot be started, hence the hint on installing it.
    QVERIFY2(validate.waitForFinished(), "desktop-file-validate (scripts/install-deps.sh installs it)");
    // The exit code means something only after a normal exit, so that is tested first.
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0, validate.readAll().constData());

    // Another item for another executable does not count this entry as its own.
    XdgLoginItem other(QStringLiteral("quillbrook"), QStringLiteral("/usr/bin/quillbrook"), config);
    // Name and config directory agree, so both items look at the same file and only the program
    // named in it tells them apart.
    QCOMPARE(other.status(), LoginItem::Status::NotRegistered);

    QVERIFY(item.unregisterItem(&error));
    QVERIFY(!QFile::exists(item.entryPath()));
    QCOMPARE(item.status(), LoginItem::Status::NotRegistered);
    QVERIFY(item.unregisterItem(&error)); // nothing left to remove
}

void TestLoginItem::statusReadFromTheFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // Names the executable of the item built in statusReadFromTheFile; the rows vary what stands
    // around this line, or leave it out.
    const QString exec = QStringLiteral("Exec=/usr/bin/quillbrook\n");
    QTest::newRow("ours") << "[Desktop Entry]\nType=Application\n" + exec << true;
    QTest::newRow("comments and blank lines") << "# c\n\n[Desktop Entry]\n" + exec << true;
    QTest::newRow("hidden") << "[Desktop Entry]\n" + exec + "Hidden=true\n" << false;
    QTest::newRow("disabled by the desktop") << "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n"
                                             << false;
    // The line itself matches, but it belongs to a group other than Desktop Entry.
    QTest::newRow("exec in another group") << "[Desktop Action x]\n" + exec << false;
    QTest::newRow("no exec") << "[Desktop Entry]\nType=Application\n" << false;
    QTest::newRow("other program") << "[Desktop Entry]\nExec=/usr/bin/other\n" << false;
    // Of two Exec keys the first is read, /usr/bin/other, and the matching one after it is
    // ignored.
    QTest::newRow("first key counts") << "[Desktop Entry]\nExec=/usr/bin/other\n" + exec << false;
}

void TestLoginItem::statusReadFromTheFile()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const QString config = test::scratchDir(QStringLiteral("login-item-status"));
    XdgLoginItem item(QStringLiteral("quillbrook"), QStringLiteral("/usr/bin/quillbrook"), config);
    // QFile creates no missing directories, and no registerItem call has made this one.
    QVERIFY(QDir().mkpath(config + QStringLiteral("/autostart")));
    QFile file(item.entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Writes are buffered; closing hands them over before status reads the file.
    file.close();
    // Compares only enabled or not, so a row with false leaves open which other status is
    // reported.
    QCOMPARE(item.status() == LoginItem::Status::Enabled, enabled);
}

// A refusal has to give a reason and leave no entry behind.
void TestLoginItem::relativeExecutableIsRefused()
{
    const QString config = test::scratchDir(QStringLiteral("login-item-relative"));
    XdgLoginItem item(QStringLiteral("quillbrook"), QStringLiteral("bin/quillbrook"), config);
    QString error;
    QVERIFY(!item.registerItem(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(item.entryPath()));
}

void TestLoginItem::fakeCountsAndFails()
{
    FakeLoginItem item;
    // Runs as part of registerItem and sets the status that is checked below.
    item.setOnRegister([&] { item.setStatus(LoginItem::Status::Enabled); });
    QVERIFY(item.registerItem());
    QCOMPARE(item.registerCount(), 1);
    QCOMPARE(item.status(), LoginItem::Status::Enabled);
    QVERIFY(item.unregisterItem());
    QCOMPARE(item.status(), LoginItem::Status::NotRegistered);
    // From here on registerItem returns false and fills in the error.
    item.setFailing(true);
    QString error;
    QVERIFY(!item.registerItem(&error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_login_item.moc"
