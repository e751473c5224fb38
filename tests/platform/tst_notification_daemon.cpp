// The freedesktop notification centre against a real notification daemon
// (dunst) on a desktop session of its own (with-desktop-session.sh): the
// daemon shows the notification with its two buttons, and an office text
// with markup characters reaches it escaped (dunst renders body markup), so
// that it is shown as the text it is. The presses themselves are tested
// against the fake notification service; one press through the daemon's
// own menu checks that the buttons are wired.
#include "support/test_main.h"

#include "platform/freedesktop_notifications.h"
#include "support/desktop_daemon.h"

#include <QColor>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

// Generous: the daemon is another process on a machine that may be busy.
constexpr int kDaemonTimeoutMs = 20000;
constexpr auto kDaemonTimeout = 20s;

const QString kTitle = QStringLiteral("Room 1 \u00B7 Ready");
// An office text that would be markup if it were taken as such.
const QString kBody = QStringLiteral("<b>Ann</b> & Bob <i>\u00E9t\u00E9");

NotificationRequest signalRequest(const QString &signalId)
{
    NotificationRequest r;
    r.identifier = QStringLiteral("quillbrook.signal.") + signalId;
    r.content.title = kTitle;
    r.content.body = kBody;
    r.content.categoryIdentifier = QStringLiteral("READY_SIGNAL");
    r.content.threadIdentifier = QStringLiteral("room-1");
    r.content.userInfo = {{QStringLiteral("signalId"), signalId}, {QStringLiteral("memberId"), QStringLiteral("m1")}};
    r.content.sound = NotificationContent::Sound::None;
    return r;
}

// What a markup renderer shows of `markup`: its tags dropped, its entities
// read (the few that escapeMarkup writes).
QString visibleText(const QString &markup)
{
    QString text;
    bool inTag = false;
    for (const QChar c : markup) {
        if (c == QLatin1Char('<'))
            inTag = true;
        else if (c == QLatin1Char('>') && inTag)
            inTag = false;
        else if (!inTag)
            text += c;
    }
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestNotificationDaemon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void daemonShowsButtonsAndEscapedBody();
    void buttonPressedInTheDaemonReachesTheCentre();

private:
    // Runs dunstctl; false when it fails. Its output (JSON for "history")
    // goes to `output`.
    bool dunstctl(const QStringList &arguments, QByteArray *output = nullptr);
    // The notifications dunst shows now, from "dunstctl count displayed".
    int displayedCount();
    // The entries of dunst's history (closed notifications).
    QJsonArray history();
    // Where the test puts the application icon for the daemon to find.
    QString appIconFile() const;

    QTemporaryDir m_dir;
    std::unique_ptr<DesktopDaemon> m_dunst;
    std::unique_ptr<FreedesktopNotificationCenter> m_center;
};

bool TestNotificationDaemon::dunstctl(const QStringList &arguments, QByteArray *output)
{
    QString text;
    if (!runTool(QStringLiteral("dunstctl"), arguments, kDaemonTimeout, &text)) {
        qWarning("dunstctl %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(text));
        return false;
    }
    if (output)
        *output = text.toUtf8();
    return true;
}

int TestNotificationDaemon::displayedCount()
{
    QByteArray output;
    bool ok = dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}, &output);
    const int count = QString::fromUtf8(output).trimmed().toInt(&ok);
    return ok ? count : -1;
}

QJsonArray TestNotificationDaemon::history()
{
    // {"type": "aa{sv}", "data": [[{"summary": {"type": "s", "data": ...}, ...}, ...]]}
    QByteArray output;
    if (!dunstctl({QStringLiteral("history")}, &output))
        return {};
    const QJsonObject doc = QJsonDocument::fromJson(output).object();
    return doc.value(QStringLiteral("data")).toArray().at(0).toArray();
}

void TestNotificationDaemon::initTestCase()
{
    if (const char *problem = desktopSessionProblem())
        QFAIL(problem);
    QVERIFY(m_dir.isValid());
    // dunst's menu of a notification's buttons goes to this script in place
    // of dmenu: it keeps the menu it was given, and answers with the line
    // holding the text in "choice" (none: nothing chosen).
    const QString script
        = QStringLiteral("#!/bin/sh\n"
                         "cat > '%1/menu.tmp'\n"
                         "mv '%1/menu.tmp' '%1/menu.txt'\n"
                         "if [ -s '%1/choice' ]; then grep -F -f '%1/choice' '%1/menu.txt' | head -n 1; fi\n")
              .arg(m_dir.path());
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("menu.sh")), script.toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString config = QStringLiteral("[global]\n"
                                          "    markup = full\n"
                                          "    dmenu = %1/menu.sh\n"
                                          "    history_length = 20\n"
                                          "    icon_path = %1/icons\n"
                                          "[urgency_low]\n    timeout = 0\n"
                                          "[urgency_normal]\n    timeout = 0\n"
                                          "[urgency_critical]\n    timeout = 0\n")
                               .arg(m_dir.path());
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("dunstrc")), config.toUtf8()));
    // The application icon where the daemon looks for icons by name.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("icons")));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(0xFF, 0xE1, 0x4D));
    QVERIFY(icon.save(appIconFile(), "PNG"));
}

QString TestNotificationDaemon::appIconFile() const
{
    return m_dir.filePath(QStringLiteral("icons/com.quillbrook.desktop.png"));
}

void TestNotificationDaemon::init()
{
    QFile::remove(m_dir.filePath(QStringLiteral("menu.txt")));
    QFile::remove(m_dir.filePath(QStringLiteral("choice")));
    // A daemon of each test's own: no notification of an earlier test left.
    m_dunst = std::make_unique<DesktopDaemon>(
        QStringLiteral("dunst"), QStringList{QStringLiteral("-config"), m_dir.filePath(QStringLiteral("dunstrc"))});
    QVERIFY2(m_dunst->start(), qPrintable(m_dunst->error()));
    QVERIFY2(waitForBusName(QString::fromLatin1(FreedesktopNotificationCenter::serviceName), kDaemonTimeout),
             qPrintable(m_dunst->output()));
    m_center = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus());
    m_center->setCategories({{QStringLiteral("READY_SIGNAL"),
                              {{QStringLiteral("ONMYWAY"), QStringLiteral("On my way")},
                               {QStringLiteral("DONE"), QStringLiteral("Done")}}}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_center->currentOwner().isEmpty(), kDaemonTimeoutMs);
}

void TestNotificationDaemon::cleanup()
{
    m_center.reset();
    if (m_dunst) {
        m_dunst->stop();
        m_dunst.reset();
    }
}

void TestNotificationDaemon::daemonShowsButtonsAndEscapedBody()
{
    const NotificationRequest request = signalRequest(QStringLiteral("s1"));
    QVERIFY2(QCoro::waitFor(m_center->add(request)), qPrintable(m_dunst->output()));
    const quint32 busId = m_center->busIdForIdentifier(request.identifier);
    QVERIFY(busId != 0);
    QTRY_COMPARE_WITH_TIMEOUT(displayedCount(), 1, kDaemonTimeoutMs);

    // The daemon's menu of the notification's buttons: both, with their
    // titles, in the order they were given.
    QVERIFY(dunstctl({QStringLiteral("context")}));
    const QString menu = m_dir.filePath(QStringLiteral("menu.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(menu), kDaemonTimeoutMs);
    const QString offered = QString::fromUtf8(readFile(menu));
    const qsizetype onMyWay = offered.indexOf(QStringLiteral("On my way"));
    const qsizetype done = offered.indexOf(QStringLiteral("#Done"));
    QVERIFY2(onMyWay >= 0 && done > onMyWay, qPrintable(offered));

    // Closed, it goes to the history, which shows what the daemon was given:
    // the title as it is, the body escaped once; rendered, the body is the
    // office's text, not markup.
    QVERIFY(dunstctl({QStringLiteral("close")}));
    QTRY_COMPARE_WITH_TIMEOUT(history().size(), 1, kDaemonTimeoutMs);
    const QJsonObject entry = history().at(0).toObject();
    auto text = [&entry](const char *key) {
        return entry.value(QLatin1String(key)).toObject().value(QStringLiteral("data")).toString();
    };
    QCOMPARE(text("summary"), kTitle);
    QCOMPARE(text("appname"), QStringLiteral("Quillbrook"));
    // The daemon found the application's icon by its name.
    QCOMPARE(text("icon_path"), appIconFile());
    QCOMPARE(text("body"), FreedesktopNotificationCenter::escapeMarkup(kBody));
    QCOMPARE(text("body"), QStringLiteral("&lt;b&gt;Ann&lt;/b&gt; &amp; Bob &lt;i&gt;\u00E9t\u00E9"));
    // The daemon's text for its renderer ("<b>title</b>\nbody"): the
    // office's tags are text in it, not markup.
    const QString message = text("message");
    QVERIFY2(!message.contains(QStringLiteral("<b>Ann")), qPrintable(message));
    QVERIFY2(visibleText(message).contains(kBody), qPrintable(message));
}

void TestNotificationDaemon::buttonPressedInTheDaemonReachesTheCentre()
{
    const NotificationRequest request = signalRequest(QStringLiteral("s2"));
    QVERIFY(QCoro::waitFor(m_center->add(request)));
    QTRY_COMPARE_WITH_TIMEOUT(displayedCount(), 1, kDaemonTimeoutMs);
    QSignalSpy responses(m_center.get(), &NotificationCenter::responseReceived);
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("choice")), QByteArrayLiteral("#Done")));
    QVERIFY(dunstctl({QStringLiteral("context")}));
    QTRY_COMPARE_WITH_TIMEOUT(responses.size(), 1, kDaemonTimeoutMs);
    const auto response = responses.at(0).at(0).value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, QStringLiteral("DONE"));
    QCOMPARE(response.request.identifier, request.identifier);
    QCOMPARE(response.request.content.userInfo.value(QStringLiteral("signalId")).toString(), QStringLiteral("s2"));
}

QTEST_GUILESS_MAIN(TestNotificationDaemon)
#include "tst_notification_daemon.moc"
