// The client as installed: this build's install rules (`cmake --install
// --prefix /usr` into a staging folder outside the build folder), then the
// installed executable started on an X display (Xvfb) with a Secret Service
// of its own, against the loopback office service. Only the staged tree's
// build settings point at that service, so reaching it shows they were read
// from the install prefix; the process is checked to hold nothing of the
// build folder. It shows the pairing screen, registers itself to start at
// login with the installed executable, and its windows carry the class and
// the icon that the installed desktop entry names. The first picture of its
// window is kept in the build folder (tests/installed-client). Its command
// line answers --version and --help, and refuses a wrong option, without a
// display and without starting anything.
#include "office_peer.h"

#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <fcntl.h>

using namespace qbk::test;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of `key` in the [Desktop Entry] group of a desktop file.
QString desktopEntryValue(const QString &path, const QString &key)
{
    bool inGroup = false;
    for (const QByteArray &raw : readFile(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

// A short tool's standard output; empty when it fails.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

bool isInside(const QString &path, const QString &folder) { return path.startsWith(folder + QLatin1Char('/')); }

} // namespace

class TstInstalledClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void showsThePairingScreenWithItsInstalledSettings();
    void holdsNothingOfTheBuildFolder();
    void windowsMatchTheDesktopEntry();
    void launchAtLoginNamesTheInstalledExecutable();
    void commandLineStartsNothing_data();
    void commandLineStartsNothing();
    void quitsOnTerm();

private:
    QString prefix() const { return m_stage.filePath(QStringLiteral("root/usr")); }
    QString executable() const { return prefix() + QStringLiteral("/bin/quillbrook"); }
    QString home() const { return m_stage.filePath(QStringLiteral("home")); }
    QString screenshots() const { return m_stage.filePath(QStringLiteral("screenshots")); }
    QList<PeerHttpRequest> requests(const QByteArray &method, const QByteArray &endpointStart) const;
    QStringList clientWindows() const;

    QTemporaryDir m_stage{QDir::tempPath() + QStringLiteral("/quillbrook-installed-XXXXXX")};
    std::unique_ptr<OfficePeer> m_peer;
    QProcess m_client;
    QString m_buildFolder;
    QString m_version; // the installed build settings' short version
};

void TstInstalledClient::initTestCase()
{
    // Loudly, not a skip: CI gives this test a desktop of its own.
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (tests/support/with-desktop-session.sh)");
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "needs a private session bus");
    QVERIFY(m_stage.isValid());
    // What this test inherited (ctest's log, say) is not passed on: the
    // client's descriptors are its own.
    QDirIterator inherited(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (inherited.hasNext()) {
        const int fd = inherited.next().section(QLatin1Char('/'), -1).toInt();
        if (fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    m_buildFolder = QDir(QStringLiteral(QBK_BUILD_FOLDER)).canonicalPath();
    const QString stage = QDir(m_stage.path()).canonicalPath();
    QVERIFY2(!isInside(stage, m_buildFolder), qPrintable(stage + QStringLiteral(" lies in the build folder")));

    // The install, as a package build or an administrator makes it.
    QProcess install;
    QProcessEnvironment installEnv = QProcessEnvironment::systemEnvironment();
    installEnv.insert(QStringLiteral("DESTDIR"), m_stage.filePath(QStringLiteral("root")));
    install.setProcessEnvironment(installEnv);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QBK_CMAKE_COMMAND),
                  {QStringLiteral("--install"), m_buildFolder, QStringLiteral("--prefix"), QStringLiteral("/usr")});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QFileInfo(executable()).isExecutable());

    // The staged build settings, and only they, point at the loopback
    // service (its address, key pin and root) and ask for pictures.
    m_peer = std::make_unique<OfficePeer>();
    QVERIFY(m_peer->isListening());
    const QString root = m_stage.filePath(QStringLiteral("root.pem"));
    QVERIFY(writeFile(root, TestCertificates::shared().root().toPem()));
    const QString infoFile = prefix() + QStringLiteral("/share/quillbrook/Info.json");
    QJsonObject info = QJsonDocument::fromJson(readFile(infoFile)).object();
    QVERIFY2(info.contains(QStringLiteral("CFBundleVersion")), qPrintable(infoFile));
    m_version = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    QVERIFY(!m_version.isEmpty());
    info.insert(QStringLiteral("QBKServerURL"), m_peer->baseUrl().toString());
    info.insert(QStringLiteral("QBKPinnedSPKISHA256"),
                TestCertificates::spkiSha256Base64(m_peer->serverIdentity().leaf()));
    info.insert(QStringLiteral("QBKServerTrustAnchorFile"), root);
    info.insert(QStringLiteral("QBKDemoScreenshotFolder"), screenshots());
    QVERIFY(writeFile(infoFile, QJsonDocument(info).toJson()));

    // A first start in a home folder of its own, nothing of the build's
    // environment passed on; the staged icons are on the data path.
    QVERIFY(QDir().mkpath(home()));
    const QString runtime = m_stage.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("QBK_INFO_FILE"), QStringLiteral("QBK_TEST_TMP")})
        env.remove(name);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), prefix() + QStringLiteral("/share:/usr/share"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_client.setProcessEnvironment(env);
    m_client.setWorkingDirectory(home());
    m_client.setProcessChannelMode(QProcess::ForwardedChannels);
    m_client.start(executable(), {});
    QVERIFY(m_client.waitForStarted());
}

void TstInstalledClient::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished();
    }
}

QList<PeerHttpRequest> TstInstalledClient::requests(const QByteArray &method, const QByteArray &endpointStart) const
{
    const QByteArray start = m_peer->baseUrl().path().toUtf8() + "/api/v1/" + endpointStart;
    QList<PeerHttpRequest> out;
    for (const PeerHttpRequest &r : m_peer->requests())
        if (r.method == method && r.path.startsWith(start))
            out.append(r);
    return out;
}

QStringList TstInstalledClient::clientWindows() const
{
    const QString klass
        = desktopEntryValue(prefix() + QStringLiteral("/share/applications/com.quillbrook.desktop.desktop"),
                            QStringLiteral("StartupWMClass"));
    if (klass.isEmpty())
        return {};
    const QByteArray found = run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(m_client.processId()),
                                  QStringLiteral("--class"), QStringLiteral("^%1$").arg(klass)});
    return QString::fromLatin1(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TstInstalledClient::showsThePairingScreenWithItsInstalledSettings()
{
    // Unpaired: the client asks the service from its installed settings for
    // a setup QR code and keeps polling it ...
    // (The first start of an installed copy, sanitized builds included.)
    QVERIFY(waitFor([this] { return !requests("POST", "pair/request").isEmpty(); }, 60000));
    QVERIFY(waitFor([this] { return !requests("GET", "pair/request/").isEmpty(); }));
    // ... on the pairing screen of its main window, in the pictures that
    // those settings asked for.
    const QString state = screenshots() + QStringLiteral("/state.json");
    QVERIFY(waitFor([&] { return QFile::exists(state) && QFile::exists(screenshots() + "/window-001.png"); }));
    const QJsonObject seen = QJsonDocument::fromJson(readFile(state)).object();
    QCOMPARE(seen.value(QStringLiteral("paired")), QJsonValue(false));
    QCOMPARE(m_client.state(), QProcess::Running);
    // Kept for a look: the first picture of the installed client's window.
    const QDir kept(QStringLiteral(QBK_INSTALLED_PICTURES));
    QVERIFY(QDir().mkpath(kept.path()));
    QFile::remove(kept.filePath(QStringLiteral("pairing-window.png")));
    QVERIFY(QFile::copy(screenshots() + QStringLiteral("/window-001.png"),
                        kept.filePath(QStringLiteral("pairing-window.png"))));
}

void TstInstalledClient::holdsNothingOfTheBuildFolder()
{
    const QString proc = QStringLiteral("/proc/%1").arg(m_client.processId());
    QCOMPARE(QFileInfo(proc + QStringLiteral("/exe")).canonicalFilePath(), QFileInfo(executable()).canonicalFilePath());
    QVERIFY(!isInside(QFileInfo(proc + QStringLiteral("/cwd")).canonicalFilePath(), m_buildFolder));
    // Every file mapped (the executable, libraries, plugins) and every one
    // open.
    for (const QByteArray &line : readFile(proc + QStringLiteral("/maps")).split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0)
            QVERIFY2(!isInside(QString::fromLocal8Bit(line.mid(slash)), m_buildFolder), line.constData());
    }
    QDirIterator fds(proc + QStringLiteral("/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    int open = 0;
    while (fds.hasNext()) {
        const QString target = QFileInfo(fds.next()).symLinkTarget();
        QVERIFY2(!isInside(target, m_buildFolder), qPrintable(target));
        ++open;
    }
    QVERIFY(open > 0);
}

void TstInstalledClient::windowsMatchTheDesktopEntry()
{
    // The desktop ties the windows to the entry by their class, and draws
    // them with the icon the entry names, found in the staged icon theme.
    QVERIFY(waitFor([this] { return !clientWindows().isEmpty(); }));
    const QString window = clientWindows().constFirst();
    const QString icon = desktopEntryValue(
        prefix() + QStringLiteral("/share/applications/com.quillbrook.desktop.desktop"), QStringLiteral("Icon"));
    QCOMPARE(icon, QStringLiteral("com.quillbrook.desktop"));
    QVERIFY(QFile::exists(prefix() + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(icon)));
    const QByteArray iconProperty
        = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")});
    QVERIFY2(iconProperty.contains("_NET_WM_ICON(CARDINAL)"), iconProperty.constData());
}

void TstInstalledClient::launchAtLoginNamesTheInstalledExecutable()
{
    // The first start registers the client to start at login.
    const QString entry = home() + QStringLiteral("/.config/autostart/quillbrook.desktop");
    QVERIFY(waitFor([&] { return !desktopEntryValue(entry, QStringLiteral("Exec")).isEmpty(); }));
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("Exec")), QFileInfo(executable()).canonicalFilePath());
    // Skipped by the desktop once the program is removed; drawn with the
    // installed icon.
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("TryExec")), QFileInfo(executable()).canonicalFilePath());
    QCOMPARE(desktopEntryValue(entry, QStringLiteral("Icon")),
             desktopEntryValue(prefix() + QStringLiteral("/share/applications/com.quillbrook.desktop.desktop"),
                               QStringLiteral("Icon")));
}

void TstInstalledClient::commandLineStartsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // the start of standard output
    QTest::addColumn<QString>("errors"); // the start of standard error
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("Quillbrook %1\n").arg(m_version) << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("Usage: quillbrook [options]\n") << QString();
    QTest::newRow("wrong option") << QStringList{QStringLiteral("--fullscreen")} << 2 << QString()
                                  << QStringLiteral("quillbrook: Unknown option 'fullscreen'.\n");
}

void TstInstalledClient::commandLineStartsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    // No display and a home of its own, which stays empty: no settings, no
    // login entry, no crash folder.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillbrook-command-line-XXXXXX"));
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QBK_INFO_FILE"),
          QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME")})
        env.remove(name);
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(executable(), arguments);
    QVERIFY(process.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(err));
    QVERIFY2(output.isEmpty() ? out.isEmpty() : out.startsWith(output), qPrintable(out));
    QVERIFY2(errors.isEmpty() ? err.isEmpty() : err.startsWith(errors), qPrintable(err));
    if (status == 0 && arguments.constFirst() == QLatin1String("--help"))
        QVERIFY2(out.contains(QStringLiteral("-v, --version")), qPrintable(out));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TstInstalledClient::quitsOnTerm()
{
    QVERIFY(::kill(pid_t(m_client.processId()), SIGTERM) == 0);
    QVERIFY(waitFor([this] { return m_client.state() == QProcess::NotRunning; }));
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstInstalledClient)
#include "tst_installed_client.moc"
