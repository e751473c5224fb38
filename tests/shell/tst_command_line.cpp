/*
 * Checks how command line arguments are turned into an action and an error text, and what the
 * usage and version texts say. A table feeds one argument list at a time to the parser, and the
 * same test function compares the result with the row's expectations. The parser gets plain string
 * lists, so nothing depends on how the test itself was started. The version check first installs
 * its own build settings, since the text is drawn from them.
 */
#include "platform/bundle_info.h"
#include "shell/command_line.h"

#include <QtTest/QtTest>

using namespace qbk;

class TstCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actions_data();
    void actions();
    void usageListsTheOptions();
    void versionComesFromTheBuildSettings();
};

void TstCommandLine::actions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("error");
    // Short names keep each row readable as arguments, expected action and expected error, where
    // an empty error leaves the wording open.
    const auto run = CommandLine::Action::Run;
    const auto help = CommandLine::Action::ShowHelp;
    const auto version = CommandLine::Action::ShowVersion;
    const auto wrong = CommandLine::Action::UsageError;
    QTest::newRow("none") << QStringList{} << run << QString();
    QTest::newRow("--help") << QStringList{"--help"} << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << help << QString();
    QTest::newRow("--version") << QStringList{"--version"} << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << version << QString();
    // The order typed does not decide: "--version" comes first here, yet the help wins.
    QTest::newRow("help before version") << QStringList{"--version", "--help"} << help << QString();
    QTest::newRow("unknown long") << QStringList{"--frobnicate"} << wrong
                                  << QStringLiteral("Unknown option 'frobnicate'.");
    QTest::newRow("unknown short") << QStringList{"-x"} << wrong << QStringLiteral("Unknown option 'x'.");
    QTest::newRow("an argument") << QStringList{"file.txt"} << wrong
                                 << QStringLiteral("Unexpected argument 'file.txt'.");
    QTest::newRow("a value for --help") << QStringList{"--help=yes"} << wrong << QString();
    // Qt's own, for the QApplication.
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << run << QString();
    QTest::newRow("-session") << QStringList{"-session", "10d3c2a1"} << run << QString();
    QTest::newRow("--style=") << QStringList{"--style=Fusion"} << run << QString();
    QTest::newRow("-reverse") << QStringList{"-reverse"} << run << QString();
    // This option takes the next argument as its value, so standing alone it is a usage error,
    // unlike "-platform offscreen" above.
    QTest::newRow("-platform without a value") << QStringList{"-platform"} << wrong << QString();
}

void TstCommandLine::actions()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, error);
    // The program's path goes in front as in a real argument list, so the row "-h" is parsed as
    // "/usr/bin/quillbrook -h".
    const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("/usr/bin/quillbrook")} + arguments);
    QCOMPARE(line.action, action);
    // A usage error must come with some message, even in rows such as "--help=yes" that do not fix
    // its wording.
    if (action == CommandLine::Action::UsageError)
        QVERIFY(!line.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(line.error, error);
}

void TstCommandLine::usageListsTheOptions()
{
    const QString usage = CommandLine::usage();
    QVERIFY2(usage.startsWith(QStringLiteral("Usage: quillbrook [options]\n")), qPrintable(usage));
    QVERIFY2(usage.contains(QStringLiteral("-h, --help")), qPrintable(usage));
    QVERIFY2(usage.contains(QStringLiteral("-v, --version")), qPrintable(usage));
    // Qt's options are let through, not offered.
    QVERIFY2(!usage.contains(QStringLiteral("--platform")), qPrintable(usage));
}

void TstCommandLine::versionComesFromTheBuildSettings()
{
    // Set before the text is asked for: "2.3.4" can then only come from these settings.
    BundleInfo::setMain(BundleInfo({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.4")}}));
    QCOMPARE(CommandLine::versionText(), QStringLiteral("Quillbrook 2.3.4"));
}

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
