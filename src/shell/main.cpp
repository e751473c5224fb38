// quillbrook: the desktop client. One per user session; lives in the tray
// with its panel, opens the main window and the settings on request.
#include "crash/crash_reporter.h"
#include "store/crash_reporting.h"
#include "platform/bundle_info.h"
#include "platform/login_session.h"
#include "platform/termination_signal.h"
#include "server/app_check.h"
#include "shell/single_instance.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "store/session_end.h"
#include "update/desktop_update_service.h"

#include <QApplication>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

using namespace qbk;

namespace {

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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbrook"));
    QApplication::setOrganizationName(QStringLiteral("Quillbrook"));
    QApplication::setDesktopFileName(QStringLiteral("quillbrook"));
    // Closing the main window leaves the client in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.claim())
        return 0;
    if (!applyBuildTrustAnchor())
        return 1;

    installCrashReporting();
    AppStoreCollaborators collaborators;
    collaborators.services = StoreServices::desktop();
    collaborators.services.mainWindow = &MainWindowPresenter::shared();
    AppStore store(std::move(collaborators));

    // SIGTERM and the session manager's commit request: a station member
    // signed in here is signed out when the login session is closing.
    SessionEndHandler sessionEnd(&store, LogindLoginSession::forSystem());
    QObject::connect(TerminationSignal::instance(), &TerminationSignal::terminationRequested, &sessionEnd,
                     [&sessionEnd] { sessionEnd.handle(SessionEndHandler::Request::Terminate); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &sessionEnd,
                     [&sessionEnd] { sessionEnd.handle(SessionEndHandler::Request::SessionCommit); });
    QObject::connect(&sessionEnd, &SessionEndHandler::mayQuit, &app, &QCoreApplication::quit);

    TrayController::Options options;
    options.openMain = [&store] { MainWindowPresenter::shared().show(&store); };
    options.openSettings = [&store] { SettingsWindowPresenter::shared().show(&store); };
    TrayController tray(&store, &CrashReporter::shared(), &DesktopUpdateService::shared(), options);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &store,
                     [&store] { MainWindowPresenter::shared().show(&store); });
    // Without a tray the window is the only way in: it shows at start, and
    // the stored choice stays as it was.
    if (!tray.trayShown())
        QTimer::singleShot(0, &store, [&store] { MainWindowPresenter::shared().show(&store); });

    const int code = app.exec();
    // The windows go before the store they read.
    delete MainWindowPresenter::shared().window();
    delete SettingsWindowPresenter::shared().window();
    return code;
}
