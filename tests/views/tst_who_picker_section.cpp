// The recipient picker against a store on the loopback office service: its
// rows, their colours and texts, the three taps and the routing hint.
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/plain_buttons.h"
#include "views/who_picker_section.h"

#include <QJsonArray>

// Lets QTest carry an optional string as a data column; hints_data() uses it for typeTarget and
// hint, where "no value" is a case of its own.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace qbk;
using namespace qbk::test;

namespace {
using Ids = QList<QString>;

// Reduces the rows to their identity strings, such as "dept:provider" or "member:doc-1", so that
// one comparison checks both which rows exist and their order.
QStringList identities(const QList<WhoPickerRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out.append(r.identity());
    return out;
}
// Keeps the order of the rows, so entry i is the colour of entry i of identities().
QList<int> colours(const QList<WhoPickerRow> &rows)
{
    QList<int> out;
    for (const auto &r : rows)
        out.append(r.colorIndex);
    return out;
}
// Returns the snapshot with some keys of its "office" object changed. A null value removes the
// key, and another value replaces it whole: nested objects are not merged, so passing "settings"
// drops the settings that were there.
QJsonObject withOffice(QJsonObject snapshot, const QJsonObject &changes)
{
    QJsonObject office = snapshot.value("office").toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            office.remove(it.key());
        else
            office.insert(it.key(), it.value());
    }
    // toObject() gave a copy, so the edited office has to be put back to take effect.
    snapshot.insert("office", office);
    return snapshot;
}
// Marks the members of the provider department as off shift and leaves the other members as they
// are.
QJsonObject providersOffShift(QJsonObject snapshot)
{
    QJsonArray members = snapshot.value("members").toArray();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // A copy again: the change reaches the array only through the assignment to *it, and the
        // snapshot only through the insert after the loop.
        QJsonObject m = it->toObject();
        if (m.value("department") == QLatin1String("provider"))
            m.insert("onShift", false);
        *it = m;
    }
    snapshot.insert("members", members);
    return snapshot;
}
// A change set for withOffice() that turns the "any provider" choice off.
const QJsonObject anyOff{{"settings", QJsonObject{{"allowAnyProvider", false}}}};
} // namespace

// QTest runs the private slots in the order declared, with initTestCase() once before them and
// hints() once for each row of hints_data(). Each test starts its own fixture and store, so none
// depends on what another left behind.
class TestWhoPickerSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rowsOfAnOfficeWithDepartments();
    void officeWithoutDepartments();
    void providerDepartmentWithNobodyOnShift();
    void unlistedMembersTakeTheNextColour();
    void taps();
    void hints_data();
    void hints();
    void queueTextAndDnd();
    void rowsSurviveAStoreChange();
};

// Pins the light scheme, so that the tests do not depend on the desktop's setting.
void TestWhoPickerSection::initTestCase() { Appearance::shared().setOverride(ColorScheme::light); }

// Each department row is followed by its members, and the group shares one colour index: 0 for
// provider, 1 for assistant, 2 for hygienist. Other tests address rows by their position in this
// list.
void TestWhoPickerSection::rowsOfAnOfficeWithDepartments()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    WhoPickerSection picker(&store);
    const QList<WhoPickerRow> rows = picker.rows();
    QCOMPARE(identities(rows), (QStringList{"dept:provider", "member:doc-1", "member:doc-2", "dept:assistant",
                                            "member:asst-1", "member:asst-2", "dept:hygienist", "member:hyg-1"}));
    QCOMPARE(colours(rows), (QList<int>{0, 0, 0, 1, 1, 1, 2, 2}));
    QCOMPARE(rows.at(0).text, QStringLiteral("Any Dentist"));
    QCOMPARE(rows.at(1).text, QStringLiteral("Dr. Ada Reyes"));
    QCOMPARE(picker.rowButtons().size(), rows.size());
}

// Without departments there are no department rows and every row has colour 0. The people are
// listed in a flat run, with the "any" row ahead of them only while the office allows it.
void TestWhoPickerSection::officeWithoutDepartments()
{
    for (bool allowAny : {true, false}) {
        StoreFixture f;
        // Null tells withOffice() to remove the key, not to store a JSON null.
        QJsonObject office{{"departments", QJsonValue::Null}};
        if (!allowAny)
            office.insert("settings", anyOff.value("settings"));
        AppStore &store = startViewStore(f, withOffice(viewOffice(), office));
        WhoPickerSection picker(&store);
        const QStringList members{"member:doc-1", "member:doc-2", "member:asst-1", "member:asst-2", "member:hyg-1"};
        QCOMPARE(identities(picker.rows()), allowAny ? QStringList{"any"} + members : members);
        for (const WhoPickerRow &row : picker.rows())
            QCOMPARE(row.colorIndex, 0);
    }
}

// With no provider on shift, the list no longer opens with the provider department. An "any" row
// takes the first place if the office allows it; otherwise the list starts at the assistants.
void TestWhoPickerSection::providerDepartmentWithNobodyOnShift()
{
    {
        StoreFixture f;
        AppStore &store = startViewStore(f, providersOffShift(viewOffice()));
        WhoPickerSection picker(&store);
        const QList<WhoPickerRow> rows = picker.rows();
        QCOMPARE(rows.at(0).identity(), QStringLiteral("any"));
        QCOMPARE(rows.at(0).text, QStringLiteral("Any Dentist"));
        QCOMPARE(rows.at(0).colorIndex, 0);
        QCOMPARE(rows.at(1).identity(), QStringLiteral("dept:assistant"));
    }
    {
        StoreFixture f;
        // The inner call edits "members" and the outer one "office", so neither change overwrites
        // the other.
        AppStore &store = startViewStore(f, withOffice(providersOffShift(viewOffice()), anyOff));
        WhoPickerSection picker(&store);
        QCOMPARE(picker.rows().at(0).identity(), QStringLiteral("dept:assistant"));
    }
}

// "billing" has no department row. The three listed departments use colours 0 to 2, so this member
// comes last and gets 3.
void TestWhoPickerSection::unlistedMembersTakeTheNextColour()
{
    StoreFixture f;
    QJsonObject snapshot = viewOffice();
    QJsonArray members = snapshot.value("members").toArray();
    members.append(QJsonObject{{"id", "bill-1"}, {"name", "Dana Bill"}, {"department", "billing"}});
    snapshot.insert("members", members);
    AppStore &store = startViewStore(f, snapshot);
    WhoPickerSection picker(&store);
    const QList<WhoPickerRow> rows = picker.rows();
    QCOMPARE(rows.last().identity(), QStringLiteral("member:bill-1"));
    QCOMPARE(rows.last().colorIndex, 3);
}

// One running sequence: each tap starts from the selection the previous one left, so steps cannot
// be reordered or removed alone. With the providers off shift, row 0 is "any" and row 1 is the
// assistant department.
void TestWhoPickerSection::taps()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, providersOffShift(viewOffice()));
    WhoPickerSection picker(&store);
    // Records each selectionEdited with its ids and its "any" flag, for the count and the last
    // value checked below.
    QList<QPair<Ids, bool>> edits;
    connect(&picker, &WhoPickerSection::selectionEdited, this,
            [&](const Ids &ids, bool any) { edits.append({ids, any}); });

    // Starts with a person picked, to show that turning "any" on clears the people.
    picker.setSelection({"hyg-1"}, false);
    picker.toggleAny();
    QCOMPARE(picker.selectedProviderIds(), Ids{});
    QVERIFY(picker.explicitAny());
    // Turning "any" off again leaves the selection empty; hyg-1 does not come back.
    picker.toggleAny();
    QVERIFY(!picker.explicitAny());
    QCOMPARE(picker.selectedProviderIds(), Ids{});

    picker.toggleAny();
    picker.toggleMember("asst-2");
    QVERIFY(!picker.explicitAny()); // a person turns the any row off
    QCOMPARE(picker.selectedProviderIds(), Ids{"asst-2"});
    picker.toggleMember("hyg-1");
    QCOMPARE(picker.selectedProviderIds(), (Ids{"asst-2", "hyg-1"}));
    // A partly selected department appends the rest, in candidate order.
    picker.toggleDepartment("assistant");
    QCOMPARE(picker.selectedProviderIds(), (Ids{"asst-2", "hyg-1", "asst-1"}));
    QVERIFY(picker.rows().at(1).selected); // the department row
    // Again: removes all of them, keeping the others.
    picker.toggleDepartment("assistant");
    QCOMPARE(picker.selectedProviderIds(), Ids{"hyg-1"});
    // Turning "any" on empties the list first, so the department tap that follows adds hyg-1
    // instead of removing it.
    picker.toggleAny();
    picker.toggleDepartment("hygienist");
    QVERIFY(!picker.explicitAny());
    QCOMPARE(picker.selectedProviderIds(), Ids{"hyg-1"});
    picker.toggleMember("hyg-1");
    QCOMPARE(picker.selectedProviderIds(), Ids{});
    // Ten toggles, ten signals: the setSelection() at the start emits none.
    QCOMPARE(edits.size(), 10);
    QCOMPARE(edits.last(), qMakePair(Ids{}, false));

    // A click on a row's button does the same as its tap.
    PlainButton *anyRow = picker.rowButtons().at(0);
    // A button's object name is its row's identity, which confirms that the right one is clicked.
    QCOMPARE(anyRow->objectName(), QStringLiteral("any"));
    anyRow->click();
    QVERIFY(picker.explicitAny());
}

// The values streamed into each row must follow the order of these columns, and the names must
// match those fetched in hints().
void TestWhoPickerSection::hints_data()
{
    QTest::addColumn<bool>("allowAny");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<bool>("explicitAny");
    QTest::addColumn<std::optional<QString>>("typeTarget");
    QTest::addColumn<std::optional<QString>>("hint");
    // Serves both as "no type target" and as the expected result "no hint".
    const std::optional<QString> none;
    QTest::newRow("both providers, any allowed")
        << true << Ids{"doc-1", "doc-2"} << false << none
        << std::optional<QString>("Goes to the next available Dentist.");
    // The same two people as in the row above: a whole department is picked, and only the office
    // setting decides between the next available one and everyone.
    QTest::newRow("both providers, any off")
        << false << Ids{"doc-1", "doc-2"} << false << none
        << std::optional<QString>("Goes to everyone in Dentist on shift. First to respond takes it.");
    QTest::newRow("one person: no hint") << true << Ids{"asst-1"} << false << none << none;
    QTest::newRow("two people of two departments")
        << true << Ids{"asst-1", "hyg-1"} << false << none
        << std::optional<QString>("Combined call: all 2 get it. First to respond takes it.");
    // With nobody picked, the hint falls back to the department the signal type targets.
    QTest::newRow("nothing, type target")
        << true << Ids{} << false << std::optional<QString>("assistant")
        << std::optional<QString>("Goes to everyone in Assistant on shift. First to respond takes it.");
    QTest::newRow("nothing, no target") << true << Ids{} << false << none
                                        << std::optional<QString>("Pick who should get it.");
    QTest::newRow("any") << true << Ids{} << true << none << std::optional<QString>("Goes to the next available Dentist.");
}

void TestWhoPickerSection::hints()
{
    QFETCH(bool, allowAny);
    QFETCH(Ids, ids);
    QFETCH(bool, explicitAny);
    QFETCH(std::optional<QString>, typeTarget);
    QFETCH(std::optional<QString>, hint);
    StoreFixture f;
    AppStore &store = startViewStore(f, allowAny ? viewOffice() : withOffice(viewOffice(), anyOff));
    WhoPickerSection picker(&store);
    picker.setSelection(ids, explicitAny);
    picker.setTypeTarget(typeTarget);
    QCOMPARE(picker.routingHint(), hint);
}

// In the order of the first test, row 4 is asst-1 and row 5 is asst-2. The one waiting signal goes
// to asst-1, so that row counts 1 and the other stays free.
void TestWhoPickerSection::queueTextAndDnd()
{
    StoreFixture f;
    QJsonObject snapshot = viewOffice();
    snapshot.insert("signals", QJsonArray{signalJson("s1", "waiting", {{"typeId", "type-ready"}, {"providerId", "asst-1"}})});
    AppStore &store = startViewStore(f, snapshot);
    WhoPickerSection picker(&store);
    const QList<WhoPickerRow> rows = picker.rows();
    QCOMPARE(rows.at(4).key, QStringLiteral("asst-1"));
    QCOMPARE(rows.at(4).queueText, QStringLiteral("· 1 in queue"));
    QVERIFY(!rows.at(4).dnd);
    QCOMPARE(rows.at(5).queueText, QStringLiteral("· free"));
    // The queue text and the do-not-disturb flag are independent: asst-2 reads "free" and still
    // has the flag.
    QVERIFY(rows.at(5).dnd);
}

void TestWhoPickerSection::rowsSurviveAStoreChange()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    WhoPickerSection picker(&store);
    // The buttons are compared by pointer, so rebuilding the rows would fail the test even if they
    // looked the same.
    const QList<PlainButton *> before = picker.rowButtons();
    // A new signal for asst-1 changes one queue text; the rows stay the same objects.
    f.broadcast("signal.created", signalJson("s9", "waiting", {{"typeId", "type-ready"}, {"providerId", "asst-1"}}));
    // The broadcast arrives through the event loop, so the test has to wait for the store before
    // it reads the rows.
    QTRY_COMPARE_WITH_TIMEOUT(store.signalList().size(), 1, 10000);
    QCOMPARE(picker.rows().at(4).queueText, QStringLiteral("· 1 in queue"));
    QCOMPARE(picker.rowButtons(), before);
    // Selecting changes nothing but the row's look.
    picker.toggleMember("hyg-1");
    QCOMPARE(picker.rowButtons(), before);
}

QTEST_MAIN(TestWhoPickerSection)
#include "tst_who_picker_section.moc"
