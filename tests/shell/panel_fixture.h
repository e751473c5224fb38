#pragma once

// A tray panel over a store of the screens' office (tests/support/
// view_office.h), for the tests that walk its screens:
//
//   PanelFixture p(DeviceRole::member);  // Dr. Reyes's computer
//   p.panel->popUp(QRect());
//
// Unpaired (no role) it shows the pairing screen; `offerCrash` starts a crash
// reporter of the fixture's that offers a crash of the last run (the consent
// sheet). Every quit button of the panel only counts its presses.

#include "crash/crash_fixture.h"
#include "crash/crash_reporter.h"
#include "crash/crash_store.h"
#include "shell/root_view.h"
#include "shell/tray_controller.h"
#include "support/store_fixture.h"
#include "support/view_office.h"
#include "views/compose_view.h"
#include "views/panel_controls.h"

#include <QTest>

#include <memory>
#include <optional>

namespace qbk::test {

struct PanelFixture {
    StoreFixture f;
    std::unique_ptr<CrashReporter> crash;
    std::unique_ptr<TrayPanel> panel;
    int quits = 0;

    explicit PanelFixture(std::optional<DeviceRole> role, bool offerCrash = false)
    {
        if (!role) {
            f.makeStore();
        } else {
            QJsonObject office = viewOffice();
            if (*role == DeviceRole::member)
                office = withDeviceFields(office, {{"memberId", "doc-1"}});
            startViewStore(f, office, *role);
        }
        if (offerCrash) {
            QVERIFY(CrashStore::saveAwaitingConsent(fixtureCrash()));
            crash = std::make_unique<CrashReporter>(CrashReporter::Environment{&f.defaults, &f.clock, [](bool) {}});
            crash->start();
        }
        panel = std::make_unique<TrayPanel>(f.store.get(), crash.get(), nullptr);
        for (QuitButton *quit : panel->findChildren<QuitButton *>())
            quit->setTerminate([this] { ++quits; });
    }
    RootView *root() const { return panel->rootView(); }
    QWidget *content() const { return root()->modeContent(); }
    template <class T>
    T *view() const
    {
        return qobject_cast<T *>(content());
    }
    // The composer while one shows.
    ComposeView *composer() const
    {
        for (ComposeView *c : panel->findChildren<ComposeView *>())
            if (c->isVisible())
                return c;
        return nullptr;
    }
};

} // namespace qbk::test
