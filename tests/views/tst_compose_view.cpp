// The compose view against a store on the loopback office service: the
// enabled rule, the type choice and its recipients, the remembered defaults
// per scope, the room restore, the 200-scalar note, the note registry and
// the send itself (what reaches the service, what is saved, a failure, and a
// send that outlives its screen).
#include "support/test_main.h"
#include "support/view_office.h"
#include "store/station_sign_in.h"
#include "views/compose_parts.h"
#include "views/compose_view.h"
#include "views/screen_notes.h"
#include "views/text_label.h"
#include "views/who_picker_section.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

// Lets an optional string travel through QVariant, which the data columns and QFETCH of
// roomRestore need.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace qbk;
using namespace qbk::test;

namespace {
using Ids = QList<QString>;

// Keeps the reported screen names in the order they came, so a test can check both which were
// reported and how often.
class RecordingScreenNotes final : public ScreenNotes {
public:
    void noteScreen(const QString &screen) override { screens.append(screen); }
    QStringList screens;
};

QJsonObject withOfficeSettings(QJsonObject snapshot, const QJsonObject &settings)
{
    // Qt's JSON values are copies, so the changed office has to be put back into the snapshot. The
    // settings are replaced as a whole, not merged.
    QJsonObject office = snapshot.value("office").toObject();
    office.insert("settings", settings);
    snapshot.insert("office", office);
    return snapshot;
}

// A room computer of room-1 with `member` signed in (in scope).
QJsonObject signedInOffice(const QString &member)
{
    return withDeviceFields(withOfficeSettings(viewOffice(), {{"requireSignedInSender", true}}),
                            {{"signedInMemberId", member}});
}

QJsonObject lastSignalBody(StoreFixture &f)
{
    const QList<PeerHttpRequest> posts = f.requestsFor("POST", "signals");
    // Without a request the result is an empty object, because last() must not be called on an
    // empty list.
    return posts.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(posts.last().body).object();
}

// A shown compose view over the fixture's store, closed by counting.
struct Screen {
    // Declared before the view, so it is still there while the view is being destroyed.
    int closed = 0;
    std::unique_ptr<ComposeView> view;
    Screen(AppStore &store, std::optional<QString> fixedRoom, std::optional<QString> homeRoom)
    {
        // The callback holds this object's address, so a Screen must stay where it was made: a
        // copy or a move would leave the callback counting in the old one.
        view = std::make_unique<ComposeView>(&store, [this] { ++closed; }, fixedRoom, homeRoom);
        view->resize(380, 640);
        view->show();
    }
};
} // namespace

// The forced appearance and the screen recorder are set up once for the whole run; stores and
// views are made inside the tests that need them.
class TestComposeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void enabledRule();
    void readyIsTheDefaultType();
    void typeWithTargetSetsRecipients();
    void typesOfferedBySenderDepartment();
    void roomRestore_data();
    void roomRestore();
    void roomPickerFollowsTheUserOnly();
    void defaultsPerScope();
    void signedInMemberStartsEmpty();
    void noteIsCutTo200Scalars();
    void noteRegistryAndScreens();
    void pruneWhenMembersChange();
    void sendReachesTheServiceAndSaves();
    void sendFromAFixedRoomLeavesLastRoom();
    void failedSendKeepsTheScreen();
    void sendOutlivesItsScreen();
    void keyFromAnIdStaysOneKey();

private:
    // Handed out by address as the shared instance, so it has to outlive the views that report to
    // it. Its list carries over from test to test, and a test that reads it clears it first.
    RecordingScreenNotes m_screens;
};

void TestComposeView::initTestCase()
{
    // Fixes the colours, whatever appearance the desktop has.
    Appearance::shared().setOverride(ColorScheme::light);
    ScreenNotes::setShared(&m_screens);
}

// The recorder is a member of this object, so the shared pointer to it is taken back before it
// goes away.
void TestComposeView::cleanupTestCase() { ScreenNotes::setShared(nullptr); }

void TestComposeView::enabledRule()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    {
        Screen s(store, QStringLiteral("room-1"), std::nullopt);
        QVERIFY(!s.view->roomPicker()); // no room section
        // With nothing remembered and a default type that has no target, the pick starts at doc-1
        // and doc-2.
        QCOMPARE(s.view->selectedProviderIds(), (Ids{"doc-1", "doc-2"}));
        QVERIFY(s.view->canSend());
        QVERIFY(s.view->sendButton()->isEnabled());
        // Nothing picked and no type target: not sendable.
        s.view->setSelection({}, false);
        QVERIFY(!s.view->sendButton()->isEnabled());
        // The flag means an explicit choice of anyone, which makes the same empty list sendable.
        s.view->setSelection({}, true);
        QVERIFY(s.view->sendButton()->isEnabled());
    }
    {
        // With neither a fixed nor a home room the user has to choose one. People and type are
        // already filled in, so the missing room alone blocks the send and choosing room-2 is
        // enough.
        Screen s(store, std::nullopt, std::nullopt);
        QVERIFY(s.view->roomPicker());
        QCOMPARE(s.view->selectedRoomId(), std::nullopt);
        QVERIFY(!s.view->sendButton()->isEnabled());
        s.view->chooseRoom(QStringLiteral("room-2"));
        QVERIFY(s.view->sendButton()->isEnabled());
    }
    {
        // No type at all: no chips, nothing selected, disabled.
        QJsonObject snapshot = viewOffice();
        snapshot.insert("signalTypes", QJsonArray{});
        // The running store has to take in the empty type list before the screen is built from it.
        QVERIFY(pushSnapshot(f, snapshot));
        Screen s(store, QStringLiteral("room-1"), std::nullopt);
        QVERIFY(s.view->typeChips().isEmpty());
        QCOMPARE(s.view->selectedType(), std::nullopt);
        QVERIFY(!s.view->sendButton()->isEnabled());
    }
}

void TestComposeView::readyIsTheDefaultType()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    // Chips in the store's order (sort order, then key): "ready" is third.
    QStringList chips;
    for (TypeChip *chip : s.view->typeChips())
        chips.append(chip->type().id);
    // The default is looked for in third place on purpose: a view that simply took the first chip
    // would choose "type-assist" and fail below.
    QCOMPARE(chips, (QStringList{"type-assist", "type-hyg", "type-ready", "type-seated"}));
    QCOMPARE(s.view->selectedTypeId(), std::optional<QString>("type-ready"));
    QVERIFY(s.view->typeChips().at(2)->isSelected());
    QVERIFY(!s.view->typeChips().at(0)->isSelected());
    // A remembered type that went away falls back to the default too.
    f.defaults.setValue("roomSendDefaults.autonomous.typeId", "type-old");
    // The stale id was written under the scope that a room-bound composer reads, and only a new
    // screen picks it up. "type-old" is not among the four types, so it cannot be selected.
    Screen again(store, QStringLiteral("room-1"), std::nullopt);
    QCOMPARE(again.view->selectedTypeId(), std::optional<QString>("type-ready"));
}

void TestComposeView::typeWithTargetSetsRecipients()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    // Starts from an explicit choice of anyone, so the checks can show that a type with a target
    // clears it.
    s.view->setSelection({}, true);
    s.view->selectType("type-assist");
    QCOMPARE(s.view->selectedProviderIds(), (Ids{"asst-1", "asst-2"}));
    QVERIFY(!s.view->explicitAny());
    // The view and its picker both report a pick, so they are compared separately to show that
    // they stay in step.
    QCOMPARE(s.view->picker()->selectedProviderIds(), (Ids{"asst-1", "asst-2"}));
    // A type without a target leaves the pick alone.
    s.view->selectType("type-seated");
    // "type-seated" has no target, so the two assistants from the previous type remain picked.
    QCOMPARE(s.view->selectedProviderIds(), (Ids{"asst-1", "asst-2"}));

    // Nobody of the department on shift: empty, yet sendable to the department.
    QJsonObject snapshot = viewOffice();
    // The array, and the member taken from it below, are copies: the change goes back through the
    // iterator, and the array then back into the snapshot.
    QJsonArray members = snapshot.value("members").toArray();
    for (auto it = members.begin(); it != members.end(); ++it) {
        QJsonObject m = it->toObject();
        if (m.value("department") == QLatin1String("assistant"))
            m.insert("onShift", false);
        *it = m;
    }
    snapshot.insert("members", members);
    // Pushed while the screen is open, so the checks that follow are about a live view and not a
    // newly built one.
    QVERIFY(pushSnapshot(f, snapshot));
    QCOMPARE(s.view->selectedProviderIds(), Ids{}); // pruned
    s.view->selectType("type-assist");
    QCOMPARE(s.view->selectedProviderIds(), Ids{});
    // The type's target makes the difference: in enabledRule an empty pick with a type that has no
    // target left the button disabled.
    QVERIFY(s.view->sendButton()->isEnabled());
    s.view->sendTapped();
    // The close callback is the sign that the send went through. The wait runs the event loop,
    // which the answer needs to arrive.
    QVERIFY(QTest::qWaitFor([&] { return s.closed == 1; }, 10000));
    const QJsonObject body = lastSignalBody(f);
    // With nobody picked, the request names the department and leaves out both forms of the
    // provider field.
    QCOMPARE(body.value("toDepartment").toString(), QStringLiteral("assistant"));
    QVERIFY(!body.contains("providerId") && !body.contains("providerIds"));
}

void TestComposeView::typesOfferedBySenderDepartment()
{
    auto offered = [](AppStore &store) {
        // The view is asked without being shown, and its close callback is empty because nothing
        // is sent.
        ComposeView view(&store, {}, QStringLiteral("room-1"), std::nullopt);
        QStringList ids;
        for (const SignalType &t : view.availableTypes())
            ids.append(t.id);
        return ids;
    };
    const QStringList all{"type-assist", "type-hyg", "type-ready", "type-seated"};
    // The list without "type-hyg", which is held back from an assistant but offered to a hygienist
    // and when nobody is acting.
    const QStringList open{"type-assist", "type-ready", "type-seated"};
    {
        // Each case has its own block, so one fixture is gone before the next starts.
        StoreFixture f;
        QCOMPARE(offered(startViewStore(f, viewOffice())), all); // nobody acting
    }
    {
        StoreFixture f;
        // The device's memberId makes this member the acting one; no sign-in is involved.
        QCOMPARE(offered(startViewStore(f, withDeviceFields(viewOffice(), {{"memberId", "hyg-1"}}))), all);
    }
    {
        StoreFixture f;
        QCOMPARE(offered(startViewStore(f, withDeviceFields(viewOffice(), {{"memberId", "asst-1"}}))), open);
    }
}

void TestComposeView::roomRestore_data()
{
    QTest::addColumn<QString>("lastUsed");
    QTest::addColumn<std::optional<QString>>("home");
    QTest::addColumn<std::optional<QString>>("selected");
    const std::optional<QString> none;
    QTest::newRow("last used active") << "room-2" << none << std::optional<QString>("room-2");
    // "room-old" is known but not active, while "room-9" in the next row is not known at all. Both
    // restore to no room.
    QTest::newRow("last used deactivated") << "room-old" << none << none;
    QTest::newRow("last used unknown") << "room-9" << none << none;
    QTest::newRow("nothing stored") << "" << none << none;
    QTest::newRow("home room wins") << "room-2" << std::optional<QString>("room-1")
                                    << std::optional<QString>("room-1");
    // An inactive home room does not hand over to the last used one, although "room-2" could be
    // chosen.
    QTest::newRow("inactive home room: nothing, last used ignored")
        << "room-2" << std::optional<QString>("room-old") << none;
}

void TestComposeView::roomRestore()
{
    QFETCH(QString, lastUsed);
    QFETCH(std::optional<QString>, home);
    QFETCH(std::optional<QString>, selected);
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // An empty string in the table stands for a key that was never written. Storing has to come
    // before the screen is built, since the room is restored then.
    if (!lastUsed.isEmpty())
        f.defaults.setValue("lastUsedRoomId", lastUsed);
    Screen s(store, std::nullopt, home);
    QCOMPARE(s.view->selectedRoomId(), selected);
    // The other parts of the form are filled in by default, so the room alone decides whether the
    // button is enabled.
    QCOMPARE(s.view->sendButton()->isEnabled(), selected.has_value());
    // The placeholder entry carries no data and gives an invalid variant, read here as no room.
    // That lets the entry shown be compared with the room selected.
    const QVariant shown = s.view->roomPicker()->currentData();
    QCOMPARE(shown.isValid() ? std::optional<QString>(shown.toString()) : std::nullopt, selected);
    // The hint goes with an active home room only. isVisibleTo asks about the widget within the
    // view, so the answer does not depend on the window.
    QCOMPARE(s.view->homeRoomHint()->isVisibleTo(s.view.get()), home == std::optional<QString>("room-1"));
}

void TestComposeView::roomPickerFollowsTheUserOnly()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    Screen s(store, std::nullopt, QStringLiteral("room-1"));
    QComboBox *picker = s.view->roomPicker();
    // The deactivated "room-old" is left out of the entries.
    QCOMPARE(picker->count(), 3); // "Choose a room…", Room 1, Room 2
    QCOMPARE(picker->itemText(0), QStringLiteral("Choose a room…"));
    QVERIFY(picker->itemText(1) != QLatin1String("Room 1")); // the home room's label
    QVERIFY(picker->itemText(1).contains(QLatin1String("Room 1")));
    QCOMPARE(picker->itemText(2), QStringLiteral("Room 2"));
    // The program setting the shown entry is no choice.
    picker->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, the signal sent for a user's choice, so room-1
    // stays selected although the picker now shows Room 2.
    QCOMPARE(s.view->selectedRoomId(), std::optional<QString>("room-1"));
    // The user's is.
    Q_EMIT picker->activated(2);
    QCOMPARE(s.view->selectedRoomId(), std::optional<QString>("room-2"));
    // Entry 0 is the placeholder; choosing it takes the room back and so disables the button.
    Q_EMIT picker->activated(0);
    QCOMPARE(s.view->selectedRoomId(), std::nullopt);
    QVERIFY(!s.view->sendButton()->isEnabled());
}

void TestComposeView::defaultsPerScope()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // The plain keys belong to a composer without a room, the "autonomous" ones to a composer
    // bound to a room. They hold different values, so the checks can tell which set was read.
    f.defaults.setValue("lastSendTypeId", "type-assist");
    f.defaults.setValue("lastSendRecipient", "ids:hyg-1");
    f.defaults.setValue("roomSendDefaults.autonomous.typeId", "type-seated");
    f.defaults.setValue("roomSendDefaults.autonomous.recipient", "ids:asst-2,doc-1");
    {
        Screen unbound(store, std::nullopt, std::nullopt);
        QCOMPARE(unbound.view->defaultsScope(), std::nullopt);
        QCOMPARE(unbound.view->selectedTypeId(), std::optional<QString>("type-assist"));
        QCOMPARE(unbound.view->selectedProviderIds(), Ids{"hyg-1"});
    }
    {
        Screen bound(store, QStringLiteral("room-1"), std::nullopt);
        QCOMPARE(bound.view->defaultsScope(), std::optional<QString>("roomSendDefaults.autonomous"));
        QCOMPARE(bound.view->selectedTypeId(), std::optional<QString>("type-seated"));
        // The pick keeps the stored order, with asst-2 ahead of doc-1.
        QCOMPARE(bound.view->selectedProviderIds(), (Ids{"asst-2", "doc-1"}));
    }
    {
        // Stored but empty is an answer too: the fallbacks apply.
        f.defaults.setValue("roomSendDefaults.autonomous.recipient", "");
        // A home room binds the composer as a fixed one does, so the same scope is read. The
        // stored type is still "type-seated", which has no target, and the pick falls back to
        // doc-1 and doc-2.
        Screen bound(store, std::nullopt, QStringLiteral("room-1"));
        QCOMPARE(bound.view->selectedProviderIds(), (Ids{"doc-1", "doc-2"}));
    }
    {
        // Remembered people all off shift: the resolution's fallback (the
        // remembered type's department).
        f.defaults.setValue("roomSendDefaults.autonomous.typeId", "type-assist");
        f.defaults.setValue("roomSendDefaults.autonomous.recipient", "ids:doc-3");
        // doc-3 is not on shift, so nobody is left of the stored list. The stored type's target
        // then gives asst-1 and asst-2, not the doc-1 and doc-2 of the case before.
        Screen bound(store, QStringLiteral("room-1"), std::nullopt);
        QCOMPARE(bound.view->selectedProviderIds(), (Ids{"asst-1", "asst-2"}));
    }
}

void TestComposeView::signedInMemberStartsEmpty()
{
    StoreFixture f;
    // Has to be saved before the store starts: with the same boot and session on record, the
    // member in the snapshot still counts as signed in.
    StationSignInScope::current().save(f.defaults);
    AppStore &store = startViewStore(f, signedInOffice("asst-1"));
    QVERIFY(store.signedInMember());
    // Decoys under the plain keys: if the member's scope fell back to them, the screen would open
    // with hyg-1 and "type-seated".
    f.defaults.setValue("lastSendRecipient", "ids:hyg-1");
    f.defaults.setValue("lastSendTypeId", "type-seated");
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    QCOMPARE(s.view->defaultsScope(), std::optional<QString>("roomSendDefaults.member.asst-1"));
    // Not the global choice: the member has never sent from here.
    QCOMPARE(s.view->selectedTypeId(), std::optional<QString>("type-ready"));
    QCOMPARE(s.view->selectedProviderIds(), (Ids{"doc-1", "doc-2"}));
    s.view->sendTapped();
    QVERIFY(QTest::qWaitFor([&] { return s.closed == 1; }, 10000));
    QCOMPARE(f.defaults.string("roomSendDefaults.member.asst-1.typeId"), QStringLiteral("type-ready"));
    // The untouched starting pick of doc-1 and doc-2 is remembered as "any", not as two ids.
    QCOMPARE(f.defaults.string("roomSendDefaults.member.asst-1.recipient"), QStringLiteral("any"));
    // The send writes to the member's scope alone and leaves the plain keys as they were.
    QCOMPARE(f.defaults.string("lastSendTypeId"), QStringLiteral("type-seated"));
}

void TestComposeView::noteIsCutTo200Scalars()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    QPlainTextEdit *editor = s.view->noteField()->editor();
    // 199 letters, then a pasted run of astral characters: the cut never
    // splits a surrogate pair.
    editor->setFocus();
    // Typed first and then pushed to the end by what is inserted at the start: 189 + 10 = 199
    // scalars, which leaves room for one more.
    QTest::keyClicks(editor, QString(10, QLatin1Char('a')));
    editor->moveCursor(QTextCursor::Start);
    editor->insertPlainText(QString(189, QLatin1Char('b')));
    const int cursorBefore = editor->textCursor().position();
    QCOMPARE(cursorBefore, 189);
    // Three more scalars make 202, two over the limit. The cut comes off the end of the text, so
    // all three characters stay and two of the ten letters go: 189 + 3 + 8 = 200.
    editor->insertPlainText(QStringLiteral("\U0001F600\U0001F600\U0001F600"));
    const QString text = editor->toPlainText();
    // Counted in scalars, since QString counts UTF-16 units: each of the three takes two, so
    // size() would give 189 + 6 + 8 = 203.
    QCOMPARE(text.toUcs4().size(), 200);
    QCOMPARE(text, QString(189, QLatin1Char('b')) + QStringLiteral("\U0001F600\U0001F600\U0001F600")
                       + QString(8, QLatin1Char('a')));
    QCOMPARE(s.view->note(), text);
    // The cursor stays after what was typed.
    QCOMPARE(editor->textCursor().position(), 189 + 6);
    // 250 scalars at once: the first 200.
    editor->selectAll();
    // 125 + 125 scalars are cut to 125 + 75. A limit of 200 UTF-16 units would leave 75 units for
    // the pairs, that is 37 of them and half of another.
    editor->insertPlainText(QString(125, QChar(0xE9)) + QStringLiteral("\U0001F600").repeated(125));
    QCOMPARE(s.view->note(), QString(125, QChar(0xE9)) + QStringLiteral("\U0001F600").repeated(75));
    QCOMPARE(editor->toPlainText(), s.view->note());
}

void TestComposeView::noteRegistryAndScreens()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // Earlier tests reported to the same recorder, so the list is emptied before the screen opens.
    m_screens.screens.clear();
    // A reference, so the calls made later show up here without fetching the list again.
    auto &calls = f.fakes.noteRegistry.calls;
    calls.clear();
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    using Call = FakeNoteRegistry::Call;
    const QString source = QStringLiteral("macos.compose-note");
    // Showing the view registers the still empty note, the history entry first and the current
    // text after it.
    QCOMPARE(calls, (QList<Call>{{"appendHistory", {""}, source}, {"replace", {""}, source}}));
    QCOMPARE(m_screens.screens, QStringList{"send"});
    calls.clear();
    QTest::keyClicks(s.view->noteField()->editor(), "hi");
    // The two letters arrive as separate key presses with calls for each, so only the last pair is
    // compared. It holds the full "hi", again with the history entry ahead of the replacement.
    QCOMPARE(calls.last(), (Call{"replace", {"hi"}, source}));
    QCOMPARE(calls.at(calls.size() - 2), (Call{"appendHistory", {"hi"}, source}));
    calls.clear();
    s.view->close();
    QCOMPARE(s.closed, 1);
    // Closing retires the note before it makes any other registry call.
    QCOMPARE(calls.first(), (Call{"retire", {}, source}));
    s.view->hide();
    // The view has been both closed and hidden by now, yet "queue" is reported just once.
    QCOMPARE(m_screens.screens, (QStringList{"send", "queue"}));
    // Showing it again clears the error line and registers again.
    store.setLastError(QStringLiteral("Earlier failure"));
    s.view->show();
    QCOMPARE(store.lastError(), std::nullopt);
    QVERIFY(!s.view->errorLine()->isVisibleTo(s.view.get()));

    // A shown composer destroyed inside its opener (no hide event reaches
    // it) still retires its note and leaves the screen.
    QWidget opener;
    auto *child = new ComposeView(&store, {}, QStringLiteral("room-1"), std::nullopt, &opener);
    opener.show();
    // A child is shown along with its opener. This has to hold before the delete, or the test
    // would say nothing about a composer destroyed while on screen.
    QVERIFY(child->isVisible());
    m_screens.screens.clear();
    calls.clear();
    // Deleting a child also takes it off its parent's list, so the opener does not delete it a
    // second time.
    delete child;
    QCOMPARE(m_screens.screens, QStringList{"queue"});
    QCOMPARE(calls, (QList<Call>{{"retire", {}, source}}));
}

void TestComposeView::pruneWhenMembersChange()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    s.view->setSelection({"hyg-1", "asst-1"}, false);
    // The update takes hyg-1 off shift and touches nobody else, so asst-1 has to survive the
    // pruning.
    f.broadcast("member.updated", QJsonObject{{"id", "hyg-1"},
                                               {"name", "Hana Ruiz"},
                                               {"department", "hygienist"},
                                               {"onShift", false}});
    // The event comes in over the socket, so the pick changes only once the event loop has run.
    QVERIFY(QTest::qWaitFor([&] { return s.view->selectedProviderIds() == Ids{"asst-1"}; }, 10000));
    QCOMPARE(s.view->picker()->selectedProviderIds(), Ids{"asst-1"});
}

void TestComposeView::sendReachesTheServiceAndSaves()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // With no room bound to it, the composer saves under the plain keys and also remembers the
    // room that was picked.
    Screen s(store, std::nullopt, std::nullopt);
    // Emits the signal of a user's choice; index 2 comes after the placeholder and Room 1.
    Q_EMIT s.view->roomPicker()->activated(2); // Room 2
    s.view->selectType("type-seated");
    s.view->setSelection({"asst-1", "hyg-1"}, false);
    // Markup characters show that the note travels as plain text, neither escaped nor stripped.
    QTest::keyClicks(s.view->noteField()->editor(), "Bring the <b>x-ray</b> & gloves");
    // Choosing a type, people and a note stores nothing; the defaults are written by the send.
    QVERIFY(f.defaults.string("lastSendTypeId").isEmpty());
    s.view->sendTapped();
    // Checked before the event loop runs again: the button changes within the tap itself, and
    // while disabled it cannot start a second send.
    QVERIFY(s.view->sendButton()->isSending());
    QVERIFY(!s.view->sendButton()->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return s.closed == 1; }, 10000));
    const QJsonObject body = lastSignalBody(f);
    QCOMPARE(body.value("typeId").toString(), QStringLiteral("type-seated"));
    QCOMPARE(body.value("roomId").toString(), QStringLiteral("room-2"));
    // The two are from different departments, so they are listed by id and no department is named.
    QCOMPARE(body.value("providerIds").toArray(), (QJsonArray{"asst-1", "hyg-1"}));
    QVERIFY(!body.contains("toDepartment"));
    QCOMPARE(body.value("note").toString(), QStringLiteral("Bring the <b>x-ray</b> & gloves"));
    QCOMPARE(f.defaults.string("lastUsedRoomId"), QStringLiteral("room-2"));
    QCOMPARE(f.defaults.string("lastSendTypeId"), QStringLiteral("type-seated"));
    QCOMPARE(f.defaults.string("lastSendRecipient"), QStringLiteral("ids:asst-1,hyg-1"));
    // The scope for bound rooms stays untouched by a send from an unbound composer.
    QVERIFY(!f.defaults.contains("roomSendDefaults.autonomous.typeId"));
    QCOMPARE(f.fakes.noteRegistry.calls.last(),
             (FakeNoteRegistry::Call{"retire", {}, QStringLiteral("macos.compose-note")}));
}

void TestComposeView::sendFromAFixedRoomLeavesLastRoom()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // Stored beforehand and different from the fixed room, so an overwrite would show.
    f.defaults.setValue("lastUsedRoomId", "room-2");
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    s.view->setSelection({"asst-1", "asst-2"}, false); // the whole department
    s.view->sendTapped();
    QVERIFY(QTest::qWaitFor([&] { return s.closed == 1; }, 10000));
    const QJsonObject body = lastSignalBody(f);
    QCOMPARE(body.value("roomId").toString(), QStringLiteral("room-1"));
    // Both assistants on shift are picked, so the request names their department instead of two
    // ids, and the pick is remembered in the same form below.
    QCOMPARE(body.value("toDepartment").toString(), QStringLiteral("assistant"));
    // A fixed room is not a choice by the user, so the last used room keeps its value.
    QCOMPARE(f.defaults.string("lastUsedRoomId"), QStringLiteral("room-2"));
    QCOMPARE(f.defaults.string("roomSendDefaults.autonomous.recipient"), QStringLiteral("dept:assistant"));
    QCOMPARE(f.defaults.string("roomSendDefaults.autonomous.typeId"), QStringLiteral("type-ready"));
}

void TestComposeView::failedSendKeepsTheScreen()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    // Set before the send. The message holds markup so that the error line can be checked for
    // showing it literally.
    f.peer.setAnswer("POST", "signals",
                     PeerAnswer::json(422, R"({"error":"bad_request","message":"No <i>room</i> & no luck"})"));
    Screen s(store, QStringLiteral("room-1"), std::nullopt);
    s.view->selectType("type-seated");
    s.view->setSelection({"hyg-1"}, false);
    QTest::keyClicks(s.view->noteField()->editor(), "kept");
    s.view->sendTapped();
    // Waits for both: the error has to be there and the send over, because the button is checked
    // for being enabled again.
    QVERIFY(QTest::qWaitFor([&] { return store.lastError().has_value() && !store.isSending(); }, 10000));
    // Several checks below are about things that must not have happened, so they come after
    // settling and not right after the error.
    f.settle();
    QCOMPARE(s.closed, 0);
    QCOMPARE(s.view->selectedTypeId(), std::optional<QString>("type-seated"));
    QCOMPARE(s.view->selectedProviderIds(), Ids{"hyg-1"});
    QCOMPARE(s.view->note(), QStringLiteral("kept"));
    QVERIFY(s.view->errorLine()->isVisibleTo(s.view.get()));
    QCOMPARE(s.view->errorLine()->text(), *store.lastError());
    // The tags of the service's message are kept as characters.
    QVERIFY(s.view->errorLine()->text().contains(QLatin1String("<i>room</i> & no luck")));
    QVERIFY(s.view->sendButton()->isEnabled());
    // A failed send is not remembered, neither in the scope of this room-bound composer nor under
    // the plain keys.
    QVERIFY(!f.defaults.contains("roomSendDefaults.autonomous.typeId"));
    QVERIFY(!f.defaults.contains("lastSendTypeId"));
}

void TestComposeView::sendOutlivesItsScreen()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    PeerAnswer slow;
    // The delay keeps the answer back long enough for the view to be destroyed while the request
    // is still open.
    slow.delayMs = 200;
    slow.status = 201;
    slow.body = QJsonDocument(signalJson("late", "waiting", {{"typeId", "type-ready"}})).toJson();
    f.peer.setAnswer("POST", "signals", slow);
    // A counter outside the view, so it can still be read once the view is gone.
    int closed = 0;
    auto view = std::make_unique<ComposeView>(&store, [&] { ++closed; }, QStringLiteral("room-1"), std::nullopt);
    view->show();
    view->sendTapped();
    // By now the service has the request and its answer is still held back; the view has to go in
    // just this gap.
    QVERIFY(QTest::qWaitFor([&] { return f.requestCount("POST", "signals") == 1; }, 10000));
    view.reset(); // the screen goes while the store waits for the service
    QVERIFY(QTest::qWaitFor([&] { return !store.isSending(); }, 10000));
    f.settle();
    // The choice is remembered; nobody is closed twice.
    QCOMPARE(f.defaults.string("roomSendDefaults.autonomous.typeId"), QStringLiteral("type-ready"));
    // The callback is not called once its view has been destroyed, although the send itself
    // succeeded.
    QCOMPARE(closed, 0);
}

void TestComposeView::keyFromAnIdStaysOneKey()
{
    // Member ids come from the service; the per-scope keys built from them
    // never become groups or paths of the settings file.
    const QString file = QDir(qEnvironmentVariable("QBK_TEST_TMP", QDir::tempPath())).filePath("compose-keys.ini");
    // Keys left by an earlier run would upset the count at the end.
    QFile::remove(file);
    {
        // Lives in its own block, so the values are in the file before it is opened a second time
        // below.
        SettingsUserDefaults defaults(file);
        defaults.setValue("roomSendDefaults.member.a/b.typeId", "slash");
        defaults.setValue("roomSendDefaults.member.a\\b.typeId", "backslash");
        // The text that a slash becomes when percent-encoded. If a slash were encoded and the
        // percent sign left alone, this key and the first would be the same and one value would
        // overwrite the other.
        defaults.setValue("roomSendDefaults.member.a%2Fb.typeId", "encoded");
        defaults.setValue("roomSendDefaults.member.../...typeId", "dots");
        QCOMPARE(defaults.string("roomSendDefaults.member.a/b.typeId"), QStringLiteral("slash"));
        QCOMPARE(defaults.string("roomSendDefaults.member.a\\b.typeId"), QStringLiteral("backslash"));
        QCOMPARE(defaults.string("roomSendDefaults.member.a%2Fb.typeId"), QStringLiteral("encoded"));
        // The part before the slash must not exist as a key by itself.
        QVERIFY(!defaults.contains("roomSendDefaults.member.a"));
    }
    // Opened with plain QSettings to see how the keys really lie in the file, without the class
    // that wrote them.
    QSettings raw(file, QSettings::IniFormat);
    QCOMPARE(raw.childGroups(), QStringList{"defaults"});
    raw.beginGroup("defaults");
    QCOMPARE(raw.childGroups(), QStringList{});
    // Four keys directly in the group, one for each id. A slash taken as a path would have made a
    // child group out of "roomSendDefaults.member.a" and left fewer keys here.
    QCOMPARE(raw.childKeys().size(), 4);
}

QTEST_MAIN(TestComposeView)
#include "tst_compose_view.moc"
