/*
 * Builds a settings view over a fixture's store and a set of recording services, drives it, and
 * compares the widgets inside it with what the situation calls for. The order of construction
 * matters: the fixture, a stored pairing where one is wanted, the store, the services, then the
 * view, which as the last local is destroyed before what it points to. State is pushed in through
 * the test access classes, the login item or a notification. Results are read back from child
 * widgets, or from the services' records of opened links, revealed paths and the current screen.
 * Widgets are looked up by type and object name, so renaming one in the view breaks a lookup here.
 */
#include "settings_test_env.h"
#include "shell_test_env.h"

#include "platform/in_process_notifications.h"
#include "platform/machine_info.h"
#include "shell/settings_parts.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "support/update_service_test_access.h"
#include "views/appearance.h"
#include "views/application_style.h"
#include "views/legal_links.h"
#include "views/panel_controls.h"
#include "views/text_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace qbk;
using namespace qbk::test;

// addColumn and QFETCH carry values by their meta type, so both column types must be declared, at
// global scope and before the data functions that use them.
Q_DECLARE_METATYPE(qbk::DeviceRole)
Q_DECLARE_METATYPE(qbk::DesktopUpdateService::State)

// The settings screen's sections as the pairing, the role and the update
// service's state make them, the links and the file reveal, and what showing
// the screen does.
class TestSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase runs once before the rest, and a slot ending
    // in _data fills the table for its namesake, which then runs once per row.
    void initTestCase();
    void deviceSection_data();
    void deviceSection();
    void updateStates_data();
    void updateStates();
    void systemManagedUpdatesHaveNoCheck();
    void showingMarksSeenAndTagsTheScreen();
    void loginItemNotificationMovesTheToggle();
    void linksAndReveal();
    void unpairConfirmationDefaultsToCancel();
};

namespace {

// The texts of the TextLabels under `widget` that show, in the order they
// were made.
QStringList texts(const QWidget *widget)
{
    // Widgets added to a shown layout show on the next turn of the loop.
    QCoreApplication::processEvents();
    QStringList out;
    // The search goes through the whole tree below the widget. isVisibleTo asks whether a label
    // would show if the widget itself did, so hidden labels are left out, yet the helper also
    // works on a view that was never shown.
    for (const TextLabel *label : widget->findChildren<TextLabel *>())
        if (label->isVisibleTo(widget))
            out.append(label->text());
    return out;
}

// Gives null when no child has that object name.
QWidget *updatesSection(const SettingsView &view) { return view.findChild<QWidget *>(QStringLiteral("updates")); }

} // namespace

void TestSettingsView::initTestCase()
{
    // Both settings come before any store or view is made, so the tests share one data home and
    // one colour scheme.
    useScratchDataHome("settings-view");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestSettingsView::deviceSection_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<QString>("deviceName"); // "-": no name
    QTest::addColumn<bool>("signedIn");
    // Serves twice: as the row's label and as the object name under which the test finds the
    // value.
    QTest::addColumn<QString>("roleLabel");
    QTest::addColumn<QString>("roleValue");
    // True for a member's own computer, and for a room or shared one only while somebody is signed
    // in.
    QTest::addColumn<bool>("unpair");
    // Only the first and last columns matter here: the test reads neither role nor name when
    // unpaired, and returns before it looks at the texts.
    QTest::newRow("unpaired: no Device section") << false << DeviceRole::room << "Front desk" << false << ""
                                                 << "" << false;
    QTest::newRow("room, nobody signed in") << true << DeviceRole::room << "Front desk" << false << "Room computer"
                                            << "Room 1" << false;
    QTest::newRow("room, member signed in") << true << DeviceRole::room << "Front desk" << true << "Room computer"
                                            << "Room 1" << true;
    QTest::newRow("member") << true << DeviceRole::member << "Front desk" << false << "Member"
                            << "..." << true;
    QTest::newRow("shared, named") << true << DeviceRole::shared << "Front desk" << false << "Flexible workstation"
                                   << "Front desk" << false;
    // Without a name, the value falls back to the same words as the label.
    QTest::newRow("shared, no name") << true << DeviceRole::shared << "-" << false << "Flexible workstation"
                                     << "Flexible workstation" << false;
    // The angle brackets and the ampersand must come back from text() exactly as the name has
    // them, neither escaped nor stripped.
    QTest::newRow("shared, name as markup")
        << true << DeviceRole::shared << "<b>Desk</b> & co" << true << "Flexible workstation"
        << "<b>Desk</b> & co" << true;
}

void TestSettingsView::deviceSection()
{
    QFETCH(bool, paired);
    QFETCH(DeviceRole, role);
    QFETCH(QString, deviceName);
    QFETCH(bool, signedIn);
    QFETCH(QString, roleLabel);
    QFETCH(QString, roleValue);
    QFETCH(bool, unpair);
    StoreFixture f;
    if (paired)
        f.storePairing(role);
    AppStore &store = f.makeStore();
    SettingsEnv env;
    SettingsView view(&store, env.services());
    // The view is shown before the snapshot arrives and before the role and device are changed, so
    // the checks below also cover its following the store live.
    view.show();
    if (paired) {
        // The device is dereferenced below, so the snapshot has to be in first; the row's role and
        // device are then laid over what it brought.
        QVERIFY(f.waitForSnapshot());
        AppStoreTestAccess::setRole(store, role);
        // A changed copy, which reaches the store, and through it the view, only with setDevice.
        Device device = *store.device();
        if (deviceName == "-")
            device.name.reset();
        else
            device.name = deviceName;
        if (signedIn)
            device.signedInMemberId = QStringLiteral("member-2");
        AppStoreTestAccess::setDevice(store, device);
    }
    auto *section = view.findChild<QWidget *>(QStringLiteral("device"));
    QVERIFY(section);
    // The section exists even when unpaired and is merely hidden. The unpair button is held to
    // more: it may exist only where unpairing is offered.
    QCOMPARE(section->isVisible(), paired);
    QCOMPARE(view.findChild<SettingsButton *>(QStringLiteral("Unpair this device")) != nullptr, unpair);
    if (!paired)
        return;
    // first() needs a non-empty list, so this check has to precede it.
    QVERIFY(!texts(section).isEmpty());
    QCOMPARE(texts(section).first(), QStringLiteral("Device"));
    QCOMPARE(section->findChild<TextLabel *>(QStringLiteral("Office"))->text(), QStringLiteral("Maple Street Dental"));
    auto *value = section->findChild<TextLabel *>(roleLabel);
    QVERIFY(value);
    QCOMPARE(value->text(), roleValue);
    QCOMPARE(section->findChild<TextLabel *>(QStringLiteral("Server"))->text(), f.peer.baseUrl().toString());

    // Unpairing takes the section away.
    store.resetPairing();
    // No event loop turn comes between the reset and these checks, so the view must hide the
    // section and take the button out of its tree at once; a button only waiting for deleteLater
    // would still be found.
    QVERIFY(!section->isVisible());
    QVERIFY(!view.findChild<SettingsButton *>(QStringLiteral("Unpair this device")));
}

void TestSettingsView::updateStates_data()
{
    using State = DesktopUpdateService::State;
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("checkEnabled");
    // Whether any spinner is in the section, the check button's own included.
    QTest::addColumn<bool>("spinner");
    // The complete list in order, so an empty one means that no caption may show.
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("button"); // the state's own button, or ""
    const QUrl url(QStringLiteral("https://updates.example.test/q.dmg"));
    QTest::newRow("idle") << State::of(State::Kind::idle) << true << false << QStringList() << "";
    QTest::newRow("checking") << State::of(State::Kind::checking) << false << true << QStringList() << "";
    QTest::newRow("available") << State::available("1.5", url, QString(64, QLatin1Char('a'))) << true << false
                               << QStringList{"Quillbrook 1.5 is available.",
                                              "Quillbrook downloads it and checks its checksum and signature "
                                              "before saving it."}
                               << "Download update";
    QTest::newRow("downloading: the check can be pressed again")
        << State::downloading("1.5") << true << true << QStringList{"Downloading Quillbrook 1.5…"} << "";
    QTest::newRow("verified") << State::verified("1.5", "/home/u/Downloads/Quillbrook-1.5.dmg") << true << false
                              << QStringList{"Quillbrook 1.5 is verified and saved to your Downloads folder. Open it "
                                             "to install."}
                              << "Show in Folder";
    // The false, not the path, picks the wording: this folder is also called Downloads, yet the
    // caption names it in full, as the file's path without its last part.
    QTest::newRow("verified outside the Downloads folder")
        << State::verified("1.5", "/tmp/Quillbrook-1000/Downloads/Quillbrook-1.5.dmg", false) << true << false
        << QStringList{"Quillbrook 1.5 is verified and saved to the folder /tmp/Quillbrook-1000/Downloads. Open it "
                       "to install."}
        << "Show in Folder";
    QTest::newRow("refused, reason as it is")
        << State::refused("<b>The checksum</b> & the size differ.") << true << false
        << QStringList{"That download was refused and deleted.", "<b>The checksum</b> & the size differ."} << "";
    QTest::newRow("up to date") << State::of(State::Kind::upToDate) << true << false
                                << QStringList{"Quillbrook is up to date."} << "";
    QTest::newRow("failed") << State::of(State::Kind::failed) << true << false
                            << QStringList{"Couldn’t check for updates. Try again."} << "";
}

void TestSettingsView::updateStates()
{
    using State = DesktopUpdateService::State;
    QFETCH(State, state);
    QFETCH(bool, checkEnabled);
    QFETCH(bool, spinner);
    QFETCH(QStringList, captions);
    QFETCH(QString, button);
    StoreFixture f;
    AppStore &store = f.makeStore();
    SettingsEnv env;
    SettingsView view(&store, env.services());
    view.show();
    // The section follows the service live, from whatever it showed before.
    DesktopUpdateServiceTestAccess::setState(*env.updates, State::available("9", QUrl("https://x.test/a"), "b"));
    // Leftovers of the state before would be caught: its two captions in the comparison of texts,
    // its download button in the count of buttons.
    DesktopUpdateServiceTestAccess::setState(*env.updates, state);
    QWidget *section = updatesSection(view);
    QVERIFY(section);
    // The object name stays the same while the label changes, so the button is found during a
    // check too.
    auto *check = section->findChild<SettingsButton *>(QStringLiteral("Check for Updates…"));
    QVERIFY(check);
    QCOMPARE(check->isEnabled(), checkEnabled);
    // While checking, the button itself says so beside its spinner.
    const bool checking = state.kind == State::Kind::checking;
    QCOMPARE(check->label(), checking ? QStringLiteral("Checking for updates…") : QStringLiteral("Check for Updates…"));
    QCOMPARE(check->spinner() != nullptr, checking);
    QCOMPARE(check->kind(), SettingsButton::Kind::primary);
    // Downloading shows the difference from the check above: checking is false, so the button has
    // no spinner, but the section must have one elsewhere.
    QCOMPARE(section->findChild<ProgressSpinner *>() != nullptr, spinner);
    QCOMPARE(texts(section), captions);
    QList<SettingsButton *> buttons = section->findChildren<SettingsButton *>();
    // With the check button taken out, what is left is the state's own button, one or none.
    buttons.removeOne(check);
    QCOMPARE(buttons.size(), button.isEmpty() ? 0 : 1);
    if (!button.isEmpty()) {
        QCOMPARE(buttons.first()->label(), button);
        buttons.first()->click();
        // Only the available and verified rows get here. Verified must hand its exact file path to
        // the reveal service; available must be downloading as soon as the click returns.
        if (state.kind == State::Kind::verified)
            QCOMPARE(env.revealed, QStringList{state.filePath});
        else
            QCOMPARE(env.updates->state().kind, State::Kind::downloading);
    }
}

void TestSettingsView::systemManagedUpdatesHaveNoCheck()
{
    using State = DesktopUpdateService::State;
    StoreFixture f;
    AppStore &store = f.makeStore();
    // With true, the section is expected to show the same notice and single button whatever the
    // service's state, even while checking.
    SettingsEnv env(true);
    SettingsView view(&store, env.services());
    for (const State &state : {State::of(State::Kind::idle), State::of(State::Kind::checking),
                               State::available("1.5", QUrl("https://u.test/q.dmg"), "a")}) {
        DesktopUpdateServiceTestAccess::setState(*env.updates, state);
        // Looked up anew for each state, so the test does not depend on the view keeping the same
        // widget.
        QWidget *section = updatesSection(view);
        const QList<SettingsButton *> buttons = section->findChildren<SettingsButton *>();
        // Exactly one button, so a check or download button beside it would fail.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->label(), DesktopUpdateService::openSystemUpdatesLabel());
        QCOMPARE(texts(section), QStringList{DesktopUpdateService::managedBySystemNotice()});
    }
}

void TestSettingsView::showingMarksSeenAndTagsTheScreen()
{
    StoreFixture f;
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    SettingsEnv env;
    DesktopUpdateServiceTestAccess::setHasUnseenUpdate(*env.updates, true);
    SettingsView view(&store, env.services());
    // Building the view must not count as seeing the update; only showing it does.
    QVERIFY(env.updates->hasUnseenUpdate());
    view.show();
    QVERIFY(!env.updates->hasUnseenUpdate());
    QCOMPARE(env.crash.currentScreen(), QStringLiteral("settings"));
    view.hide();
    // A pairing is stored, but its snapshot has not been waited for yet, so hiding leads back to
    // the pairing screen. After the wait below, the same step gives the queue.
    QCOMPARE(env.crash.currentScreen(), QStringLiteral("pairing"));
    QVERIFY(f.waitForSnapshot());
    view.show();
    QCOMPARE(env.crash.currentScreen(), QStringLiteral("settings"));
    view.hide();
    QCOMPARE(env.crash.currentScreen(), QStringLiteral("queue"));
}

void TestSettingsView::loginItemNotificationMovesTheToggle()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    SettingsEnv env;
    SettingsView view(&store, env.services());
    view.show();
    QVERIFY(!view.launchAtLoginShown());
    // The store's first-launch registration took effect.
    env.login.setStatus(LoginItem::Status::Enabled);
    // Setting the status does not tell the view anything; this post does, and the toggle must have
    // moved by the time it returns.
    InProcessNotificationCenter::defaultCenter()->post(NotificationName::launchAtLoginStatusDidChange);
    QVERIFY(view.launchAtLoginShown());
    // The toggle follows the login item, not a stored choice, and moving it
    // that way changes nothing.
    QCOMPARE(env.login.registerCount(), 0);
    QVERIFY(!store.launchAtLogin());
    // Shown again, the view reads the login item afresh.
    view.hide();
    // No notification is posted this time, so only showing the view can bring the toggle back.
    env.login.setStatus(LoginItem::Status::NotRegistered);
    view.show();
    QVERIFY(!view.launchAtLoginShown());
    QCOMPARE(env.login.unregisterCount(), 0);
}

void TestSettingsView::linksAndReveal()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    SettingsEnv env;
    SettingsView view(&store, env.services());
    view.show();
    for (const char *key : {"Terms of Service", "Privacy Policy", "License (EULA)"}) {
        auto *link = view.findChild<LinkButton *>(QString::fromUtf8(key));
        QVERIFY2(link, key);
        QCOMPARE(link->label(), QString::fromUtf8(key));
        link->click();
    }
    // The parentheses keep the preprocessor from splitting the list at its commas into extra macro
    // arguments.
    QCOMPARE(env.opened, (QList<QUrl>{LegalLinks::terms(), LegalLinks::privacy(), LegalLinks::eula()}));
    // From the keyboard: Tab goes from one link to the next, Return opens
    // the one it is on.
    env.opened.clear();
    view.activateWindow();
    // Without an active window there may be no focus widget to send the keys to.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.findChild<LinkButton *>(QStringLiteral("Terms of Service"))->setFocus(Qt::TabFocusReason);
    // The focus widget is asked for again at each key, since Tab moves it: Return on the terms,
    // Tab, Return on the privacy policy, Tab, Return on the licence. The last Tab has no effect on
    // the result.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(env.opened, (QList<QUrl>{LegalLinks::terms(), LegalLinks::privacy(), LegalLinks::eula()}));
    auto *version = view.findChild<TextLabel *>(QStringLiteral("Version"));
    QVERIFY(version);
    QCOMPARE(version->text(), appVersion());
}

void TestSettingsView::unpairConfirmationDefaultsToCancel()
{
    StoreFixture f;
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    SettingsEnv env;
    SettingsView::Services services = env.services();
    services.confirmUnpair = nullptr; // the view's own dialog
    SettingsView view(&store, services);
    view.show();
    // A failed check inside the lambda only leaves the lambda, and a timer that never fires fails
    // nothing. Either way this stays false and the check after the dialog reports it.
    bool looked = false;
    // Return in the dialog cancels: the destructive button is never the
    // default, and it is drawn red.
    QTimer::singleShot(0, this, [&looked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 2);
        for (QAbstractButton *b : buttons) {
            const bool destructive = box->buttonRole(b) == QMessageBox::DestructiveRole;
            // The property that marks a button as destructive must agree with its role in the box,
            // for both buttons.
            QCOMPARE(b->property(ApplicationStyle::destructiveProperty).toBool(), destructive);
            QCOMPARE(b->text(), destructive ? QStringLiteral("Unpair this device") : QStringLiteral("Cancel"));
        }
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
        QTest::keyClick(box, Qt::Key_Return);
        looked = true;
    });
    // Returns only when the dialog has closed. The timer above fires in the dialog's own event
    // loop, so it has to be set before this call.
    view.requestUnpair();
    QVERIFY(looked);
    // Cancelling must leave the pairing as it was.
    QVERIFY(store.isPaired());
}

// The Q_OBJECT class is defined in this source and not in a header, so its moc output has to be
// included here, after the class.
QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
