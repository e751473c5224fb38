// Every screen as assistive technology reads it (QAccessible, the tree AT-SPI
// serves): each element's role, name and state, in the order exposed. A
// table per screen lists what a screen reader meets, in order; around it,
// what holds for every screen: a control always has a name, no name or
// description carries markup, the product's name is read once in a header,
// and one element at most has the focus.
#include "panel_fixture.h"
#include "shell_test_env.h"

#include "crash/crash_fixture.h"
#include "crash/crash_reporter.h"
#include "crash/crash_store.h"
#include "platform/testing/fake_login_item.h"
#include "shell/consent_sheet.h"
#include "shell/root_view.h"
#include "shell/settings_view.h"
#include "shell/tray_controller.h"
#include "shell/window_presenters.h"
#include "shell/window_root_view.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/appearance.h"
#include "views/compose_view.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/provider_mode_view.h"
#include "views/room_mode_view.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>

using namespace qbk;
using namespace qbk::test;

namespace {

// Gives the role words that the tables and the failure dumps share. A role without a case here
// comes out as "role" and its number, so an unexpected one still shows in a dump and cannot match
// a table line by accident.
QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window: return QStringLiteral("window");
    case QAccessible::Dialog: return QStringLiteral("dialog");
    case QAccessible::StaticText: return QStringLiteral("label");
    case QAccessible::Heading: return QStringLiteral("heading");
    case QAccessible::AlertMessage: return QStringLiteral("alert");
    case QAccessible::Graphic: return QStringLiteral("image");
    case QAccessible::Button: return QStringLiteral("button");
    case QAccessible::ButtonMenu: return QStringLiteral("menu button");
    case QAccessible::CheckBox: return QStringLiteral("check box");
    case QAccessible::RadioButton: return QStringLiteral("radio button");
    case QAccessible::Link: return QStringLiteral("link");
    case QAccessible::EditableText: return QStringLiteral("text");
    case QAccessible::ComboBox: return QStringLiteral("combo box");
    case QAccessible::PopupMenu: return QStringLiteral("menu");
    case QAccessible::MenuItem: return QStringLiteral("menu item");
    case QAccessible::Client: return QStringLiteral("filler");
    default: return QStringLiteral("role %1").arg(int(role));
    }
}

// The order of the checks is part of the result, because lines are compared as whole strings. The
// crash sheet's send button, both focused and default, reads "focused default", so a table has to
// write the two in that order. States not tested here never show in a line.
QString stateText(const QAccessible::State &s)
{
    QStringList out;
    if (s.focused)
        out << QStringLiteral("focused");
    if (s.checked)
        out << QStringLiteral("checked");
    if (s.disabled)
        out << QStringLiteral("disabled");
    if (s.defaultButton)
        out << QStringLiteral("default");
    if (s.expanded)
        out << QStringLiteral("expanded");
    if (s.collapsed)
        out << QStringLiteral("collapsed");
    return out.join(QLatin1Char(' '));
}

// Decides which elements checkScreen() holds to having a name. A control with a role missing from
// this list may go nameless without failing, so a new kind of control belongs here as well as in
// roleName().
bool isControl(QAccessible::Role role)
{
    return role == QAccessible::Button || role == QAccessible::ButtonMenu || role == QAccessible::CheckBox
        || role == QAccessible::RadioButton || role == QAccessible::Link || role == QAccessible::EditableText
        || role == QAccessible::ComboBox || role == QAccessible::MenuItem;
}

// One node as it stood during the walk. The texts are copies and keep the values of that moment,
// while the interface still answers for the live widget.
struct Element {
    QAccessible::Role role;
    QString name;
    QString description;
    QString state;
    // Not owned: Qt's accessibility cache keeps it and drops it with its widget, so an Element is
    // used only while its screen exists.
    QAccessibleInterface *iface;
    // "role "name" [state]", as the tables write it.
    QString line() const
    {
        // Without any state the brackets are left out altogether. A table line such as button
        // "Settings" therefore matches only while that button has none of the states stateText()
        // knows; once focused it reads button "Settings" [focused] and no longer matches.
        QString out = roleName(role) + QStringLiteral(" \"") + name + QLatin1Char('"');
        if (!state.isEmpty())
            out += QStringLiteral(" [") + state + QLatin1Char(']');
        return out;
    }
};

// The elements shown, depth first in the order exposed; unnamed fillers
// (the layout's boxes) are walked through, not listed.
void walk(QAccessibleInterface *iface, QList<Element> &out)
{
    // An invisible element takes its whole subtree with it, so pages that are built but hidden do
    // not reach the list. The null test comes first because a query or a child lookup may give no
    // interface.
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name);
    // Only the listing is conditional; the children are visited either way. A filler that does
    // have a name is listed, and so counts in countNamed().
    if (!(role == QAccessible::Client && name.isEmpty()))
        out.append({role, name, iface->text(QAccessible::Description), stateText(iface->state()), iface});
    // The parent has been appended by now, which is why a window or dialog line stands first in
    // the tables that name one.
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out);
}

// Walks the tree anew at each call, so a list goes stale as soon as the screen changes. A widget
// without an accessible interface gives an empty list.
QList<Element> read(QWidget *top)
{
    QList<Element> out;
    walk(QAccessible::queryAccessibleInterface(top), out);
    return out;
}

// Puts one element on each line in the form the tables use, so a failure message can be compared
// with the expected lines directly.
QString dump(const QList<Element> &elements)
{
    QStringList lines;
    for (const Element &e : elements)
        lines << e.line();
    return lines.join(QLatin1Char('\n'));
}

// `expected` in order among `elements` (others may stand between).
bool inOrder(const QList<Element> &elements, const QStringList &expected, QString *missing)
{
    // The cursor only moves forward. With elements A, B, C, expecting A, C passes: A matches at 0,
    // B is skipped and C matches at 2. Expecting C, A fails: after C the cursor is at 3, the end,
    // and A is reported missing although it stands earlier. An empty expectation passes.
    qsizetype at = 0;
    for (const QString &line : expected) {
        while (at < elements.size() && elements.at(at).line() != line)
            ++at;
        if (at == elements.size()) {
            *missing = line;
            return false;
        }
        // Steps past the match, so that a line expected twice needs two elements and cannot be met
        // by the same one again.
        ++at;
    }
    return true;
}

// What holds on every screen.
void checkScreen(const QList<Element> &elements)
{
    // A failed check returns from this function only. The test is marked as failed, but the caller
    // goes on with its own checks.
    int focused = 0;
    for (const Element &e : elements) {
        // A combo box may go without a name here, since its caption can reach it through a label
        // relation instead; roomPickerLabelledByItsCaption() checks that for the composer's
        // picker.
        QVERIFY2(!isControl(e.role) || !e.name.isEmpty() || e.role == QAccessible::ComboBox,
                 qPrintable(QStringLiteral("a control without a name:\n") + dump(elements)));
        // Looks for an opening paragraph tag or the start of any closing tag. A lone "<" in
        // ordinary text is let through.
        for (const QString &text : {e.name, e.description})
            QVERIFY2(!text.contains(QStringLiteral("<p>")) && !text.contains(QStringLiteral("</")), qPrintable(text));
        // Asks the live interface, not the state text saved during the walk, so the screen must
        // still be up when this runs.
        if (e.iface->state().focused)
            ++focused;
    }
    // No focus at all is accepted, as a screen may be read before anything in it takes the focus.
    QVERIFY2(focused <= 1, qPrintable(QStringLiteral("more than one element focused:\n") + dump(elements)));
}

// Counts over all roles and compares the whole name: a window and a heading both called
// "Quillbrook" make 2, while "Quillbrook Settings" adds nothing.
int countNamed(const QList<Element> &elements, const QString &name)
{
    return int(std::count_if(elements.cbegin(), elements.cend(), [&](const Element &e) { return e.name == name; }));
}

// A panel of the fixture, opened.
struct Panel : PanelFixture {
    explicit Panel(std::optional<DeviceRole> role, bool offerCrash = false) : PanelFixture(role, offerCrash)
    {
        // The walk leaves out whatever is invisible, so the panel has to be open before it is
        // read. The fixture's store and panel are complete by the time this body runs.
        panel->popUp(QRect());
    }
};

} // namespace

// The screens are one data-driven test, run once for each row of screens_data(). The other two
// tests look at what a list of lines cannot show: descriptions, the application's windows and
// relations between elements.
class TestAccessibleScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void screens_data();
    void screens();
    void panelToldFromTheMainWindow();
    void roomPickerLabelledByItsCaption();
};

void TestAccessibleScreens::initTestCase()
{
    // Runs before any screen is built, so the data folder and the colour scheme do not depend on
    // the user's desktop.
    useScratchDataHome("accessible-screens");
    Appearance::shared().setOverride(ColorScheme::light);
}

// The "screen" column is a key that screens() turns into a device role and any clicks needed. A
// key it does not know opens an unpaired panel, which is what "pairing" relies on. The expected
// lines are a selection in order, not the full tree.
void TestAccessibleScreens::screens_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("expected");
    // The countdown is compared to the second, so this row needs the code's remaining time to read
    // 4:30 when the tree is read.
    QTest::newRow("pairing: setup QR") << "pairing"
                                       << QStringList{
                                              "window \"Quillbrook\"",
                                              "heading \"Quillbrook\"",
                                              "heading \"Set up this computer\"",
                                              "label \"Scan with the Quillbrook app. An office admin sets up this "
                                              "workstation, names it, and picks its room. Staff sign in and can "
                                              "switch rooms, unless the admin locks it to one room.\"",
                                              "image \"Setup QR code\"",
                                              "label \"Code refreshes in 4:30\"",
                                              "button \"Pair with a code\" [focused]",
                                              "label \"By pairing, you agree to the Terms of Service and Privacy "
                                              "Policy.\"",
                                              "button \"Settings\"",
                                              "button \"Quit Quillbrook\"",
                                          };
    // The state after the click on "Pair with a code": the focus has moved into the field, and the
    // pairing button is disabled while nothing has been typed.
    QTest::newRow("pairing: the code") << "pairing code"
                                       << QStringList{
                                              "heading \"Quillbrook\"",
                                              "label \"Pair this computer with your office. Generate a code in the "
                                              "web admin.\"",
                                              "label \"Pairing code\"",
                                              "text \"Pairing code\" [focused]",
                                              "button \"Pair device\" [disabled]",
                                              "button \"Show the setup QR instead\"",
                                          };
    QTest::newRow("member computer") << "member"
                                     << QStringList{
                                            "window \"Quillbrook\"",      "label \"Quillbrook\"",
                                            "label \"Connecting…\"",      "button \"Settings\"",
                                            "label \"Dr. Ada Reyes\"",    "menu button \"Available\" [focused]",
                                            "button \"Send a request\"",  "heading \"YOUR QUEUE\"",
                                            "button \"Quit Quillbrook\"",
                                        };
    // Focus and choice are separate states: "Received" has the focus although "Sent" is the
    // checked one.
    QTest::newRow("room computer") << "room"
                                   << QStringList{
                                          "label \"ROOM COMPUTER\"",
                                          "radio button \"Received\" [focused]",
                                          "radio button \"Sent\" [checked]",
                                          "button \"Send a request\"",
                                      };
    QTest::newRow("room computer: the composer")
        << "composer"
        << QStringList{
               "button \"Back\"",
               "heading \"Send a request\"",
               "heading \"Who\"",
               "heading \"Signal\"",
               "radio button \"Doctor Ready\" [checked]",
               "text \"Short note (optional)\"",
               "label \"Say what needs doing, never who it is for. No patient names or info. This is not a "
               "medical record.\"",
               "button \"Send signal\"",
           };
    QTest::newRow("the crash consent sheet over the panel")
        << "consent"
        << QStringList{
               "dialog \"Quillbrook stopped unexpectedly\"",
               "heading \"Quillbrook stopped unexpectedly\"",
               "button \"See what will be sent\" [collapsed]",
               "button \"Not now\"",
               "button \"Send report\" [focused default]",
               "label \"We ask every time. Nothing is sent unless you send it.\"",
           };
    QTest::newRow("shared workstation: the sign-in screen")
        << "shared"
        << QStringList{
               // No control but Quit: the panel holds the focus itself.
               "window \"Quillbrook\" [focused]", "label \"Quillbrook\"",
               "label \"Sign in to Front desk\"", "image \"QR code\"",
               "button \"Quit Quillbrook\"",
           };
    QTest::newRow("settings") << "settings"
                              << QStringList{
                                     "window \"Quillbrook Settings\"",
                                     "heading \"Quillbrook Settings\"",
                                     "heading \"General\"",
                                     "check box \"Launch at login\"",
                                     "heading \"Updates\"",
                                     "heading \"About\"",
                                     "link \"Terms of Service\"",
                                     "link \"Privacy Policy\"",
                                     "link \"License (EULA)\"",
                                 };
}

void TestAccessibleScreens::screens()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, expected);
    std::unique_ptr<Panel> panel;
    std::unique_ptr<QWidget> window;
    static FakeLoginItem loginItem;
    QWidget *top = nullptr;
    if (screen == "settings") {
        StoreFixture f;
        f.makeStore();
        SettingsView::Services services;
        services.loginItem = &loginItem;
        // Answered here because Qt would be asked otherwise, and the result would then depend on
        // the desktop running the test.
        services.trayAvailable = [] { return true; };
        window = std::make_unique<AppWindow>(new SettingsView(f.store.get(), services));
        window->setWindowTitle(QStringLiteral("Quillbrook Settings"));
        window->show();
        const QList<Element> elements = read(window.get());
        checkScreen(elements);
        QString missing;
        QVERIFY2(inOrder(elements, expected, &missing),
                 qPrintable(missing + QStringLiteral(" is not where it goes in:\n") + dump(elements)));
        // The tile and the title are one heading.
        QCOMPARE(countNamed(elements, QStringLiteral("Quillbrook")), 0);
        return;
    }
    // The values are wrapped in std::optional because a bare DeviceRole and std::nullopt have no
    // common type for the conditional. "pairing", "pairing code" and "consent" end at nullopt, an
    // unpaired panel.
    const std::optional<DeviceRole> role = screen == "member" ? std::optional(DeviceRole::member)
        : screen == "room" || screen == "composer"            ? std::optional(DeviceRole::room)
        : screen == "shared"                                  ? std::optional(DeviceRole::shared)
                                                              : std::nullopt;
    panel = std::make_unique<Panel>(role, screen == "consent");
    top = panel->panel.get();
    // Widgets report the focus only in the active window, and most of the panel's tables expect a
    // focused element.
    QVERIFY(QTest::qWaitForWindowActive(top));
    // The clicks reach screens that no fixture opens by itself. The casts count on the role chosen
    // above: an unpaired panel shows a PairingView, a room computer a RoomModeView.
    if (screen == "pairing code")
        qobject_cast<PairingView *>(panel->root()->modeContent())->manualEntryButton()->click();
    if (screen == "composer")
        qobject_cast<RoomModeView *>(panel->root()->modeContent())->composeButton()->click();
    // Read once the screen has settled (the focus keeper's turn included).
    QString missing;
    // Each try reads the tree again, and `missing` is declared outside so that the message can
    // name the line that was not found.
    QTRY_VERIFY2(inOrder(read(top), expected, &missing),
                 qPrintable(missing + QStringLiteral(" is not where it goes in:\n") + dump(read(top))));
    const QList<Element> elements = read(top);
    checkScreen(elements);
    // The prefix covers both "pairing" and "pairing code", which show the same header.
    if (screen.startsWith(QLatin1String("pairing"))) {
        // The window's title, and the header's tile and word read once.
        QCOMPARE(countNamed(elements, QStringLiteral("Quillbrook")), 2);
    }
    if (screen == "member") {
        // The doctor's name once: the avatar beside it is a picture.
        QCOMPARE(countNamed(elements, QStringLiteral("Dr. Ada Reyes")), 1);
    }
}

// Both windows have the same role and the same title, so the description is what lets a screen
// reader's user tell them apart.
void TestAccessibleScreens::panelToldFromTheMainWindow()
{
    Panel panel(DeviceRole::room);
    WindowRootView *root = nullptr;
    MainWindowPresenter presenter([&root](AppStore *store, QWidget *parent) {
        root = new WindowRootView(store, nullptr, parent);
        return root;
    });
    presenter.show(panel.f.store.get());
    QAccessibleInterface *main = QAccessible::queryAccessibleInterface(presenter.window());
    QAccessibleInterface *tray = QAccessible::queryAccessibleInterface(panel.panel.get());
    QCOMPARE(main->role(), QAccessible::Window);
    QCOMPARE(tray->role(), QAccessible::Window);
    QCOMPARE(main->text(QAccessible::Name), tray->text(QAccessible::Name));
    QCOMPARE(tray->text(QAccessible::Description), QStringLiteral("Tray panel"));
    QVERIFY(main->text(QAccessible::Description) != tray->text(QAccessible::Description));
    // Both are the application's windows.
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    QList<QObject *> windows;
    // The application's children come as interfaces, so their objects are collected to compare
    // with the widgets. Only membership is checked, as the order and other top-level windows do
    // not matter.
    for (int i = 0; i < app->childCount(); ++i)
        windows.append(app->child(i)->object());
    QVERIFY(windows.contains(presenter.window()));
    QVERIFY(windows.contains(panel.panel.get()));
}

void TestAccessibleScreens::roomPickerLabelledByItsCaption()
{
    // A member computer's composer offers the room: the picker reads as its
    // room, labelled by the caption over it.
    Panel panel(DeviceRole::member);
    auto *member = qobject_cast<ProviderModeView *>(panel.root()->modeContent());
    member->sendRequestButton()->click();
    // The composer is waited for after the click, and its presence is tested before it is asked
    // for the picker.
    QTRY_VERIFY(member->composeView() && member->composeView()->roomPicker());
    QComboBox *picker = member->composeView()->roomPicker();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(picker);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    // Each entry pairs a related interface with the kind of relation, so `first().first` below is
    // the caption itself. The size is checked beforehand because first() needs a list that is not
    // empty.
    const auto labels = iface->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("ROOM"));
}

QTEST_MAIN(TestAccessibleScreens)
#include "tst_accessible_screens.moc"
