#include "shell/shell_application.h"

#include "crash/crash_reporter.h"
#include "platform/bundle_info.h"
#include "platform/login_session.h"
#include "platform/termination_signal.h"
#include "server/app_check.h"
#include "shell/crash_screen_notes.h"
#include "shell/demo_screenshots.h"
#include "shell/single_instance.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "store/crash_reporting.h"
#include "store/session_end.h"
#include "update/desktop_update_service.h"
#include "views/appearance.h"
#include "views/repaint_pacer.h"

#include <QApplication>
#include <QIcon>
#include <QSslCertificate>

#include <chrono>
#include <cstdio>

namespace qbk {

namespace {

// How long the event loop has to return once SIGTERM has been answered.
constexpr std::chrono::milliseconds kQuitGrace{500};

// A build may name a root certificate file of its own service (the demo's
// loopback service does); only then are the system roots replaced.
bool applyBuildTrustAnchor()
{
    const QString path = BundleInfo::main().value(QStringLiteral("QBKServerTrustAnchorFile"));
    if (path.isEmpty())
        return true;
    const QList<QSslCertificate> anchors = QSslCertificate::fromPath(path, QSsl::Pem);
    if (anchors.isEmpty()) {
        std::fprintf(stderr, "quillbrook: no certificate in the trust anchor file %s\n", qPrintable(path));
        return false;
    }
    ServerTrust::setCaCertificates(anchors);
    return true;
}

} // namespace

ShellApplication::ShellApplication() = default;

ShellApplication::~ShellApplication()
{
    // Out of the event loop: the rest of the way out takes its own time.
    if (TerminationSignal *termination = m_sessionEnd ? TerminationSignal::instance() : nullptr)
        termination->disarmQuitDeadline();
    m_screenshots.reset();
    delete MainWindowPresenter::shared().window();
    delete SettingsWindowPresenter::shared().window();
    m_tray.reset();
    m_sessionEnd.reset();
    m_store.reset();
}

ShellApplication::Start ShellApplication::start()
{
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    QApplication::setOrganizationName(QStringLiteral("Quillbrook"));
    // The id of the installed desktop entry and icon: the compositor's
    // application id, and the windows' icon where the theme holds it.
    const QString desktopId = QStringLiteral("com.quillbrook.desktop");
    QApplication::setDesktopFileName(desktopId);
    QApplication::setWindowIcon(QIcon::fromTheme(desktopId));
    // Closing the main window leaves the client in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    m_instance = std::make_unique<SingleInstance>();
    if (!m_instance->claim())
        return Start::AlreadyRunning;
    if (!applyBuildTrustAnchor())
        return Start::Failed;

    // Qt's own widgets (scroll bars, check boxes, fields, menus) follow the
    // interface's light and dark palette from the first window on.
    Appearance::shared().installApplicationStyle();
    // A burst of changes repaints each window once per beat, not once per
    // change.
    m_pacer = std::make_unique<RepaintPacer>();
    installCrashReporting();
    // The screens' tags go into the crash context from here on.
    m_screenNotes = std::make_unique<CrashScreenNotes>(&CrashReporter::shared());
    AppStoreCollaborators collaborators;
    collaborators.services = StoreServices::desktop();
    collaborators.services.mainWindow = &MainWindowPresenter::shared();
    m_store = std::make_unique<AppStore>(std::move(collaborators));
    AppStore *store = m_store.get();

    // SIGTERM and the session manager's commit request: a station member
    // signed in here is signed out when the login session is closing.
    m_sessionEnd = std::make_unique<SessionEndHandler>(store, LogindLoginSession::forSystem());
    SessionEndHandler *sessionEnd = m_sessionEnd.get();
    QObject::connect(TerminationSignal::instance(), &TerminationSignal::terminationRequested, sessionEnd,
                     [sessionEnd] { sessionEnd->handle(SessionEndHandler::Request::Terminate); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, sessionEnd,
                     [sessionEnd] { sessionEnd->handle(SessionEndHandler::Request::SessionCommit); });
    QObject::connect(sessionEnd, &SessionEndHandler::mayQuit, qApp, [] {
        // The event loop returns on the next turn; one that cannot (a queue
        // that refills as fast as it drains) is ended for it.
        if (TerminationSignal *termination = TerminationSignal::instance())
            termination->armQuitDeadline(kQuitGrace);
        QCoreApplication::quit();
    });

    TrayController::Options options;
    options.openMain = [store] { MainWindowPresenter::shared().show(store); };
    options.openSettings = [store] { SettingsWindowPresenter::shared().show(store); };
    m_tray
        = std::make_unique<TrayController>(store, &CrashReporter::shared(), &DesktopUpdateService::shared(), options);
    QObject::connect(m_instance.get(), &SingleInstance::raiseRequested, store,
                     [store] { MainWindowPresenter::shared().show(store); });
    // Without a tray the tray controller opens the main window at start.

    // Only a build whose settings ask for it (the demo's) takes pictures.
    const QString shots = BundleInfo::main().value(QStringLiteral("QBKDemoScreenshotFolder"));
    if (!shots.isEmpty())
        m_screenshots = std::make_unique<DemoScreenshots>(shots, store, m_tray.get());
    return Start::Running;
}

} // namespace qbk
