// The recipient rules as tables over one office: encoding and decoding the
// remembered text, rebuilding a selection from it, and reducing a selection
// to what is sent.
#include "support/test_main.h"
#include "views/recipient_target.h"

using namespace qbk;

// The tables below use both types as columns. Qt Test stores and fetches column values through
// QMetaType, which is what these declarations serve.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(qbk::RecipientOffice)

namespace {
using Ids = QList<QString>;
// Typed as the full optional on purpose. Qt Test checks each streamed value against its column's
// type, and a bare std::nullopt has a type of its own that would not match.
const std::optional<QString> none = std::nullopt;

// The name repeats the id because the tables tell members apart by id and department only. The
// other fields keep their defaults.
Member member(const QString &id, const QString &department)
{
    Member m;
    m.id = id;
    m.name = id;
    m.department = department;
    return m;
}

// The office of every table: two providers and three assistants on shift,
// one hygienist, one member of a department the office does not list; the
// office lists provider, assistant, hygienist and an empty "front" desk.
RecipientOffice office(bool allowAny = true, bool listsProvider = true)
{
    RecipientOffice o;
    // The departments are interleaved so that expected lists reveal the order: picking providers
    // must give p1, p2 and picking assistants a1, a2, a3. The first entry matters too, since p1 is
    // what the "first candidate" row expects here.
    o.candidates = {member("p1", "provider"),  member("a1", "assistant"), member("p2", "provider"),
                    member("a2", "assistant"), member("a3", "assistant"), member("h1", "hygienist"),
                    member("x1", "billing")};
    // Leaving the provider department out keeps p1 and p2 as candidates. Two rows depend on that
    // split: resolving "dept:provider" still finds both, while a selection of both is not reduced
    // to the department.
    if (listsProvider)
        o.departments.append({"provider", "Doctor", "Doctors", std::nullopt});
    o.departments.append({"assistant", "Assistant", std::nullopt, std::nullopt});
    o.departments.append({"hygienist", "Hygienist", std::nullopt, std::nullopt});
    o.departments.append({"front", "Front desk", std::nullopt, std::nullopt});
    o.allowsAnyProvider = allowAny;
    return o;
}

// Removes the provider members but leaves the provider department listed, so the office knows the
// department and has nobody in it. The first remaining candidate is then a1.
RecipientOffice withoutProviders(bool allowAny)
{
    RecipientOffice o = office(allowAny);
    o.candidates.removeIf([](const Member &m) { return m.department == QLatin1String("provider"); });
    return o;
}
} // namespace

// Qt Test runs each slot ending in _data first and then calls its namesake once per row. Because
// the class is declared in a .cpp file, the generated moc source has to be included at the end.
class TestRecipientTarget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void memberIdsKeepOrder();
    void resolve_data();
    void resolve();
    void effective_data();
    void effective();
    void commaInAnIdSplitsIt();
};

void TestRecipientTarget::encode_data()
{
    QTest::addColumn<std::optional<QString>>("dept");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<QString>("text");
    // Both inputs are set and the ids are dropped from the text. The expected literal is a C
    // string, which Qt Test turns into a QString for the column.
    QTest::newRow("department wins over ids") << std::optional<QString>("assistant") << Ids{"a1"} << "dept:assistant";
    // A department that is set but empty is not the same as no department: it gives "dept:", while
    // the next row gives "any".
    QTest::newRow("empty department") << std::optional<QString>("") << Ids{} << "dept:";
    QTest::newRow("neither") << none << Ids{} << "any";
    QTest::newRow("one id") << none << Ids{"a1"} << "ids:a1";
    QTest::newRow("two ids") << none << Ids{"a1", "p2"} << "ids:a1,p2";
    // The ids are joined as they are, with no escaping of either slash. The comma is the one
    // character that matters, as commaInAnIdSplitsIt shows.
    QTest::newRow("id with slash stays") << none << Ids{"a/1", "b\\2"} << "ids:a/1,b\\2";
}

void TestRecipientTarget::encode()
{
    QFETCH(std::optional<QString>, dept);
    QFETCH(Ids, ids);
    QFETCH(QString, text);
    QCOMPARE(RecipientTarget::encode(dept, ids), text);
}

void TestRecipientTarget::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("dept");
    QTest::addColumn<Ids>("ids");
    QTest::newRow("department") << "dept:assistant" << std::optional<QString>("assistant") << Ids{};
    // The counterpart of the "empty department" row in encode_data: the optional comes back set
    // and holding an empty string, so the pair survives the round trip.
    QTest::newRow("dept alone is the empty department") << "dept:" << std::optional<QString>("") << Ids{};
    QTest::newRow("ids") << "ids:a1,p2" << none << Ids{"a1", "p2"};
    QTest::newRow("ids alone") << "ids:" << none << Ids{};
    // Splitting at commas gives "", "a1", "", "p2" and "", and the empty pieces are left out.
    QTest::newRow("empty pieces dropped") << "ids:,a1,,p2," << none << Ids{"a1", "p2"};
    // The space remains part of the id, so " a1" would not match the candidate a1.
    QTest::newRow("pieces not trimmed") << "ids: a1" << none << Ids{" a1"};
    QTest::newRow("any") << "any" << none << Ids{};
    QTest::newRow("empty") << "" << none << Ids{};
    // Prefixes are matched with their case. Text that carries no known prefix decodes to neither a
    // department nor ids, which is also what "any" and the empty text give.
    QTest::newRow("upper-case prefix") << "DEPT:assistant" << none << Ids{};
    QTest::newRow("upper-case ids prefix") << "IDS:a1" << none << Ids{};
    QTest::newRow("leading space") << " any" << none << Ids{};
    // Only the start of the text is examined for a prefix. Everything after "dept:" is the key,
    // even when it looks like an ids list.
    QTest::newRow("dept then ids is a key") << "dept:ids:a1" << std::optional<QString>("ids:a1") << Ids{};
}

void TestRecipientTarget::decode()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, dept);
    QFETCH(Ids, ids);
    const RecipientPair pair = RecipientTarget::decode(text);
    QCOMPARE(pair.dept, dept);
    QCOMPARE(pair.ids, ids);
}

void TestRecipientTarget::memberIdsKeepOrder()
{
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the QCOMPARE macro. The empty lists below need none.
    QCOMPARE(memberIds("assistant", office().candidates), (Ids{"a1", "a2", "a3"}));
    QCOMPARE(memberIds("Assistant", office().candidates), Ids{}); // exact key
    QCOMPARE(memberIds("front", office().candidates), Ids{});
}

void TestRecipientTarget::resolve_data()
{
    QTest::addColumn<RecipientOffice>("office");
    QTest::addColumn<QString>("target");
    QTest::addColumn<std::optional<QString>>("fallback");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<bool>("explicitAny");

    QTest::newRow("remembered people kept in order")
        << office() << "ids:a2,p1" << none << Ids{"a2", "p1"} << false;
    // Ids that are no longer candidates are dropped one by one, and the rest stand. The fallback
    // comes into play only when none is left, as in "nobody left" below.
    QTest::newRow("only the second still a candidate") << office() << "ids:gone,a2" << none << Ids{"a2"} << false;
    QTest::newRow("a repeated id is kept twice") << office() << "ids:a2,a2" << none << Ids{"a2", "a2"} << false;
    QTest::newRow("nobody left: fallback to providers") << office() << "ids:gone,left" << none << Ids{"p1", "p2"}
                                                          << false;
    QTest::newRow("nobody left: fallback department")
        << office() << "ids:gone" << std::optional<QString>("assistant") << Ids{"a1", "a2", "a3"} << false;
    QTest::newRow("provider department") << office() << "dept:provider" << none << Ids{"p1", "p2"} << false;
    // With no provider among the candidates and any provider allowed, the result is an empty list
    // plus the flag. The flag is what separates a chosen "any" from an empty selection.
    QTest::newRow("provider nobody on shift, any allowed")
        << withoutProviders(true) << "dept:provider" << none << Ids{} << true;
    // The same office with "any" switched off cannot answer with the flag, so it takes the first
    // candidate, a1, whatever the department.
    QTest::newRow("provider nobody on shift, any off: first candidate")
        << withoutProviders(false) << "dept:provider" << none << Ids{"a1"} << false;
    QTest::newRow("provider unlisted still counts")
        << office(true, false) << "dept:provider" << none << Ids{"p1", "p2"} << false;
    QTest::newRow("listed department") << office() << "dept:assistant" << none << Ids{"a1", "a2", "a3"} << false;
    // The member x1 does belong to billing, but the office does not list that department. The
    // remembered key is therefore passed over and the fallback gives h1.
    QTest::newRow("unlisted department goes to the fallback")
        << office() << "dept:billing" << std::optional<QString>("hygienist") << Ids{"h1"} << false;
    // Being listed is not enough either: nobody is at the front desk, so the search moves on and,
    // with no fallback given, ends at the providers.
    QTest::newRow("listed department without candidates")
        << office() << "dept:front" << none << Ids{"p1", "p2"} << false;
    // A fallback department that is set ends the search even when it has nobody. The list stays
    // empty with the flag off, and the providers are not tried.
    QTest::newRow("fallback department without candidates")
        << office() << "any" << std::optional<QString>("front") << Ids{} << false;
    QTest::newRow("any: providers") << office() << "any" << none << Ids{"p1", "p2"} << false;
    QTest::newRow("empty text: providers") << office() << "" << none << Ids{"p1", "p2"} << false;
    QTest::newRow("no providers, any allowed: the flag") << withoutProviders(true) << "" << none << Ids{} << true;
    // Unreadable text counts as nothing remembered. With "any" off the result is p1 alone, not
    // both providers.
    QTest::newRow("any off, nothing remembered: first candidate")
        << office(false) << "garbage" << none << Ids{"p1"} << false;
    RecipientOffice empty = office(false);
    empty.candidates.clear();
    QTest::newRow("any off, no candidates") << empty << "" << none << Ids{} << false;
}

void TestRecipientTarget::resolve()
{
    QFETCH(RecipientOffice, office);
    QFETCH(QString, target);
    QFETCH(std::optional<QString>, fallback);
    QFETCH(Ids, ids);
    QFETCH(bool, explicitAny);
    // Ids and flag are checked together because an empty list occurs both with the flag and
    // without it, and effectiveTarget treats the two differently.
    const RecipientSelection selection = resolveRecipients(target, office, fallback);
    QCOMPARE(selection.ids, ids);
    QCOMPARE(selection.explicitAny, explicitAny);
}

void TestRecipientTarget::effective_data()
{
    // The first four columns are the inputs of effectiveTarget, the last two the pair it must
    // return.
    QTest::addColumn<RecipientOffice>("office");
    QTest::addColumn<Ids>("selected");
    QTest::addColumn<bool>("explicitAny");
    QTest::addColumn<std::optional<QString>>("typeTarget");
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<std::optional<QString>>("dept");

    const std::optional<QString> provider("provider");
    const std::optional<QString> assistant("assistant");
    // The flag outranks the type's own target: assistant is given and still neither ids nor a
    // department comes out. The next row, with the flag off, yields assistant.
    QTest::newRow("empty with the flag: any") << office() << Ids{} << true << assistant << Ids{} << none;
    QTest::newRow("empty: the type's department") << office() << Ids{} << false << assistant << Ids{} << assistant;
    QTest::newRow("empty, no target: any") << office() << Ids{} << false << none << Ids{} << none;
    // A selection covering every provider becomes "any" where that is allowed, and the provider
    // department where it is not, as the next row shows.
    QTest::newRow("all providers, any allowed: any") << office() << Ids{"p2", "p1"} << false << none << Ids{} << none;
    QTest::newRow("all providers, any off: provider")
        << office(false) << Ids{"p1", "p2"} << false << none << Ids{} << provider;
    // Coverage is judged by distinct ids: a3, a1, a2, a1 are four entries but three people,
    // exactly the assistants.
    QTest::newRow("all assistants in any order, one twice")
        << office() << Ids{"a3", "a1", "a2", "a1"} << false << none << Ids{} << assistant;
    QTest::newRow("a department plus someone else stays people")
        << office() << Ids{"a1", "a2", "a3", "h1"} << false << none << Ids{"a1", "a2", "a3", "h1"} << none;
    // h1 is the whole hygienist department, yet a single person is sent as an id. The last row
    // holds providers to the same rule, even with "any" allowed.
    QTest::newRow("the only hygienist stays one person") << office() << Ids{"h1"} << false << none << Ids{"h1"}
                                                         << none;
    QTest::newRow("provider not listed: not reduced")
        << office(true, false) << Ids{"p1", "p2"} << false << none << Ids{"p1", "p2"} << none;
    QTest::newRow("people keep order and repeats")
        << office() << Ids{"a2", "p1", "a2"} << false << none << Ids{"a2", "p1", "a2"} << none;
    RecipientOffice oneProvider = office();
    oneProvider.candidates.removeIf([](const Member &m) { return m.id == QLatin1String("p2"); });
    QTest::newRow("the only provider on shift stays one id")
        << oneProvider << Ids{"p1"} << false << none << Ids{"p1"} << none;
}

void TestRecipientTarget::effective()
{
    QFETCH(RecipientOffice, office);
    QFETCH(Ids, selected);
    QFETCH(bool, explicitAny);
    QFETCH(std::optional<QString>, typeTarget);
    QFETCH(Ids, ids);
    QFETCH(std::optional<QString>, dept);
    const RecipientPair pair = effectiveTarget(selected, explicitAny, office, typeTarget);
    QCOMPARE(pair.ids, ids);
    QCOMPARE(pair.dept, dept);
    // What is remembered decodes to what was sent.
    QCOMPARE(RecipientTarget::decode(RecipientTarget::encode(pair.dept, pair.ids)).dept, pair.dept);
}

void TestRecipientTarget::commaInAnIdSplitsIt()
{
    RecipientOffice o = office();
    o.candidates.append(member("c,1", "assistant"));
    // Encoding gives "ids:c,1", which reads back as two ids. The member "c,1" is a candidate but
    // is no longer found.
    const QString text = RecipientTarget::encode(none, {"c,1"});
    QCOMPARE(RecipientTarget::decode(text).ids, (Ids{"c", "1"}));
    // Neither piece is a candidate: the fallback applies.
    QCOMPARE(resolveRecipients(text, o, none).ids, (Ids{"p1", "p2"}));
}

// No widgets are created here, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestRecipientTarget)
#include "tst_recipient_target.moc"
