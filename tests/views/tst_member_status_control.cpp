// The member status control against a store on the loopback office service:
// the pill follows the store's member (not the choice), the menu ticks the
// member's exact status, every choice is sent, and the control is absent
// without an acting member.
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/member_status_control.h"
#include "views/status_visuals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>

using namespace qbk;
using namespace qbk::test;

namespace {
// Reduces the menu to its ticks in menu order, so one comparison proves both which item is ticked
// and that no other is.
QList<bool> ticks(const QList<MemberStatusMenuItem> &items)
{
    QList<bool> out;
    for (const auto &i : items)
        out.append(i.checked);
    return out;
}
// Gives the office a computer that belongs to doc-2 and sets that member's status. A JSON null
// removes the key altogether, so it tests a missing field, not a field holding null.
QJsonObject memberOffice(const QJsonValue &status)
{
    QJsonObject snapshot = withDeviceFields(viewOffice(), {{"memberId", "doc-2"}, {"roomId", QJsonValue::Null}});
    QJsonArray members = snapshot.value("members").toArray();
    // The member is found by position, so this works only while doc-2 is the second member of
    // viewOffice().
    QJsonObject doc2 = members[1].toObject();
    if (status.isNull())
        doc2.remove("status");
    else
        doc2.insert("status", status);
    // QJson objects and arrays are values: the changed member has to be put back into the array,
    // and the array into the snapshot, or the edit is lost.
    members[1] = doc2;
    snapshot.insert("members", members);
    return snapshot;
}
} // namespace

class TestMemberStatusControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void faceAndTicks_data();
    void faceAndTicks();
    void choiceWaitsForTheService();
    void choosingTheTickedItemSendsAgain();
    void failedRequestKeepsTheFace();
    void absentWithoutActingMember();
};

// Fixes the colour scheme, so that resolved colours don't follow the desktop's setting.
void TestMemberStatusControl::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

void TestMemberStatusControl::faceAndTicks_data()
{
    QTest::addColumn<QJsonValue>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<bool>>("ticked");
    QTest::newRow("busy") << QJsonValue("busy") << "Busy" << QList<bool>{false, true, false};
    QTest::newRow("dnd") << QJsonValue("dnd") << "Do Not Disturb" << QList<bool>{false, false, true};
    // From here on the pill falls back to "Available" while nothing is ticked. The fallback is for
    // the face only; the menu needs an exact, case-sensitive match.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Null) << "Available" << QList<bool>{false, false, false};
    QTest::newRow("unknown") << QJsonValue("away") << "Available" << QList<bool>{false, false, false};
    QTest::newRow("wrong case") << QJsonValue("Busy") << "Available" << QList<bool>{false, false, false};
}

void TestMemberStatusControl::faceAndTicks()
{
    QFETCH(QJsonValue, status);
    QFETCH(QString, text);
    QFETCH(QList<bool>, ticked);
    // Declared before the host, so it is destroyed after the control that was given a pointer to
    // the store.
    StoreFixture f;
    AppStore &store = startViewStore(f, memberOffice(status), DeviceRole::member);
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    // The host isn't shown yet, so isVisible() would be false in any case. isHidden() tells
    // whether the control hid itself.
    QVERIFY(!control->isHidden());
    QCOMPARE(control->pillText(), text);
    QCOMPARE(ticks(control->menuContent()), ticked);
    const QColor dot = StatusDot::color(control->dotStatus(), false).resolve();
    // The "Available" rows here have a missing or unrecognised status, so their dot is expected in
    // the muted colour.
    if (status == QJsonValue("busy"))
        QCOMPARE(dot, Palette::waitingYellow().resolve());
    else if (text == QLatin1String("Available"))
        QCOMPARE(dot, Palette::mutedInk().resolve());
    // The menu shows the same items.
    host.show();
    MemberStatusMenu *menu = control->openMenu();
    // menuContent() and the opened menu are compared with the same list, so the two can't drift
    // apart.
    QCOMPARE(ticks(menu->items()), ticked);
    QCOMPARE(menu->rows().size(), 3);
    menu->close();
}

void TestMemberStatusControl::choiceWaitsForTheService()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, memberOffice("available"), DeviceRole::member);
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    host.show();
    MemberStatusMenu *menu = control->openMenu();
    // Turns null when the menu is deleted, which lets the test wait for the click to dispose of it
    // without touching a dangling pointer.
    QPointer<MemberStatusMenu> menuGuard(menu);
    QTest::mouseClick(menu->rows().at(2), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !menuGuard; }));
    // Nothing changes before the service answers.
    QCOMPARE(control->pillText(), QStringLiteral("Available"));
    // The pill changes only once the answer has gone through the store. The wait ends as soon as
    // the text matches; ten seconds is just the limit.
    QVERIFY(QTest::qWaitFor([&] { return control->pillText() == QLatin1String("Do Not Disturb"); }, 10000));
    const QList<PeerHttpRequest> sent = f.requestsFor("POST", "members/me/status");
    QCOMPARE(sent.size(), 1);
    // The service gets the short value "dnd", not the label on the pill.
    QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value("status").toString(), QStringLiteral("dnd"));
    QCOMPARE(ticks(control->menuContent()), (QList<bool>{false, false, true}));
}

void TestMemberStatusControl::choosingTheTickedItemSendsAgain()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, memberOffice("busy"), DeviceRole::member);
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    // The member is already busy and the calls come back to back. Two requests must arrive, so a
    // choice is neither skipped as unchanged nor merged with one still under way.
    control->setStatus(MemberStatus::busy);
    control->setStatus(MemberStatus::busy);
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("POST", "members/me/status") == 2; }, 10000));
    QCOMPARE(control->pillText(), QStringLiteral("Busy"));
}

void TestMemberStatusControl::failedRequestKeepsTheFace()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, memberOffice("busy"), DeviceRole::member);
    // Scripted before the choice is made, so the request meets the failure.
    f.peer.setAnswer("POST", "members/me/status",
                     PeerAnswer::json(500, R"({"error":"server_error","message":"Try <b>again</b> & later"})"));
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    control->setStatus(MemberStatus::available);
    // The recorded error marks the end of the request. Checking the pill earlier would prove
    // nothing, since it doesn't change while waiting either.
    QVERIFY(QTest::qWaitFor([&] { return store.lastError().has_value(); }, 10000));
    QCOMPARE(control->pillText(), QStringLiteral("Busy"));
}

void TestMemberStatusControl::absentWithoutActingMember()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice()); // a room computer, nobody signed in
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *control = new MemberStatusControl(&store, &host);
    layout->addWidget(control);
    host.show();
    QVERIFY(control->isHidden());
    // The menu content can be asked for even while the control is hidden, and then has no tick on
    // its first item.
    QVERIFY(control->menuContent().at(0).checked == false);
    // A member the computer belongs to shows it.
    QVERIFY(pushSnapshot(f, withDeviceFields(viewOffice(), {{"memberId", "asst-1"}})));
    QVERIFY(!control->isHidden());
    QCOMPARE(control->pillText(), QStringLiteral("Available"));
    // Showing a widget without a parent would open a window of its own; the control has to
    // reappear inside the host.
    QVERIFY(!control->isWindow());
    // The member goes away while the menu is open: the menu closes with the control.
    QPointer<MemberStatusMenu> menu(control->openMenu());
    QVERIFY(menu && menu->isVisible());
    QVERIFY(pushSnapshot(f, viewOffice()));
    QVERIFY(control->isHidden());
    QTRY_VERIFY(!menu || !menu->isVisible());
}

QTEST_MAIN(TestMemberStatusControl)
#include "tst_member_status_control.moc"
