// The demo's build settings (scripts/demo-settings.sh): a build's Info.json,
// in the build folder's layout or the package's ("key" : "value", as CMake's
// JSON writer puts it), pointed at the demo service; a file it cannot edit
// is refused loudly and nothing is written.
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QtTest>

using namespace qbk::test;

namespace {

// The status of -1 stands for a script that did not run to a normal end, so it matches neither the
// 0 nor the 1 that the tests expect.
struct Run {
    int status = -1;
    QString errors;
};

// Runs the script to its end and returns its exit code and error output. The values in `extra`
// follow the five fixed arguments, so a caller that passes none leaves the optional last one out.
Run editSettings(const QString &in, const QString &out, const QStringList &extra = {})
{
    QProcess process;
    process.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(QBK_SOURCE_DIR "/scripts/demo-settings.sh"), in, out,
                              QStringLiteral("https://127.0.0.1:40123"), QStringLiteral("cGluLW9mLXRoZS1sZWFm"),
                              QStringLiteral("/tmp/root.pem")}
                      + extra);
    // A script that fails to start, takes over 30 seconds or crashes gives the default result,
    // with status -1 and no error text.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TstDemoSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void pointsTheSettingsAtTheService_data();
    void pointsTheSettingsAtTheService();
    void refusesWhatItCannotEdit_data();
    void refusesWhatItCannotEdit();

private:
    QString m_dir;
};

// Runs before each row of each test, not once per class. The refusal test lists the whole folder,
// so a file left there by an earlier row would make it fail.
void TstDemoSettings::init() { m_dir = scratchDir(QStringLiteral("demo-settings")); }

void TstDemoSettings::pointsTheSettingsAtTheService_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("build folder") << QByteArray("{\n  \"CFBundleVersion\": \"7\",\n"
                                                "  \"QBKServerURL\": \"https://127.0.0.1:8443\",\n"
                                                "  \"QBKPinnedSPKISHA256\": \"\"\n}\n");
    QTest::newRow("package") << QByteArray("{\n  \"CFBundleVersion\" : \"7\",\n"
                                           "  \"QBKPinnedSPKISHA256\" : \"\",\n"
                                           "  \"QBKServerURL\" : \"https://127.0.0.1:8443\",\n"
                                           "  \"QBKUpdatesManagedBySystem\" : \"true\"\n}\n");
    // No spaces or line breaks separate the keys here, and the pin already has a value, so "old"
    // must be replaced and not merely filled in.
    QTest::newRow("one line") << QByteArray(
        R"({"QBKServerURL":"https://office.example","QBKPinnedSPKISHA256":"old","CFBundleVersion":"7"})");
}

void TstDemoSettings::pointsTheSettingsAtTheService()
{
    QFETCH(QByteArray, text);
    const QString in = m_dir + QStringLiteral("/Info.json");
    const QString out = m_dir + QStringLiteral("/demo.json");
    QVERIFY(writeFile(in, text));
    // The extra argument is the screenshot folder, which should come out as
    // QBKDemoScreenshotFolder.
    const Run run = editSettings(in, out, {QStringLiteral("/tmp/shots")});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject edited = QJsonDocument::fromJson(file.readAll()).object();
    // The expectation starts from the input itself, so keys the script has no business with, such
    // as CFBundleVersion, must survive unchanged. The first two inserts below replace values
    // already there, and the last two add keys. Comparing parsed objects leaves key order and
    // spacing out of it.
    QJsonObject expected = QJsonDocument::fromJson(text).object();
    expected.insert(QStringLiteral("QBKServerURL"), QStringLiteral("https://127.0.0.1:40123"));
    expected.insert(QStringLiteral("QBKPinnedSPKISHA256"), QStringLiteral("cGluLW9mLXRoZS1sZWFm"));
    expected.insert(QStringLiteral("QBKServerTrustAnchorFile"), QStringLiteral("/tmp/root.pem"));
    expected.insert(QStringLiteral("QBKDemoScreenshotFolder"), QStringLiteral("/tmp/shots"));
    QCOMPARE(edited, expected);
}

// Each row pairs an input with a piece of the error text that tells its cause apart, such as the
// name of the key that is absent.
void TstDemoSettings::refusesWhatItCannotEdit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no address") << QByteArray(R"({"QBKPinnedSPKISHA256": ""})") << QStringLiteral("QBKServerURL");
    QTest::newRow("no pin") << QByteArray(R"({"QBKServerURL" : "https://127.0.0.1:8443"})")
                            << QStringLiteral("QBKPinnedSPKISHA256");
    // Both key names occur in this text, but as array items, so finding the names is not enough to
    // accept a file.
    QTest::newRow("not an object") << QByteArray(R"(["QBKServerURL", "QBKPinnedSPKISHA256"])")
                                   << QStringLiteral("not a JSON object");
    // The address is whole and the text ends inside the second key, so a script that edited as it
    // read could already have changed something.
    QTest::newRow("cut short") << QByteArray(R"({"QBKServerURL": "https://127.0.0.1:8443", "QBKPinned)")
                               << QStringLiteral("demo-settings.sh: cannot edit");
    // An empty text tells the test to create no input file at all.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("cannot read");
}

void TstDemoSettings::refusesWhatItCannotEdit()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    const QString in = m_dir + QStringLiteral("/Info.json");
    const QString out = m_dir + QStringLiteral("/demo.json");
    if (!text.isEmpty())
        QVERIFY(writeFile(in, text));
    const Run run = editSettings(in, out);
    // Exactly 1, not just any failure: a script that never ran gives -1 and must not pass for a
    // refusal.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    // Nothing written, not even a half-made file beside it.
    QCOMPARE(QDir(m_dir).entryList(QDir::Files), text.isEmpty() ? QStringList() : QStringList{"Info.json"});
}

QTEST_GUILESS_MAIN(TstDemoSettings)
#include "tst_demo_settings.moc"
