/*
 * Drives the window presenters and the settings view in process and reads the results back from
 * the real widgets. Windows are compared by pointer, and their content by a count of how often it
 * was built, so a window that was silently remade shows up even if it looks the same. The settings
 * view reaches the environment's main window and login item through the services it is given, so
 * one change in the view can be followed into the window, the store and the login item. Each test
 * builds its own store; the scratch data home and the light scheme belong to the process and are
 * set once, before the first of them.
 */
#include "settings_test_env.h"
#include "shell_test_env.h"

#include "shell/settings_parts.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/palette.h"
#include "views/text_label.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>

using namespace qbk;
using namespace qbk::test;

// The test table keeps its cells as QVariants, which is how a DeviceRole gets from canUnpair_data
// to QFETCH.
Q_DECLARE_METATYPE(qbk::DeviceRole)

// The presenters make one window each and show it again after a close; the
// settings' window-mode choice hides and shows that same window; the
// launch-at-login toggle against a login item that fails; who may unpair.
class TestWindowPresenters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mainWindowIsMadeOnce();
    void settingsWindowIsFixedAndMadeOnce();
    void settingsWindowClosesOnEscapeAndCtrlW_data();
    void settingsWindowClosesOnEscapeAndCtrlW();
    void windowModeHidesAndShowsTheSameWindow();
    void noTrayDisablesTrayOnly();
    void launchAtLogin_data();
    void launchAtLogin();
    void canUnpair_data();
    void canUnpair();
    void unpairAsksFirst();

private:
    using Env = SettingsEnv;
};

void TestWindowPresenters::initTestCase()
{
    useScratchDataHome("window-presenters");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestWindowPresenters::mainWindowIsMadeOnce()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    env.main.show(&store);
    QWidget *window = env.main.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillbrook"));
    QCOMPARE(window->size(), QSize(720, 600));
    QCOMPARE(window->minimumSize(), QSize(640, 520));
    // Moved and resized away from the 720 by 600 it opened with, so that a second show that
    // rebuilt the window or reset its size would be noticed.
    window->move(40, 50);
    window->resize(800, 650);
    env.main.show(&store);
    QCOMPARE(env.main.window(), window);
    QCOMPARE(env.built, 1);
    QCOMPARE(window->size(), QSize(800, 650));

    // Closing only hides it; the next show brings the same window back.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    // A QPointer turns null when its widget is destroyed, so the check after the events have run
    // shows that the window outlived its close and that the raw pointer compared below is still
    // valid.
    QPointer<QWidget> alive = window;
    QCoreApplication::processEvents();
    QVERIFY(alive);
    env.main.show(&store);
    QCOMPARE(env.main.window(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(env.built, 1);
}

void TestWindowPresenters::settingsWindowIsFixedAndMadeOnce()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    int built = 0;
    // A bare widget is enough here: the test is about the window around it, and the counter shows
    // whether a later show builds the content again.
    SettingsWindowPresenter settings([&](AppStore *, QWidget *parent) {
        ++built;
        return new QWidget(parent);
    });
    settings.show(&store);
    QWidget *window = settings.window();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillbrook Settings"));
    QCOMPARE(window->size(), QSize(460, 600));
    // Equal minimum and maximum sizes are what keep a Qt window from being resized; with the size
    // above, both come to 460 by 600.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    window->close();
    settings.show(&store);
    QCOMPARE(settings.window(), window);
    QCOMPARE(built, 1);
}

void TestWindowPresenters::settingsWindowClosesOnEscapeAndCtrlW_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestWindowPresenters::settingsWindowClosesOnEscapeAndCtrlW()
{
    QFETCH(QKeySequence, keys);
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    // This test needs the real settings view, because the keys are sent to whichever of its
    // controls holds the focus.
    SettingsWindowPresenter settings(
        [&](AppStore *s, QWidget *parent) { return new SettingsView(s, env.services(), parent); });
    settings.show(&store);
    QWidget *window = settings.window();
    // Only an active window has the keyboard focus; without this wait focusWidget() could be null
    // or belong to another window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // From wherever the keyboard is in it.
    QWidget *focus = QApplication::focusWidget();
    // The focus must lie on a child, not on the window itself, or the test would not show that the
    // keys work from inside the content.
    QVERIFY(focus && window->isAncestorOf(focus));
    QTest::keySequence(focus, keys);
    QVERIFY(!window->isVisible());
    // Closed, not gone: the next show brings it back.
    settings.show(&store);
    QCOMPARE(settings.window(), window);
    QVERIFY(window->isVisible());
    // The main window's settings pane is no window of its own: the keys do
    // not close the main window.
    env.main.show(&store);
    QWidget *main = env.main.window();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keySequence(main, keys);
    QVERIFY(main->isVisible());
}

void TestWindowPresenters::windowModeHidesAndShowsTheSameWindow()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    SettingsView view(&store, env.services());
    env.main.show(&store);
    QWidget *window = env.main.window();
    // One call has two effects: the store records the choice, and the main window is hidden
    // without being dropped, as the unchanged pointer below shows.
    view.setShowInWindow(false);
    QVERIFY(!store.openAsWindow());
    QVERIFY(!window->isVisible());
    QCOMPARE(env.main.window(), window);
    view.setShowInWindow(true);
    QVERIFY(store.openAsWindow());
    QCOMPARE(env.main.window(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(env.built, 1);
    auto *appWindow = view.findChild<QRadioButton *>();
    QVERIFY(appWindow);
}

void TestWindowPresenters::noTrayDisablesTrayOnly()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    // Tray only is stored first, so that the view opens on a choice which services(false), the
    // desktop without a tray, cannot offer.
    store.setOpenAsWindow(false);
    SettingsView view(&store, env.services(false));
    const QList<QRadioButton *> choices = view.findChildren<QRadioButton *>();
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices[0]->text(), QStringLiteral("Tray only"));
    QVERIFY(!choices[0]->isEnabled());
    QVERIFY(choices[1]->isEnabled());
    // The stored choice is not changed by the missing tray.
    QVERIFY(!store.openAsWindow());
    QVERIFY(choices[0]->isChecked());
}

// Here failing makes the login item refuse, on is the state the click asks for, shown is what the
// toggle and the login item must hold afterwards, and stored is what the store keeps. A refusal
// leaves things as they were before the click: "turned off, refused" starts enabled, so shown and
// stored both stay true and only the error is new.
void TestWindowPresenters::launchAtLogin_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("error");
    QTest::newRow("turned on") << false << true << true << true << false;
    QTest::newRow("turned on, refused") << true << true << false << false << true;
    QTest::newRow("turned off after on") << false << false << false << false << false;
    QTest::newRow("turned off, refused") << true << false << true << true << true;
}

void TestWindowPresenters::launchAtLogin()
{
    QFETCH(bool, failing);
    QFETCH(bool, on);
    QFETCH(bool, shown);
    QFETCH(bool, stored);
    QFETCH(bool, error);
    StoreFixture f;
    AppStore &store = f.makeStore();
    Env env;
    // A row that turns the toggle off needs it on to begin with. Login item and store are both set
    // before the view is made, so that it opens checked.
    if (!on) {
        env.login.setStatus(LoginItem::Status::Enabled);
        store.setLaunchAtLogin(true);
    }
    env.login.setFailing(failing);
    // The hook plays the system's part and enables the item on registration. It holds the row's
    // failing by value, so a later setFailing() does not change what it does.
    env.login.setOnRegister([&env, failing] {
        if (!failing)
            env.login.setStatus(LoginItem::Status::Enabled);
    });
    SettingsView view(&store, env.services());
    // The view has to be shown: isVisible() is false for a child of a hidden parent, and the error
    // line is judged by it below.
    view.show();
    QCOMPARE(view.launchAtLoginShown(), !on);
    // Without a name the search takes the first check box Qt finds, so a new one placed ahead of
    // this toggle would be clicked instead.
    auto *toggle = view.findChild<QCheckBox *>();
    QVERIFY(toggle);
    toggle->click();
    QCOMPARE(view.launchAtLoginShown(), shown);
    QCOMPARE(toggle->isChecked(), shown);
    QCOMPARE(store.launchAtLogin(), stored);
    QCOMPARE(env.login.status() == LoginItem::Status::Enabled, shown);
    QCOMPARE(view.launchError().has_value(), error);
    // The failure shows under the toggle: the fixed sentence, then the
    // login item's own reason.
    const QString reason = on ? QStringLiteral("registration refused") : QStringLiteral("unregistration refused");
    auto *line = view.findChild<TextLabel *>(QStringLiteral("launchError"));
    QVERIFY(line);
    QCOMPARE(line->isVisible(), error);
    if (error) {
        QCOMPARE(*view.launchError(), QStringLiteral("The login item could not be changed.\n") + reason);
        QCOMPARE(line->text(), *view.launchError());
        // A later change that goes through clears it.
        env.login.setFailing(false);
        toggle->click();
        QVERIFY(!view.launchError());
        QVERIFY(!line->isVisible());
        // Store, login item and toggle are compared with each other and not with a fixed value, so
        // the checks hold whichever way the second click leaves them.
        QCOMPARE(store.launchAtLogin(), env.login.status() == LoginItem::Status::Enabled);
        QCOMPARE(toggle->isChecked(), store.launchAtLogin());
    }
}

// The role decides first: a member computer may be unpaired with nobody signed in, while a room or
// shared computer needs a signed-in member.
void TestWindowPresenters::canUnpair_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("expected");
    QTest::newRow("member") << DeviceRole::member << false << true;
    QTest::newRow("room, nobody signed in") << DeviceRole::room << false << false;
    QTest::newRow("room, member signed in") << DeviceRole::room << true << true;
    QTest::newRow("shared, nobody") << DeviceRole::shared << false << false;
    QTest::newRow("shared, signed in") << DeviceRole::shared << true << true;
}

void TestWindowPresenters::canUnpair()
{
    QFETCH(DeviceRole, role);
    QFETCH(bool, signedIn);
    QFETCH(bool, expected);
    StoreFixture f;
    f.storePairing(role);
    AppStore &store = f.makeStore();
    // The snapshot has to be in before the role and the device are set by hand, since one that
    // arrived later could overwrite them.
    QVERIFY(f.waitForSnapshot());
    AppStoreTestAccess::setRole(store, role);
    // A store without a device keeps none unless the row needs a signed-in member, so a missing
    // device has to count as nobody signed in.
    if (signedIn || store.device()) {
        Device device = store.device().value_or(Device());
        // The id is empty but present, which is enough for the signed-in rows: what counts is that
        // there is an id, not whom it names.
        if (signedIn)
            device.signedInMemberId = QString();
        else
            device.signedInMemberId.reset();
        AppStoreTestAccess::setDevice(store, device);
    }
    QCOMPARE(SettingsView::canUnpair(store), expected);
}

void TestWindowPresenters::unpairAsksFirst()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    AppStoreTestAccess::setRole(store, DeviceRole::member);
    Env env;
    int asked = 0;
    bool answer = false;
    SettingsView::Services services = env.services();
    // Takes the place of the confirmation question. The answer is captured by reference, so the
    // test can change it between the two requests.
    services.confirmUnpair = [&](QWidget *) {
        ++asked;
        return answer;
    };
    SettingsView view(&store, services);
    auto *unpair = view.findChild<SettingsButton *>(QStringLiteral("Unpair this device"));
    QVERIFY(unpair);
    // Drawn as the destructive action it is: red text, a red border.
    QCOMPARE(unpair->kind(), SettingsButton::Kind::destructive);
    QCOMPARE(unpair->style().text.resolve(), Palette::overdueRed().resolve());
    QVERIFY(unpair->style().border.has_value());
    unpair->click();
    QCOMPARE(asked, 1);
    QVERIFY(store.isPaired());
    answer = true;
    // Goes to the view directly this time and must ask again: the earlier refusal is not
    // remembered.
    view.requestUnpair();
    QCOMPARE(asked, 2);
    // Unpairing completes through the event loop, so it is awaited; once it is done the view no
    // longer offers the button.
    QTRY_VERIFY(!store.isPaired());
    QVERIFY(!view.findChild<SettingsButton *>(QStringLiteral("Unpair this device")));
}

QTEST_MAIN(TestWindowPresenters)
#include "tst_window_presenters.moc"
