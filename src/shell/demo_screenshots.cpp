#include "shell/demo_screenshots.h"

#include "platform/clock.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "views/layout_now.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace qbk {

namespace {
QCoro::Task<> runLoop(DemoScreenshots *shots, OwnedSleep *sleep, Clock *clock)
{
    // The first set soon after the start, the screen the client opens on.
    Millis wait = DemoScreenshots::firstAfter;
    for (;;) {
        // The screenshots own the sleep: their end destroys this frame.
        co_await sleep->sleep(clock, wait);
        wait = DemoScreenshots::interval;
        if (!shots->takeOne())
            co_return;
    }
}
} // namespace

DemoScreenshots::DemoScreenshots(QString folder, AppStore *store, TrayController *tray, Clock *clock)
    : m_folder(std::move(folder)), m_store(store), m_tray(tray), m_clock(clock ? clock : Clock::shared())
{
    if (!QDir().mkpath(m_folder)) {
        std::fprintf(stderr, "quillbrook: cannot make the screenshot folder %s\n", qPrintable(m_folder));
        return;
    }
    runLoop(this, &m_sleep, m_clock);
}

bool DemoScreenshots::takeOne()
{
    if (!m_store || !m_tray)
        return false;
    const QDir dir(m_folder);
    const QString stem = QStringLiteral("%1").arg(++m_taken, 3, 10, QLatin1Char('0'));
    bool ok = m_tray->panel()->picture().save(dir.filePath(QStringLiteral("panel-%1.png").arg(stem)));
    QWidget *mainWindow = MainWindowPresenter::shared().window();
    if (QWidget *window = mainWindow) {
        layOutNow(window); // hidden, it has not laid out what changed since
        ok = window->grab().save(dir.filePath(QStringLiteral("window-%1.png").arg(stem))) && ok;
    }
    // The whole display, desktop notifications included, where the platform
    // lets a client read it (X11 and Xvfb do, Wayland does not).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QPixmap whole = screen->grabWindow(0);
        if (!whole.isNull())
            ok = whole.save(dir.filePath(QStringLiteral("screen-%1.png").arg(stem))) && ok;
    }
    QJsonObject state{{QStringLiteral("paired"), m_store->isPaired()},
                      {QStringLiteral("activeSignals"), int(m_store->signalList().size())},
                      {QStringLiteral("badgeCount"), m_store->badgeCount()},
                      {QStringLiteral("connection"), connectionStateName(m_store->connectionState())},
                      {QStringLiteral("screenshots"), m_taken},
                      // Where it runs and what it shows there.
                      {QStringLiteral("platform"), QGuiApplication::platformName()},
                      {QStringLiteral("trayShown"), m_tray->trayShown()},
                      {QStringLiteral("panelShown"), m_tray->panel()->isVisible()},
                      {QStringLiteral("windowShown"), mainWindow && mainWindow->isVisible()}};
    if (m_store->office())
        state.insert(QStringLiteral("office"), m_store->office()->name);
    QSaveFile file(dir.filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(state).toJson()) < 0 || !file.commit())
        ok = false;
    if (!ok)
        std::fprintf(stderr, "quillbrook: cannot write the screenshots in %s\n", qPrintable(m_folder));
    return ok;
}

} // namespace qbk
