// Every control that takes the keyboard focus shows where the focus is, in
// both appearances: on each screen, focusing a control from the keyboard
// changes, on and around it, at least as many pixels as half its outline
// into a ring that stands out (3:1 at least) from what was there.
#include "panel_fixture.h"
#include "shell_test_env.h"

#include "platform/testing/fake_login_item.h"
#include "shell/settings_view.h"
#include "shell/window_presenters.h"
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/member_status_control.h"
#include "views/pairing_view.h"
#include "views/palette.h"
#include "views/provider_mode_view.h"
#include "views/room_mode_view.h"

#include <QApplication>
#include <QScrollArea>

using namespace qbk;
using namespace qbk::test;

Q_DECLARE_METATYPE(qbk::ColorScheme)

namespace {

double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        return relativeLuminance({qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0});
    };
    return Palette::contrastRatio(luminance(a), luminance(b));
}

// The controls of `window` that Tab stops at, shown and enabled.
QList<QWidget *> controls(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollArea *>(w)
            && !out.contains(w))
            out.append(w);
    return out;
}

QString describe(QWidget *w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName());
}

// For each control of `window` (active): how many pixels on and around it
// turn into a ring of 3:1 or more when it takes the focus from the keyboard,
// against the half outline it needs.
void checkRings(QWidget *window, const QString &screen)
{
    window->setAttribute(Qt::WA_KeyboardFocusChange, true);
    const QList<QWidget *> all = controls(window);
    QVERIFY2(!all.isEmpty(), qPrintable(screen));
    // Where the focus waits between two controls: out of sight, unringed.
    auto *away = new QWidget(window);
    away->setFocusPolicy(Qt::StrongFocus);
    away->setGeometry(-10, -10, 1, 1);
    away->show();
    for (QWidget *control : all) {
        QImage before;
        QImage after;
        // A panel may take a new size once it has laid out its content:
        // both pictures at the same size.
        for (int attempt = 0; attempt < 3 && (before.isNull() || before.size() != after.size()); ++attempt) {
            away->setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            before = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            QVERIFY2(control->hasFocus(), qPrintable(screen + QStringLiteral(": ") + describe(control)));
            after = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        QVERIFY(before.size() == after.size());
        // Some controls ring the card they sit on (a field in its box).
        const QRect around = QRect(control->mapTo(window, QPoint(0, 0)), control->size())
                                 .adjusted(-12, -12, 12, 12)
                                 .intersected(QRect(QPoint(0, 0), before.size() / window->devicePixelRatioF()));
        int ring = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QRgb a = before.pixel(x, y);
                const QRgb b = after.pixel(x, y);
                if (a != b && contrast(a, b) >= 3.0)
                    ++ring;
            }
        const int needed = control->width() + control->height();
        QVERIFY2(ring >= needed,
                 qPrintable(QStringLiteral("%1: %2 shows %3 ring pixels, needs %4")
                                .arg(screen, describe(control))
                                .arg(ring)
                                .arg(needed)));
    }
    delete away;
}

bool open(PanelFixture &p)
{
    p.panel->popUp(QRect());
    return QTest::qWaitForWindowActive(p.panel.get());
}

} // namespace

class TestFocusRings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyControlShowsItsFocus_data();
    void everyControlShowsItsFocus();
    void statusMenuRowsShowTheirFocus_data();
    void statusMenuRowsShowTheirFocus();
    void cleanup();
};

void TestFocusRings::initTestCase()
{
    useScratchDataHome("focus-rings");
    // Qt's own widgets as the client draws them.
    Appearance::shared().installApplicationStyle();
}

void TestFocusRings::cleanup() { Appearance::shared().setOverride(ColorScheme::light); }

void TestFocusRings::everyControlShowsItsFocus_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<ColorScheme>("scheme");
    for (const char *screen : {"pairing", "pairing code", "member", "member composer", "room", "room signed in",
                               "room composer", "consent", "settings"})
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
            QTest::addRow("%s, %s", screen, scheme == ColorScheme::light ? "light" : "dark")
                << QString::fromLatin1(screen) << scheme;
}

void TestFocusRings::everyControlShowsItsFocus()
{
    QFETCH(QString, screen);
    QFETCH(ColorScheme, scheme);
    Appearance::shared().setOverride(scheme);
    if (screen == "settings") {
        StoreFixture f;
        f.makeStore();
        static FakeLoginItem loginItem;
        SettingsView::Services services;
        services.loginItem = &loginItem;
        services.trayAvailable = [] { return true; };
        AppWindow window(new SettingsView(f.store.get(), services));
        window.resize(SettingsWindowPresenter::fixedSize);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        checkRings(&window, screen);
        return;
    }
    std::optional<DeviceRole> role;
    if (screen.startsWith(QLatin1String("member")))
        role = DeviceRole::member;
    else if (screen.startsWith(QLatin1String("room")))
        role = DeviceRole::room;
    auto p = std::make_unique<PanelFixture>(role, screen == "consent");
    if (screen == "room signed in") {
        // Signed in after the panel was made: the chip and its "Sign out".
        AppStoreTestAccess::setDevice(*p->f.store, [&] {
            Device d = *p->f.store->device();
            d.signedInMemberId = QStringLiteral("asst-1");
            return d;
        }());
    }
    QVERIFY(open(*p));
    if (screen == "pairing code")
        p->view<PairingView>()->showManualEntry();
    if (screen == "member composer")
        p->view<ProviderModeView>()->sendRequestButton()->click();
    if (screen == "room composer")
        p->view<RoomModeView>()->composeButton()->click();
    if (screen.endsWith(QLatin1String("composer")))
        QTRY_VERIFY(p->composer());
    checkRings(p->panel.get(), screen);
}

void TestFocusRings::statusMenuRowsShowTheirFocus_data()
{
    QTest::addColumn<ColorScheme>("scheme");
    QTest::newRow("light") << ColorScheme::light;
    QTest::newRow("dark") << ColorScheme::dark;
}

void TestFocusRings::statusMenuRowsShowTheirFocus()
{
    QFETCH(ColorScheme, scheme);
    Appearance::shared().setOverride(scheme);
    StoreFixture f;
    AppStore &store = startViewStore(f, withDeviceFields(viewOffice(), {{"memberId", "doc-1"}}), DeviceRole::member);
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    host.show();
    MemberStatusMenu *menu = control->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The rows ring themselves over their highlight.
    for (PlainButton *row : menu->rows()) {
        menu->rows().first()->setFocus(Qt::TabFocusReason);
        if (row == menu->rows().first())
            menu->rows().last()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage before = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        row->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage after = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r(row->mapTo(menu, QPoint(0, 0)), row->size());
        int ring = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y) && contrast(before.pixel(x, y), after.pixel(x, y)) >= 3.0)
                    ++ring;
        QVERIFY2(ring >= row->width() + row->height(), qPrintable(row->accessibleName()));
    }
    menu->close();
}

QTEST_MAIN(TestFocusRings)
#include "tst_focus_rings.moc"
