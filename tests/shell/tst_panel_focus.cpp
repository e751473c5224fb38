// The keyboard focus in the tray panel along whole flows, step by step: the
// panel opening, the composer opening, sending and closing, the pairing
// screen switching modes both ways, pairing replacing the screen, the role
// view replaced, and the focused queue row leaving. After every step the
// focus is where the step leaves it and never on "Quit Quillbrook", and Space
// there does not quit.
#include "panel_fixture.h"
#include "shell_test_env.h"

#include "server/server_message.h"
#include "shell/root_view.h"
#include "shell/tray_controller.h"
#include "support/office_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/appearance.h"
#include "views/compose_parts.h"
#include "views/compose_view.h"
#include "views/focus_keeper.h"
#include "views/member_status_control.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/provider_mode_view.h"
#include "views/queue_row.h"
#include "views/queue_sections.h"
#include "views/room_mode_view.h"
#include "views/small_controls.h"
#include "views/who_picker_section.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>

using namespace qbk;
using namespace qbk::test;

namespace {

constexpr int kWaitMs = 10000;

struct Env : PanelFixture {
    using PanelFixture::PanelFixture;

    QueueSection *queue() const
    {
        for (QueueSection *q : panel->findChildren<QueueSection *>())
            if (q->isVisible())
                return q;
        return nullptr;
    }
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // A live message, applied as the socket hands it over.
    void message(const QString &type, const QJsonObject &signal)
    {
        QVERIFY(AppStoreTestAccess::handleSignalEvent(*f.store, type, signal));
    }
    void signal(const QString &id, const QString &status, const QJsonObject &extra)
    {
        message(status == QLatin1String("waiting") ? QStringLiteral("signal.created")
                                                   : QStringLiteral("signal.updated"),
                signalJson(id, status, extra));
    }
    // The first button of the queue's first row, focused from the keyboard.
    bool focusFirstRowButton() const
    {
        QueueSection *q = queue();
        if (!q || q->rows().isEmpty() || q->rows().first()->buttons().isEmpty())
            return false;
        q->rows().first()->buttons().first()->setFocus(Qt::TabFocusReason);
        return true;
    }
};

// The offscreen platform makes a popup (a menu, a list) the active window
// of its own, and makes no window active once it closes: the panel would
// take either for the user leaving it and hide. On a desktop a popup leaves
// the panel active, as this filter does.
class StaysActive : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::WindowDeactivate; }
};

// One step of a flow: what the user (or the service) does, then where the
// focus must be. `space`: Space is pressed there (then Escape, should it open
// a menu or a list) to show it does not quit; the focus comes back where it
// was. (Not where Space is the next step.)
struct Step {
    QString name;
    std::function<bool(Env &)> act;
    std::function<bool(Env &, QWidget *)> focusOk;
    bool space = true;
};

std::function<bool(Env &, QWidget *)> is(std::function<QWidget *(Env &)> expected)
{
    return [expected](Env &env, QWidget *focus) { return focus && focus == expected(env); };
}

bool pressed(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Env::key(key, modifiers);
    return true;
}

QWidget *statusPill(Env &env) { return env.view<ProviderModeView>()->statusControl(); }
QWidget *receivedTab(Env &env) { return env.view<RoomModeView>()->tabToggle()->tabs().first(); }
QWidget *roomPicker(Env &env) { return env.composer() ? env.composer()->roomPicker() : nullptr; }

bool popUp(Env &env)
{
    env.panel->popUp(QRect());
    return QTest::qWaitForWindowActive(env.panel.get());
}

// A signal for Dr. Reyes (doc-1) from room-1, created `ago` minutes ago.
QJsonObject forReyes(int ago)
{
    return {{"typeId", "type-ready"},
            {"providerId", "doc-1"},
            {"roomId", "room-1"},
            {"createdAt", QStringLiteral("2026-01-05T08:%1:00Z").arg(50 - ago, 2, 10, QLatin1Char('0'))}};
}

// The row that takes the focused one's place, or the queue's tab.
bool onARowOrTheTab(Env &env, QWidget *focus)
{
    if (!focus || !focus->isVisible())
        return false;
    QueueSection *queue = env.queue();
    if (queue && queue->isAncestorOf(focus))
        return true;
    auto *room = env.view<RoomModeView>();
    return room && room->tabToggle() && room->tabToggle()->isAncestorOf(focus);
}

// Shift+Tab from the composer's first field to its back button, and Space.
bool backOutOfTheComposer(Env &)
{
    Env::key(Qt::Key_Backtab, Qt::ShiftModifier);
    if (!qobject_cast<DesktopBackButton *>(QApplication::focusWidget()))
        return false;
    return pressed(Qt::Key_Space);
}

// Two signals for Dr. Reyes, the first row's button focused, then that
// signal ends with `status` (the service's answer): its row leaves.
bool focusedRowLeaves(Env &env, const QString &status)
{
    env.signal(QStringLiteral("s-1"), QStringLiteral("waiting"), forReyes(4));
    env.signal(QStringLiteral("s-2"), QStringLiteral("waiting"), forReyes(2));
    if (!QTest::qWaitFor([&env] { return env.queue() && env.queue()->rows().size() == 2; }, kWaitMs)
        || !env.focusFirstRowButton())
        return false;
    const QString gone = env.queue()->rows().first()->fields().signal.id;
    env.signal(gone, status, forReyes(4));
    return QTest::qWaitFor([&env] { return env.queue()->rows().size() == 1; }, kWaitMs);
}

QList<Step> memberFlow()
{
    return {
        {"the panel opens", popUp, is(statusPill)},
        {"Tab goes to Send a request", [](Env &) { return pressed(Qt::Key_Tab); },
         is([](Env &env) -> QWidget * { return env.view<ProviderModeView>()->sendRequestButton(); }), false},
        {"Space opens the composer: its room picker", [](Env &) { return pressed(Qt::Key_Space); }, is(roomPicker)},
        {"Send signal sends, and the composer closes",
         [](Env &env) {
             ComposeView *c = env.composer();
             c->chooseRoom(QStringLiteral("room-1"));
             if (!c->canSend())
                 return false;
             c->sendButton()->setFocus(Qt::TabFocusReason);
             Env::key(Qt::Key_Space);
             return QTest::qWaitFor([&env] { return !env.composer(); }, kWaitMs);
         },
         is(statusPill)},
        {"Tab and Space open the composer again",
         [](Env &) {
             Env::key(Qt::Key_Tab);
             return pressed(Qt::Key_Space);
         },
         is(roomPicker)},
        {"Back closes it", backOutOfTheComposer, is(statusPill)},
        {"the focused row leaves the queue", [](Env &env) { return focusedRowLeaves(env, QStringLiteral("done")); },
         onARowOrTheTab},
    };
}

QList<Step> roomFlow()
{
    return {
        {"the panel opens", popUp, is(receivedTab)},
        {"the compose button opens the composer: its first recipient",
         [](Env &env) {
             env.view<RoomModeView>()->composeButton()->setFocus(Qt::TabFocusReason);
             return pressed(Qt::Key_Space);
         },
         [](Env &env, QWidget *focus) {
             ComposeView *c = env.composer();
             return c && focus && focus == c->picker()->rowButtons().value(0);
         }},
        {"Back closes it", backOutOfTheComposer, is(receivedTab)},
        {"the focused row of the Sent tab leaves the queue",
         [](Env &env) {
             env.view<RoomModeView>()->tabToggle()->tabs().last()->click();
             return focusedRowLeaves(env, QStringLiteral("canceled"));
         },
         onARowOrTheTab},
        {"the role view is replaced (now a member computer)",
         [](Env &env) {
             AppStoreTestAccess::setRole(*env.f.store, DeviceRole::member);
             return QTest::qWaitFor([&env] { return env.view<ProviderModeView>() != nullptr; }, kWaitMs);
         },
         [](Env &env, QWidget *focus) {
             return focus && focus == env.root()->firstControl() && env.view<ProviderModeView>()->isAncestorOf(focus);
         }},
    };
}

QList<Step> pairingFlow()
{
    QWidget *(*codeField)(Env &) = [](Env &env) -> QWidget * { return env.view<PairingView>()->codeField(); };
    QWidget *(*manualButton)(Env &)
        = [](Env &env) -> QWidget * { return env.view<PairingView>()->manualEntryButton(); };
    return {
        {"the panel opens", popUp, is(manualButton), false},
        {"Space on Pair with a code: the code field", [](Env &) { return pressed(Qt::Key_Space); }, is(codeField)},
        {"Tab to Show the setup QR instead, Space: back to Pair with a code",
         [](Env &env) {
             Env::key(Qt::Key_Tab); // past the disabled "Pair device"
             if (QApplication::focusWidget() != env.view<PairingView>()->setupQrButton())
                 return false;
             return pressed(Qt::Key_Space);
         },
         is(manualButton), false},
        {"Space again: the code field", [](Env &) { return pressed(Qt::Key_Space); }, is(codeField)},
        {"a code typed and Return: the role view replaces the pairing screen",
         [](Env &env) {
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abcd1234"));
             Env::key(Qt::Key_Return);
             return QTest::qWaitFor([&env] { return env.f.store->isPaired() && !env.view<PairingView>(); }, kWaitMs);
         },
         [](Env &env, QWidget *focus) {
             return focus && focus == env.root()->firstControl() && env.content()->isAncestorOf(focus);
         }},
    };
}

QString describe(QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName(), w->objectName());
}

} // namespace

class TestPanelFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void focusAfterEachStep_data();
    void focusAfterEachStep();
    void firstControlPassesOverQuitAndSignOut();
};

void TestPanelFocus::initTestCase()
{
    useScratchDataHome("panel-focus");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestPanelFocus::focusAfterEachStep_data()
{
    QTest::addColumn<QString>("flow");
    QTest::newRow("member computer: status, composer, send, back, a row leaving") << "member";
    QTest::newRow("room computer: tab, composer, back, a row leaving, the view replaced") << "room";
    QTest::newRow("pairing: both modes, then paired") << "pairing";
}

void TestPanelFocus::focusAfterEachStep()
{
    QFETCH(QString, flow);
    const std::optional<DeviceRole> role = flow == "member" ? std::optional(DeviceRole::member)
        : flow == "room"                                    ? std::optional(DeviceRole::room)
                                                            : std::nullopt;
    Env env(role);
    StaysActive staysActive;
    env.panel->installEventFilter(&staysActive);
    const QList<Step> steps = flow == "member" ? memberFlow() : flow == "room" ? roomFlow() : pairingFlow();
    for (const Step &step : steps) {
        QVERIFY2(step.act(env), qPrintable(step.name));
        // Whoever took the control away has had its turn; the keeper its own.
        QTRY_VERIFY2_WITH_TIMEOUT(
            step.focusOk(env, QApplication::focusWidget()),
            qPrintable(step.name + QStringLiteral(": the focus is on ") + describe(QApplication::focusWidget())),
            kWaitMs);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(!qobject_cast<QuitButton *>(focus), qPrintable(step.name));
        QVERIFY2(focus->window() == env.panel.get(), qPrintable(step.name));
        if (!step.space)
            continue;
        Env::key(Qt::Key_Space);
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            // The desktop gives the panel back its activation (see
            // StaysActive).
            QCoreApplication::processEvents();
            env.panel->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(env.panel.get()));
        }
        QCOMPARE(env.quits, 0);
        QTRY_VERIFY2(step.focusOk(env, QApplication::focusWidget()),
                     qPrintable(step.name + QStringLiteral(", after Space: ") + describe(QApplication::focusWidget())));
    }
    QCOMPARE(env.quits, 0);
}

void TestPanelFocus::firstControlPassesOverQuitAndSignOut()
{
    // A room computer with a member signed in: "Sign out" comes first along
    // the Tab chain, yet the keyboard starts on the queue's first tab.
    StoreFixture f;
    startViewStore(f, withDeviceFields(viewOffice(), {{"signedInMemberId", "asst-1"}}), DeviceRole::room);
    TrayPanel panel(f.store.get(), nullptr, nullptr);
    auto *room = qobject_cast<RoomModeView *>(panel.rootView()->modeContent());
    QVERIFY(room && room->signedInChip());
    QCOMPARE(panel.rootView()->firstControl(), room->tabToggle()->tabs().first());
    // With nothing else to take it, the back button does (the sign-in screen).
    auto *quitOnly = new QWidget;
    auto *back = new DesktopBackButton([] {}, quitOnly);
    new QuitButton(false, quitOnly);
    quitOnly->show();
    QCOMPARE(firstControl(quitOnly), back);
    back->hide();
    QCOMPARE(firstControl(quitOnly), nullptr);
    delete quitOnly;
}

QTEST_MAIN(TestPanelFocus)
#include "tst_panel_focus.moc"
