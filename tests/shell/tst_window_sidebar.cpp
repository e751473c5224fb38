/*
 * Checks the window sidebar twice over: its title, room, colour and badge rules as plain
 * functions, mostly fed from data tables, and then the live widget. A live test starts a
 * RoleViewFixture with a device role and office JSON, builds a WindowSidebar on the fixture's
 * store, shows it, and drives it by clicks or by broadcasts from the office. A broadcast reaches
 * the store, and through it the rows, while the event loop runs, so the tests wait with the QTRY
 * macros before they compare. The fixture is declared ahead of the sidebar in each test, so the
 * sidebar is destroyed first and does not outlive the store it was given.
 */
#include "shell_test_env.h"

#include "../views/role_view_fixture.h"
#include "support/test_main.h"

#include "shell/window_sidebar.h"
#include "views/member_status_control.h"
#include "views/plain_buttons.h"
#include "views/status_visuals.h"
#include "views/text_label.h"

#include <QAccessible>
#include <QJsonArray>
#include <QScrollArea>

using namespace qbk;
using namespace qbk::test;

// Lets the role travel through the test tables as a QVariant. The macro specialises a Qt template,
// so it has to stand outside any namespace.
Q_DECLARE_METATYPE(qbk::DeviceRole)

namespace {

using OptText = std::optional<QString>;
// A table cell must have exactly the type of its column. A bare std::nullopt or a string literal
// is not an OptText, so the rows use this constant and text() instead.
const OptText none;
OptText text(const char *t) { return QString::fromUtf8(t); }

// An empty signedIn or a false named leaves the key out of the JSON altogether, rather than
// sending an empty string, so the store sees a device without that field.
QJsonObject sharedDevice(const QString &signedIn = {}, bool named = true)
{
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}};
    if (named)
        device.insert("name", "Hall station");
    if (!signedIn.isEmpty())
        device.insert("signedInMemberId", signedIn);
    return device;
}

// The default office with `types` and `signals`.
QJsonObject officeWith(const QJsonArray &types, const QJsonArray &signals)
{
    QJsonObject office = OfficePeer::defaultSnapshot();
    office.insert("signalTypes", types);
    office.insert("signals", signals);
    return office;
}

// The id doubles as key and label, so a test can name a type with one word and tell its types
// apart by colour and priority alone.
QJsonObject type(const char *id, const char *color, int priority)
{
    return QJsonObject{{"id", id}, {"key", id}, {"label", id}, {"color", color}, {"priority", priority}};
}

// The state is fixed at "waiting"; room, type and time are what the tests vary. The same helper
// serves for the first snapshot and for later broadcasts, where a known id with a new room moves
// the signal.
QJsonObject signalIn(const char *id, const char *room, const char *typeId, const char *createdAt)
{
    return signalJson(QString::fromLatin1(id), "waiting",
                      {{"roomId", room}, {"typeId", typeId}, {"createdAt", createdAt}});
}

// One expected colour for each appearance, kept as a single cell so that a row cannot state one
// and forget the other.
struct Rgba {
    QColor light, dark;
};

} // namespace

Q_DECLARE_METATYPE(Rgba)

// The sidebar's station title, current room and dot colours as tables, its
// status slot, rows and footer forms on a store against the loopback office
// service, and its sign-out.
class TestWindowSidebar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    // Qt Test pairs these slots by name: stationTitle runs once for each row that
    // stationTitle_data adds. Renaming one without its _data partner breaks the pair.
    void stationTitle_data();
    void stationTitle();
    void currentRoomId_data();
    void currentRoomId();
    void dotColor_data();
    void dotColor();
    void badge();

    void roomComputerOfUnknownRoom();
    void sharedWorkstationWithoutName();
    void namesTooLongAreCutWithTheirTooltip();
    void signedInMemberSignsOut();
    void memberComputer();
    void roomDotsFollowTheQueue();
    void aSignalTouchesOnlyItsRoom();
    void pickingRooms_data();
    void pickingRooms();
    void navigationRows();
    void manyRoomsScroll();
    void serviceTextsStayPlain();
};

void TestWindowSidebar::initTestCase()
{
    useScratchDataHome("window-sidebar");
    // Pins the appearance for the whole run, so that colours later resolved without naming a
    // scheme do not hang on the desktop's own light or dark setting.
    Appearance::shared().setOverride(ColorScheme::light);
}

// ---- tables ----------------------------------------------------------------

void TestWindowSidebar::stationTitle_data()
{
    // The values streamed into a row must follow these columns in order and type, and QFETCH finds
    // them again by the column's name.
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<OptText>("roomName"); // the device's known room
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<OptText>("deviceName");
    QTest::addColumn<QString>("title");
    QTest::newRow("room with its room") << DeviceRole::room << text("Op 3") << true << text("Front") << "Op 3";
    // The device is called "Front" here, yet the title stays generic: a room computer does not
    // fall back to its device name when its room is unknown.
    QTest::newRow("room, room unknown") << DeviceRole::room << none << true << text("Front") << "This room";
    QTest::newRow("room, no device") << DeviceRole::room << none << false << none << "This room";
    QTest::newRow("shared with a name") << DeviceRole::shared << none << true << text("Hall") << "Hall";
    // The reverse of the room rows: a known room must not displace the name of a shared device.
    QTest::newRow("shared, a room is ignored") << DeviceRole::shared << text("Op 3") << true << text("Hall") << "Hall";
    QTest::newRow("shared without a name") << DeviceRole::shared << none << true << none << "Flexible workstation";
    QTest::newRow("shared, no device") << DeviceRole::shared << none << false << none << "Flexible workstation";
    QTest::newRow("member with a name") << DeviceRole::member << none << true << text("Ada's laptop") << "Ada's laptop";
    // A member's computer shares the fallback text of a shared one; there is no wording of its own
    // for this case.
    QTest::newRow("member without a name") << DeviceRole::member << none << true << none << "Flexible workstation";
}

void TestWindowSidebar::stationTitle()
{
    QFETCH(DeviceRole, role);
    QFETCH(OptText, roomName);
    QFETCH(bool, hasDevice);
    QFETCH(OptText, deviceName);
    QFETCH(QString, title);
    std::optional<Room> room;
    // Only the name is under test. The id is a filler, and the two other fields stay empty.
    if (roomName)
        room = Room{QStringLiteral("room-1"), *roomName, std::nullopt, std::nullopt};
    std::optional<Device> device;
    // No device and a device without a name are separate cases, so deviceName is put to use only
    // when the row has a device.
    if (hasDevice) {
        device = Device();
        device->name = deviceName;
    }
    QCOMPARE(window::stationTitle(role, room, device), title);
}

void TestWindowSidebar::currentRoomId_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<OptText>("deviceRoom");
    QTest::addColumn<OptText>("confirmed");
    QTest::addColumn<OptText>("current");
    // The two rooms differ on purpose. With room-1 on the device and room-2 confirmed, a room
    // computer must answer room-1; had both been the same, the row could not tell which one was
    // read.
    QTest::newRow("room") << DeviceRole::room << true << text("room-1") << text("room-2") << text("room-1");
    QTest::newRow("room without a room") << DeviceRole::room << true << none << none << none;
    QTest::newRow("room, no device") << DeviceRole::room << false << none << none << none;
    // The same pair of rooms as for the room computer, with the opposite answer: a shared
    // workstation goes by the confirmed room and ignores the device's.
    QTest::newRow("shared, confirmed") << DeviceRole::shared << true << text("room-1") << text("room-2")
                                       << text("room-2");
    // Without a confirmed room the answer is empty; the device's room-1 is not used as a
    // substitute.
    QTest::newRow("shared, none confirmed") << DeviceRole::shared << true << text("room-1") << none << none;
    // Both rooms are given and neither counts, since a member's computer has no current room.
    QTest::newRow("member") << DeviceRole::member << true << text("room-1") << text("room-2") << none;
}

void TestWindowSidebar::currentRoomId()
{
    QFETCH(DeviceRole, role);
    QFETCH(bool, hasDevice);
    QFETCH(OptText, deviceRoom);
    QFETCH(OptText, confirmed);
    QFETCH(OptText, current);
    std::optional<Device> device;
    if (hasDevice) {
        device = Device();
        device->roomId = deviceRoom;
    }
    QCOMPARE(window::currentRoomId(role, device, confirmed), current);
}

void TestWindowSidebar::dotColor_data()
{
    QTest::addColumn<bool>("hasSignal");
    QTest::addColumn<bool>("hasType");
    QTest::addColumn<QString>("typeColor");
    QTest::addColumn<Rgba>("expected");
    const QColor sent(0x22, 0xAA, 0x66);
    QColor faintLight = Palette::mutedInk().resolve(ColorScheme::light);
    QColor faintDark = Palette::mutedInk().resolve(ColorScheme::dark);
    // The ink's own alpha is scaled, not replaced: an ink at 1.0 would give 0.45, one at 0.8 would
    // give 0.36. Setting 0.45 outright would be wrong for any ink that is not opaque.
    faintLight.setAlphaF(0.45f * faintLight.alphaF());
    faintDark.setAlphaF(0.45f * faintDark.alphaF());
    // Resolved for light only but expected in both appearances below, so those rows also require
    // the fallback to look the same in dark.
    const QColor orange = Palette::fallbackOrange().resolve(ColorScheme::light);
    // The service's colour as sent, the same in both appearances (the
    // palette would tune a known type colour such as this green).
    QTest::newRow("type colour") << true << true << "#22AA66" << Rgba{sent, sent};
    // Covers three liberties at once: surrounding white space, a missing number sign and
    // lower-case digits all still give 22AA66.
    QTest::newRow("type colour, blanks and no sign") << true << true << " 22aa66\n" << Rgba{sent, sent};
    // "green" is a name QColor itself understands, so this row shows that colour names are not
    // accepted, only hex digits.
    QTest::newRow("colour does not parse") << true << true << "green" << Rgba{orange, orange};
    QTest::newRow("empty colour") << true << true << "" << Rgba{orange, orange};
    // A signal whose type is missing gets the faint dot, not the orange one. Orange is kept for a
    // known type with an unusable colour. The colour in this row goes unused, as hasType is false.
    QTest::newRow("unknown type") << true << false << "#22AA66" << Rgba{faintLight, faintDark};
    QTest::newRow("no signal") << false << false << "" << Rgba{faintLight, faintDark};
}

void TestWindowSidebar::dotColor()
{
    QFETCH(bool, hasSignal);
    QFETCH(bool, hasType);
    QFETCH(QString, typeColor);
    QFETCH(Rgba, expected);
    // A default signal is enough, because the colour depends on whether there is one and on its
    // type, not on its content.
    std::optional<Signal> signal;
    if (hasSignal)
        signal = Signal();
    std::optional<SignalType> type;
    if (hasType) {
        type = SignalType();
        type->color = typeColor;
    }
    const Color dot = WindowSidebar::dotColor(signal, type);
    QCOMPARE(dot.resolve(ColorScheme::light), expected.light);
    QCOMPARE(dot.resolve(ColorScheme::dark), expected.dark);
}

void TestWindowSidebar::badge()
{
    // Nothing to count gives no text at all rather than "0", and a negative count is treated in
    // the same way.
    QCOMPARE(SidebarNavRow::badgeText(0), std::nullopt);
    QCOMPARE(SidebarNavRow::badgeText(-1), std::nullopt);
    QCOMPARE(SidebarNavRow::badgeText(1), OptText(QStringLiteral("1")));
    // Large counts are written out in full; there is no cap in the style of "99+".
    QCOMPARE(SidebarNavRow::badgeText(120), OptText(QStringLiteral("120")));
    // Selected: a dark capsule with yellow digits; else an ink capsule with
    // digits in the sidebar's colour.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QCOMPARE(SidebarNavRow::badgeFill(true).resolve(scheme), Palette::inkOnYellow().resolve(scheme));
        QCOMPARE(SidebarNavRow::badgeTextColor(true).resolve(scheme), Palette::brandYellow().resolve(scheme));
        QCOMPARE(SidebarNavRow::badgeFill(false).resolve(scheme), Palette::ink().resolve(scheme));
        QCOMPARE(SidebarNavRow::badgeTextColor(false).resolve(scheme), Palette::sidebarBackground().resolve(scheme));
        // The row's own content uses the dark ink when selected, the same ink that fills the
        // badge, and the quieter secondary ink otherwise.
        QCOMPARE(SidebarNavRow::contentColor(true).resolve(scheme), Palette::inkOnYellow().resolve(scheme));
        QCOMPARE(SidebarNavRow::contentColor(false).resolve(scheme), Palette::secondaryInk().resolve(scheme));
    }
}

// ---- the sidebar on a store ----------------------------------------------

void TestWindowSidebar::roomComputerOfUnknownRoom()
{
    RoleViewFixture r;
    // No room of the default office has the id room-9, so the device points at a room the store
    // cannot name.
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-9"))));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QCOMPARE(sidebar.stationTitle(), QStringLiteral("This room"));
    // isVisible() is true only once the parents are shown as well. The sidebar must therefore be
    // shown before these checks, or the negative ones would pass without proving anything.
    QVERIFY(!sidebar.statusControl()->isVisible());
    QVERIFY(sidebar.stationPill()->isVisible());
    QCOMPARE(sidebar.stationPillTag(), QStringLiteral("Room computer"));
    QCOMPARE(sidebar.stationPill()->text(), QStringLiteral("This room"));
    QVERIFY(!sidebar.stationPill()->hasChevron());
    // The id is still reported although no room matches it. The title falls back and no row is
    // marked, but the current room itself is not cleared.
    QCOMPARE(sidebar.currentRoomId(), OptText(QStringLiteral("room-9")));
    for (SidebarRoomRow *row : sidebar.roomRows())
        QVERIFY(!row->isCurrent());
    QVERIFY(!sidebar.showsMemberFooter());
    QCOMPARE(sidebar.footerTexts(), QStringList({"This room", "Maple Street Dental"}));
    QVERIFY(!sidebar.signOutButton());
}

void TestWindowSidebar::sharedWorkstationWithoutName()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice({}, false)));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QCOMPARE(sidebar.stationPillTag(), QStringLiteral("Flexible"));
    QCOMPARE(sidebar.stationPill()->text(), QStringLiteral("Flexible workstation"));
    QCOMPARE(sidebar.footerTexts(), QStringList({"Flexible workstation", "Maple Street Dental"}));
    QCOMPARE(sidebar.currentRoomId(), std::nullopt);
    // Tag and text do not fit on one line: the text goes under the tag,
    // whole, inside the sidebar.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    StatusPillLabel *pill = sidebar.stationPill();
    QVERIFY(pill->isTwoLines());
    QVERIFY(pill->toolTip().isEmpty()); // nothing cut
    // At its final width the pill must be exactly as tall as its text asks for, or the second line
    // would be clipped or leave a gap.
    QCOMPARE(pill->height(), pill->heightForWidth(pill->width()));
    // The pill's right edge, taken into the sidebar's coordinates, may touch the sidebar's width
    // but not pass it.
    QVERIFY(pill->mapTo(&sidebar, QPoint(pill->width(), 0)).x() <= WindowSidebar::kWidth);
}

void TestWindowSidebar::namesTooLongAreCutWithTheirTooltip()
{
    // A station name and a member name longer than the sidebar: cut at the
    // end, whole in their tooltips.
    const QString room = QStringLiteral("Surgical Suite North, Treatment Bay Seventeen");
    QJsonObject office = OfficePeer::defaultSnapshot();
    office.insert("rooms", QJsonArray{QJsonObject{{"id", "room-1"}, {"name", room}}});
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(), {}, office));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    StatusPillLabel *pill = sidebar.stationPill();
    QVERIFY(pill->isTwoLines());
    // The leading tag makes Qt treat the tooltip as rich text, which wraps, so a long name does
    // not become one very wide line.
    QCOMPARE(pill->toolTip(), QStringLiteral("<p>") + room);
    auto *footer = sidebar.findChild<QWidget *>(QStringLiteral("sidebarFooter"));
    QVERIFY(footer);
    // The footer holds several labels, so one match is enough. The label must still report the
    // whole name in text(), with the cut made only in what is painted.
    bool named = false;
    for (TextLabel *label : footer->findChildren<TextLabel *>())
        named = named || (label->text() == room && label->toolTip() == QStringLiteral("<p>") + room);
    QVERIFY(named);
}

void TestWindowSidebar::signedInMemberSignsOut()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::shared, sharedDevice()));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QVERIFY(!sidebar.showsMemberFooter());
    // The same device as at the start, now with a member, so whatever changes in the sidebar comes
    // from the sign-in alone.
    r.signIn(QStringLiteral("member-1"), sharedDevice());
    QTRY_VERIFY(sidebar.showsMemberFooter());
    QVERIFY(sidebar.statusControl()->isVisible());
    QVERIFY(!sidebar.stationPill()->isVisible());
    // The department label of a dental office.
    QCOMPARE(sidebar.footerTexts(), QStringList({"Dr. Ada Reyes", "Dentist"}));
    // Asked for only after the footer has switched, since it is null while nobody is signed in. Do
    // not use the pointer after the sign-out below, when the button is gone again.
    CapsuleTextButton *signOut = sidebar.signOutButton();
    QVERIFY(signOut);
    QCOMPARE(signOut->label(), QStringLiteral("Sign out"));
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    // Two waits, because the click only sends a request: first the office must have received
    // exactly one, then its effect must come back to the sidebar.
    QTRY_COMPARE(r.f.requestCount("POST", "devices/me/signout"), 1);
    QTRY_VERIFY(!sidebar.showsMemberFooter());
    QCOMPARE(sidebar.footerTexts(), QStringList({"Hall station", "Maple Street Dental"}));
    QVERIFY(!sidebar.signOutButton());
    QVERIFY(sidebar.stationPill()->isVisible());
}

void TestWindowSidebar::memberComputer()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::member, stationDeviceJson({}, QStringLiteral("member-2"))));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QVERIFY(sidebar.statusControl()->isVisible());
    QVERIFY(sidebar.showsMemberFooter());
    QCOMPARE(sidebar.footerTexts(), QStringList({"Ben Okafor", "Assistant"}));
    QVERIFY(!sidebar.signOutButton()); // bound to the device, not signed in
    QCOMPARE(sidebar.roomRows().size(), 2);
    for (SidebarRoomRow *row : sidebar.roomRows()) {
        // A member's computer lists the rooms but cannot pick one, so the rows are disabled and
        // not merely deaf to clicks.
        QVERIFY(!row->isEnabled());
        QVERIFY(!row->isCurrent());
    }
}

void TestWindowSidebar::roomDotsFollowTheQueue()
{
    // Room 1: an older low and a newer high signal, the high one leads.
    // Room 2: a signal of a type the store does not know.
    const QJsonArray types{type("low", "#112233", 1), type("high", "nonsense", 5)};
    const QJsonArray signals{signalIn("s-1", "room-1", "low", "2026-01-05T08:00:00Z"),
                             signalIn("s-2", "room-1", "high", "2026-01-05T08:30:00Z"),
                             signalIn("s-3", "room-2", "ghost", "2026-01-05T08:10:00Z")};
    RoleViewFixture r;
    // The computer stands in room-9, so neither row is the current room. A current row is
    // emphasised too, and would hide whether the emphasis came from a signal.
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-9")), {}, officeWith(types, signals)));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    QList<SidebarRoomRow *> rows = sidebar.roomRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->room().name, QStringLiteral("Room 1"));
    QCOMPARE(rows.at(0)->dotColor().resolve(), Palette::fallbackOrange().resolve()); // "nonsense" leads
    QVERIFY(rows.at(0)->isEmphasised());
    QCOMPARE(rows.at(1)->dotColor().resolve(), Palette::mutedInk().opacity(0.45).resolve());
    QVERIFY(rows.at(1)->isEmphasised()); // a signal, though its type is unknown

    // The high signal is done: the older low one leads, in its own colour.
    r.f.broadcast("signal.updated", signalJson("s-2", "done", {{"typeId", "high"}}));
    // Three signals less the finished one. The wait is on the store and the row is read straight
    // after it, so a visible sidebar has to update in step with the store.
    QTRY_COMPARE(r.store->signalList().size(), 2);
    QCOMPARE(sidebar.roomRows().at(0)->dotColor().resolve(), QColor(0x11, 0x22, 0x33));
    // Room 2's signal is done too: a faint dot and a plain name.
    r.f.broadcast("signal.updated", signalJson("s-3", "done", {{"roomId", "room-2"}, {"typeId", "ghost"}}));
    QTRY_COMPARE(r.store->signalList().size(), 1);
    QVERIFY(!sidebar.roomRows().at(1)->isEmphasised());
    QCOMPARE(sidebar.roomRows().at(1)->dotColor().resolve(), Palette::mutedInk().opacity(0.45).resolve());

    // Hidden (the window closed to the tray), it catches up when shown.
    sidebar.hide();
    r.f.broadcast("signal.created", signalIn("s-4", "room-2", "low", "2026-01-05T09:00:00Z"));
    // Waiting for the store first matters here: the next check would pass trivially if the new
    // signal had not arrived yet.
    QTRY_COMPARE(r.store->signalList().size(), 2);
    QVERIFY(!sidebar.roomRows().at(1)->isEmphasised());
    sidebar.show();
    // No wait on purpose: showing the sidebar must bring the rows up to date before show()
    // returns.
    QVERIFY(sidebar.roomRows().at(1)->isEmphasised());
    QCOMPARE(sidebar.roomRows().at(1)->dotColor().resolve(), QColor(0x11, 0x22, 0x33));

    // A signal that moves to another room leaves the one it came from.
    r.f.broadcast("signal.updated", signalIn("s-4", "room-1", "low", "2026-01-05T09:00:00Z"));
    // A move leaves the store's count at 2, so the wait has to be on the row itself.
    QTRY_VERIFY(!sidebar.roomRows().at(1)->isEmphasised());
    QCOMPARE(sidebar.roomRows().at(1)->dotColor().resolve(), Palette::mutedInk().opacity(0.45).resolve());
    // Room 1 now holds s-1 and s-4, both of type "low", so its dot keeps the colour it already
    // had.
    QCOMPARE(sidebar.roomRows().at(0)->dotColor().resolve(), QColor(0x11, 0x22, 0x33));
}

void TestWindowSidebar::aSignalTouchesOnlyItsRoom()
{
    // A hundred rooms; a signal in one of them repaints that room's row
    // alone.
    QJsonArray rooms;
    // Ids run from room-0 to room-99, so a row's index is also its room's number.
    for (int i = 0; i < 100; ++i)
        rooms.append(QJsonObject{{"id", QStringLiteral("room-%1").arg(i)}, {"name", QStringLiteral("Room %1").arg(i)}});
    QJsonObject office = officeWith(QJsonArray{type("low", "#112233", 1)}, {});
    office.insert("rooms", rooms);
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-0")), {}, office));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.resize(WindowSidebar::kWidth, 800);
    sidebar.show();
    // A window that is not exposed gets no paint events, and the counts below would stay empty
    // whatever the rows did.
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    const QList<SidebarRoomRow *> rows = sidebar.roomRows();
    QCOMPARE(rows.size(), 100);
    // Counts paint events for each watched row. A row gets a key only when it is first painted, so
    // the keys are the list of rows that were touched. Returning false lets the event go on to the
    // row.
    struct Counter : QObject {
        QHash<QObject *, int> paints;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints[o];
            return false;
        }
    } counter;
    for (SidebarRoomRow *row : rows)
        row->installEventFilter(&counter);
    // Lets the first paints finish and then forgets them, so that counting starts from a quiet
    // sidebar.
    QCoreApplication::processEvents();
    counter.paints.clear();
    // The current room (room-0) and room-1 show on screen.
    r.f.broadcast("signal.created", signalIn("s-1", "room-1", "low", "2026-01-05T08:00:00Z"));
    QTRY_COMPARE(rows.at(1)->dotColor().resolve(), QColor(0x11, 0x22, 0x33));
    // The colour changes before the repaint is delivered, hence a second wait. value() is used
    // because the index operator would insert a key for the row and spoil the comparison of keys
    // below.
    QTRY_VERIFY(counter.paints.value(rows.at(1)) >= 1);
    QCoreApplication::processEvents();
    // The events run just before give any other row its chance to repaint. A single extra one
    // would add a key and fail this.
    QCOMPARE(counter.paints.keys(), QList<QObject *>{rows.at(1)});
    // Compares pointers: the rows must be the same widgets as before, not rebuilt ones that look
    // alike.
    QCOMPARE(sidebar.roomRows(), rows);
    // A change of nothing the rooms show (the connection, the error line)
    // touches none.
    counter.paints.clear();
    r.store->setLastError(QStringLiteral("Something went wrong"));
    QCoreApplication::processEvents();
    QVERIFY(counter.paints.isEmpty());
}

void TestWindowSidebar::pickingRooms_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<bool>("picks");
    QTest::newRow("shared") << DeviceRole::shared << true;
    QTest::newRow("room") << DeviceRole::room << false;
    QTest::newRow("member") << DeviceRole::member << false;
}

void TestWindowSidebar::pickingRooms()
{
    QFETCH(DeviceRole, role);
    QFETCH(bool, picks);
    // Each role gets a device that fits it: a shared one with member-2 signed in, a member's
    // computer bound to member-2, or a plain room computer.
    QJsonObject device = role == DeviceRole::shared ? sharedDevice(QStringLiteral("member-2"))
        : role == DeviceRole::member                ? stationDeviceJson({}, QStringLiteral("member-2"))
                                                    : roomDevice();
    RoleViewFixture r;
    QVERIFY(r.start(role, device));
    QStringList picked;
    // The callback writes to picked by reference, so the list is declared before the sidebar and
    // outlives it.
    WindowSidebar sidebar(r.store, WindowNav::signals, [&](const Room &room) { picked.append(room.id); });
    sidebar.show();
    SidebarRoomRow *second = sidebar.roomRows().at(1);
    QCOMPARE(second->toolTip(), QStringLiteral("<p>Room 2"));
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    // The click is handled before mouseClick returns, so no wait is needed, and an empty list
    // really means that the row did not pick.
    QCOMPARE(picked, picks ? QStringList{"room-2"} : QStringList{});
    // Room computer: its own room is current and emphasised.
    if (role == DeviceRole::room) {
        QVERIFY(sidebar.roomRows().at(0)->isCurrent());
        // There are no signals here, so being the current room is enough for emphasis, while the
        // second row stays plain.
        QVERIFY(sidebar.roomRows().at(0)->isEmphasised());
        QVERIFY(!second->isEmphasised());
    }
}

void TestWindowSidebar::navigationRows()
{
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(QStringLiteral("room-1"), QStringLiteral("member-1"))));
    QList<WindowNav> chosen;
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    // The lambda holds chosen by reference. The list is declared before the sidebar, so no signal
    // can reach it after it is gone.
    connect(&sidebar, &WindowSidebar::navChosen, this, [&](WindowNav nav) { chosen.append(nav); });
    sidebar.show();
    QVERIFY(sidebar.signalsRow()->isSelected());
    QVERIFY(!sidebar.settingsRow()->isSelected());
    QCOMPARE(sidebar.signalsRow()->title(), QStringLiteral("Signals"));
    QCOMPARE(sidebar.settingsRow()->title(), QStringLiteral("Settings"));
    QCOMPARE(sidebar.signalsRow()->badgeCount(), 0);
    // Pressed near the corner rather than on the text: the whole row has to react.
    QTest::mouseClick(sidebar.settingsRow(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(chosen, QList<WindowNav>{WindowNav::settings});
    // The selection follows the window's page, not the press; assistive
    // technology reads it as the selected page tab.
    const auto selected = [](QWidget *row) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(row);
        return read->role() == QAccessible::PageTab && read->state().selectable && read->state().selected;
    };
    QVERIFY(sidebar.signalsRow()->isSelected());
    QVERIFY(selected(sidebar.signalsRow()));
    QVERIFY(!selected(sidebar.settingsRow()));
    // Moves the selection without announcing a choice: the list compared further down holds only
    // the two presses and nothing from this call.
    sidebar.setNav(WindowNav::settings);
    QVERIFY(sidebar.settingsRow()->isSelected());
    QVERIFY(!sidebar.signalsRow()->isSelected());
    QVERIFY(selected(sidebar.settingsRow()));
    QVERIFY(!selected(sidebar.signalsRow()));
    // Pressed through its action, a row acts as clicked.
    QAccessibleInterface *signalsRow = QAccessible::queryAccessibleInterface(sidebar.signalsRow());
    QCOMPARE(signalsRow->text(QAccessible::Name), QStringLiteral("Signals"));
    // Goes through the accessibility interface, with no mouse event involved, and must still emit
    // navChosen.
    signalsRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(chosen, (QList<WindowNav>{WindowNav::settings, WindowNav::signals}));

    // The badge is the tray's count.
    r.f.broadcast("signal.created", signalJson("s-1", "waiting", {{"providerId", "member-1"}}));
    QTRY_COMPARE(sidebar.signalsRow()->badgeCount(), 1);
    QCOMPARE(r.store->badgeCount(), 1);
    QCOMPARE(sidebar.settingsRow()->badgeCount(), 0);
    r.f.broadcast("signal.updated", signalJson("s-1", "done", {{"providerId", "member-1"}}));
    // A finished signal no longer counts, so the badge goes from 1 back to 0.
    QTRY_COMPARE(sidebar.signalsRow()->badgeCount(), 0);
}

void TestWindowSidebar::manyRoomsScroll()
{
    QJsonArray rooms;
    for (int i = 1; i <= 30; ++i)
        rooms.append(QJsonObject{{"id", QStringLiteral("room-%1").arg(i)}, {"name", QStringLiteral("Room %1").arg(i)}});
    QJsonObject office = OfficePeer::defaultSnapshot();
    office.insert("rooms", rooms);
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(), {}, office));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.resize(WindowSidebar::kWidth, 600);
    sidebar.show();
    QCOMPARE(sidebar.roomRows().size(), 30);
    // Read by its name alone: the tooltip only repeats it.
    QAccessibleInterface *roomRow = QAccessible::queryAccessibleInterface(sidebar.roomRows().constFirst());
    QCOMPARE(roomRow->text(QAccessible::Name), QStringLiteral("Room 1"));
    // For a widget without a description Qt offers the tooltip instead, so the row has to suppress
    // that or the name would be read twice.
    QCOMPARE(roomRow->text(QAccessible::Description), QString());
    // Thirty rows do not fit, so the list stops at its full height of 220 and scrolls. With two
    // rooms, at the end of this test, it must be shorter than that.
    QCOMPARE(sidebar.roomList()->height(), 220);
    QCOMPARE(sidebar.width(), 216);
    // The footer stays at the bottom.
    QWidget *footer = sidebar.findChild<QWidget *>(QStringLiteral("sidebarFooter"));
    QVERIFY(footer);
    // The footer's lower edge lies 12 pixels above the sidebar's, at 588 of 600, however long the
    // room list is.
    QCOMPARE(footer->mapTo(&sidebar, QPoint(0, footer->height())).y() + 12, 600);

    // Rooms leave and come back in another order: a room keeps its row.
    SidebarRoomRow *second = sidebar.roomRows().at(1);
    // Ids start at 1 here, so this sends room-2, room-1, room-2. The first mention decides the
    // place: room-2 comes first, room-1 second, and the repeat is dropped.
    r.setRooms(QJsonArray{rooms.at(1), rooms.at(0), rooms.at(1)});
    QTRY_COMPARE(sidebar.roomRows().size(), 2); // a repeated id shows once
    // The same widget as before, moved from second to first place, which shows that rows are
    // matched by room id and not by position.
    QCOMPARE(sidebar.roomRows().at(0), second);
    QCOMPARE(sidebar.roomRows().at(1)->room().id, QStringLiteral("room-1"));
    QVERIFY(sidebar.roomList()->height() < 220);
}

void TestWindowSidebar::serviceTextsStayPlain()
{
    QJsonObject office = OfficePeer::defaultSnapshot();
    office.insert("rooms", QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "<b>Op</b> & <i>1</i>"}}});
    RoleViewFixture r;
    QVERIFY(r.start(DeviceRole::room, roomDevice(), {}, office));
    WindowSidebar sidebar(r.store, WindowNav::signals, {});
    sidebar.show();
    SidebarRoomRow *row = sidebar.roomRows().at(0);
    QCOMPARE(row->room().name, QStringLiteral("<b>Op</b> & <i>1</i>"));
    // The tooltip is rich text, so the name must be escaped in it. Otherwise "<b>Op</b>" would
    // show as a bold "Op" instead of the characters the service sent.
    QCOMPARE(row->toolTip(), QStringLiteral("<p>&lt;b&gt;Op&lt;/b&gt; &amp; &lt;i&gt;1&lt;/i&gt;"));
    QCOMPARE(row->text(), QString()); // never through the button's mnemonic text
    // The pill gets the name as it is, without escaping; escaped text here would show the entities
    // to the user.
    QCOMPARE(sidebar.stationPill()->text(), QStringLiteral("<b>Op</b> & <i>1</i>"));
}

// The test class is defined in a .cpp file, so its moc output is included below; without it the
// class's meta-object would be missing.
QTEST_MAIN(TestWindowSidebar)
#include "tst_window_sidebar.moc"
