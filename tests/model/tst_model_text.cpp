/*
 * Table-driven Qt tests pin down the model's text helpers: cutting text by Unicode scalar or by
 * visible character, turning verticals, departments and signal types into localization keys, and
 * capitalizing words. A `_data` slot fills a table, and the slot it is named after runs once per
 * row, reading the cells with QFETCH. One test has no table and instead looks up built keys in the
 * shared localization table, so a listed key without a text fails there. Rows stand for an absent
 * value with a null string or a marker text, which the test body turns into an empty optional
 * before the call.
 */
#include "model/labels.h"
#include "model/text_clamp.h"
#include "platform/localization.h"
#include "support/test_main.h"

using namespace qbk;

namespace {

// Each flag is a pair of regional-indicator scalars outside the BMP, so the text is 12 UTF-16
// units, six scalars and three characters. A cut by units, by scalars or by characters gives a
// different result for the same n.
const QString kFlags = u"🇺🇸🇫🇷🇯🇵"_qs; // three flags, six scalars
const QString kFamily = u"👨\u200D👩\u200D👧"_qs; // one character, five scalars
const QString kDecomposed = u"e\u0301a\u0301"_qs; // "éá" in decomposed form
const QString kStacked = u"a\u0301\u0302\u0303b"_qs; // three marks on one letter

} // namespace

// Qt Test finds a table by appending `_data` to the test slot's name. Renaming one slot of a pair
// without the other leaves QFETCH without its columns.
class TestModelText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limitedToScalars_data();
    void limitedToScalars();
    void prefixString_data();
    void prefixString();
    void normalizedVertical_data();
    void normalizedVertical();
    void departmentKey_data();
    void departmentKey();
    void signalTypeKey_data();
    void signalTypeKey();
    void displayTexts();
    void capitalizedWords_data();
    void capitalizedWords();
};

void TestModelText::limitedToScalars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("shorter") << u"Mac"_qs << 32 << u"Mac"_qs;
    QTest::newRow("33 to 32") << QString(33, u'x') << 32 << QString(32, u'x');
    QTest::newRow("exactly 32") << QString(32, u'x') << 32 << QString(32, u'x');
    QTest::newRow("empty") << QString() << 4 << QString();
    // Three emoji are three scalars but six UTF-16 units. With n = 2 the result keeps four units,
    // so the limit cannot be compared with QString's size().
    QTest::newRow("emoji count once") << u"😀😀😀"_qs << 2 << u"😀😀"_qs;
    QTest::newRow("never half a pair") << u"a😀b"_qs << 2 << u"a😀"_qs;
    // Three scalars are the first flag plus half of the second, so the result ends in a lone
    // regional indicator. prefixString counts the same flags whole.
    QTest::newRow("flags cut between scalars") << kFlags << 3 << u"🇺🇸🇫"_qs;
    // The two scalars kept are the man and the joiner after him; a trailing joiner is not trimmed
    // away.
    QTest::newRow("family cut inside") << kFamily << 2 << u"👨\u200D"_qs;
    // The scalars are e, U+0301, a, U+0301, so n = 3 leaves the second letter without its accent.
    QTest::newRow("combining mark cut off") << kDecomposed << 3 << u"e\u0301a"_qs;
    QTest::newRow("whole when not longer") << kFamily << 5 << kFamily;
    // A surrogate without its partner still takes one place: a, U+D800 and b make three, and c is
    // cut. It is neither dropped nor replaced.
    QTest::newRow("lone surrogate counts as one")
        << u"a"_qs + QChar(0xD800) + u"bc"_qs << 3 << u"a"_qs + QChar(0xD800) + u"b"_qs;
    QTest::newRow("zero") << u"abc"_qs << 0 << QString();
}

void TestModelText::limitedToScalars()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    // The qbk:: prefix is needed because inside this class the plain name finds the test slot,
    // which hides the function under test.
    QCOMPARE(qbk::limitedToScalars(text, n), expected);
}

void TestModelText::prefixString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("code") << u"ABCDEFGH"_qs << 4 << u"ABCD"_qs;
    QTest::newRow("shorter") << u"AB"_qs << 4 << u"AB"_qs;
    QTest::newRow("empty") << QString() << 8 << QString();
    // Two characters here are four scalars, or eight UTF-16 units.
    QTest::newRow("flags are one character each") << kFlags << 2 << u"🇺🇸🇫🇷"_qs;
    // The joiners bind the three people into one character, so n = 1 returns five scalars and
    // leaves out only the x.
    QTest::newRow("family is one character") << kFamily + u"x"_qs << 1 << kFamily;
    QTest::newRow("combining marks stay") << kDecomposed << 1 << u"e\u0301"_qs;
    QTest::newRow("stacked marks") << kStacked << 1 << u"a\u0301\u0302\u0303"_qs;
    QTest::newRow("all of it") << kStacked << 2 << kStacked;
    // The skin tone is a scalar of its own that extends the thumb before it. The first character
    // is therefore two scalars long, and the plain thumb is the second character.
    QTest::newRow("skin tone") << u"👍🏽👍"_qs << 1 << u"👍🏽"_qs;
    // Grapheme rules keep CR and LF together, so n = 1 returns two UTF-16 units.
    QTest::newRow("CRLF is one") << u"\r\nx"_qs << 1 << u"\r\n"_qs;
}

void TestModelText::prefixString()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(qbk::prefixString(text, n), expected);
}

void TestModelText::normalizedVertical_data()
{
    QTest::addColumn<QString>("vertical"); // "<none>" = absent
    QTest::addColumn<QString>("expected");
    QTest::newRow("dental") << u"dental"_qs << u"dental"_qs;
    QTest::newRow("upper case") << u"VETERINARY"_qs << u"veterinary"_qs;
    QTest::newRow("mixed case") << u"EyeCare"_qs << u"eyecare"_qs;
    QTest::newRow("therapy") << u"therapy"_qs << u"therapy"_qs;
    QTest::newRow("dermatology") << u"dermatology"_qs << u"dermatology"_qs;
    QTest::newRow("medical") << u"Medical"_qs << u"medical"_qs;
    // Letter case is folded but blanks count, so a leading space is enough to turn a known
    // vertical into the fallback.
    QTest::newRow("spaces not trimmed") << u" dental"_qs << u"other"_qs;
    QTest::newRow("unknown") << u"chiropractic"_qs << u"other"_qs;
    QTest::newRow("empty") << QString() << u"other"_qs;
    QTest::newRow("none") << u"<none>"_qs << u"other"_qs;
}

void TestModelText::normalizedVertical()
{
    QFETCH(QString, vertical);
    QFETCH(QString, expected);
    // Absence needs its own marker in this table because the empty string is a separate case,
    // tested in the row above the marker's.
    const std::optional<QString> v = vertical == u"<none>" ? std::nullopt : std::optional(vertical);
    QCOMPARE(qbk::normalizedVertical(v), expected);
}

void TestModelText::departmentKey_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("vertical");
    QTest::addColumn<QString>("expected"); // "" = none

    // The provider key ends in the normalized vertical: `Medical` gives medical, and the untrimmed
    // ` dental` gives other, by the same rule as normalizedVertical.
    QTest::newRow("provider") << u"provider"_qs << u"dental"_qs << u"dept-provider-dental"_qs;
    QTest::newRow("Dr.") << u"Dr."_qs << u"Medical"_qs << u"dept-provider-medical"_qs;
    QTest::newRow("doctor, odd vertical") << u"Doctor"_qs << u" dental"_qs << u"dept-provider-other"_qs;
    // Case, blanks and punctuation do not take part in the match: `Front Desk` and `front_desk`
    // both come down to frontdesk, and `R.N.` to rn.
    QTest::newRow("Front Desk") << u"Front Desk"_qs << u"dental"_qs << u"dept-frontdesk"_qs;
    QTest::newRow("front_desk") << u"front_desk"_qs << QString() << u"dept-frontdesk"_qs;
    QTest::newRow("R.N.") << u"R.N."_qs << QString() << u"dept-nurse"_qs;
    QTest::newRow("RDH") << u"RDH"_qs << QString() << u"dept-hygienist"_qs;
    QTest::newRow("assistants") << u"Assistants"_qs << QString() << u"dept-assistant"_qs;
    QTest::newRow("medical assistant") << u"Medical-Assistant"_qs << QString() << u"dept-ma"_qs;
    // A name that says which kind of tech it is wins over the office's vertical. A bare `tech` or
    // `technician` is decided by the vertical: veterinary gives the vet key, and another or absent
    // vertical gives the eye key.
    QTest::newRow("vet tech") << u"Vet Tech"_qs << u"dental"_qs << u"dept-tech-vet"_qs;
    QTest::newRow("eye tech") << u"eye tech"_qs << u"veterinary"_qs << u"dept-tech-eye"_qs;
    QTest::newRow("tech in a vet office") << u"tech"_qs << u"Veterinary"_qs << u"dept-tech-vet"_qs;
    QTest::newRow("technician elsewhere") << u"Technician"_qs << u"dental"_qs << u"dept-tech-eye"_qs;
    QTest::newRow("tech without vertical") << u"tech"_qs << QString() << u"dept-tech-eye"_qs;
    QTest::newRow("scribe") << u"scribe"_qs << QString() << u"dept-scribe"_qs;
    QTest::newRow("opticians") << u"Opticians"_qs << QString() << u"dept-optician"_qs;
    QTest::newRow("aesthetician") << u"aesthetician"_qs << QString() << u"dept-esthetician"_qs;
    QTest::newRow("aides") << u"Aides"_qs << QString() << u"dept-aide"_qs;
    QTest::newRow("clinical staff") << u"Clinical Staff"_qs << QString() << u"dept-clinical"_qs;
    // The whole name has to match. A known name with another word after it gets no key instead of
    // a near guess.
    QTest::newRow("extra word") << u"front desk team"_qs << QString() << QString();
    QTest::newRow("other language") << u"Rezeption"_qs << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("accented letters kept") << u"Nursé"_qs << QString() << QString();
    // The combining accent belongs to the e, so this is a different letter and must not be read as
    // `Nurse`. The composed form in the row above behaves the same.
    QTest::newRow("combining mark stays with its letter") << u"Nurse\u0301"_qs << QString() << QString();
    QTest::newRow("mark on a letter inside") << u"d\u0301a"_qs << QString() << QString();
    // Here the accent sits on the dot. It goes away together with the dot, which leaves rn.
    QTest::newRow("mark on a dropped character") << u"R.\u0301N."_qs << QString() << u"dept-nurse"_qs;
    // U+1D400 is a letter stored as a surrogate pair. Testing single UTF-16 units would miss that,
    // drop it and wrongly find `scribe`.
    QTest::newRow("letters beyond the BMP kept") << u"scribe\U0001D400"_qs << QString() << QString();
    QTest::newRow("emoji dropped") << u"Front Desk \U0001F468\u200D\U0001F469"_qs << QString() << u"dept-frontdesk"_qs;
    QTest::newRow("non-ASCII spaces dropped") << u"front\u00A0desk\u3000"_qs << QString() << u"dept-frontdesk"_qs;
}

void TestModelText::departmentKey()
{
    QFETCH(QString, department);
    QFETCH(QString, vertical);
    QFETCH(QString, expected);
    // A null string, which is what QString() in a row gives, stands for no vertical at all.
    const auto key = departmentLocalizationKey(department, vertical.isNull() ? std::nullopt : std::optional(vertical));
    QCOMPARE(key.value_or(QString()), expected);
}

void TestModelText::signalTypeKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("vertical");
    QTest::addColumn<QString>("expected"); // "" = none

    QTest::newRow("ready medical") << u"ready"_qs << u"Medical"_qs << u"signal-ready-medical"_qs;
    QTest::newRow("ready veterinary") << u"ready"_qs << u"veterinary"_qs << u"signal-ready-veterinary"_qs;
    QTest::newRow("ready other") << u"ready"_qs << u"other"_qs << u"signal-ready-other"_qs;
    // A vertical without a wording of its own falls back to the plain key.
    QTest::newRow("ready dental") << u"ready"_qs << u"dental"_qs << u"signal-ready"_qs;
    QTest::newRow("ready unlisted") << u"ready"_qs << u"chiro"_qs << u"signal-ready"_qs;
    // Unlike the provider key, an unknown vertical is not turned into other first: ` medical`
    // gives signal-ready, not signal-ready-other.
    QTest::newRow("ready spaced") << u"ready"_qs << u" medical"_qs << u"signal-ready"_qs;
    QTest::newRow("ready none") << u"ready"_qs << QString() << u"signal-ready"_qs;
    QTest::newRow("seated therapy") << u"patient_seated"_qs << u"therapy"_qs << u"signal-seated-therapy"_qs;
    QTest::newRow("seated eyecare") << u"patient_seated"_qs << u"EYECARE"_qs << u"signal-seated-eyecare"_qs;
    // Variants differ by type: `ready` has one for other, while `patient_seated` uses its plain
    // key there.
    QTest::newRow("seated other") << u"patient_seated"_qs << u"other"_qs << u"signal-patient-seated"_qs;
    QTest::newRow("seated dental") << u"patient_seated"_qs << u"dental"_qs << u"signal-patient-seated"_qs;
    QTest::newRow("step out") << u"step_out"_qs << u"medical"_qs << u"signal-step-out"_qs;
    QTest::newRow("urgent") << u"urgent"_qs << QString() << u"signal-urgent"_qs;
    QTest::newRow("own type") << u"lab_ready"_qs << u"dental"_qs << QString();
    QTest::newRow("key case matters") << u"Ready"_qs << u"dental"_qs << QString();
}

void TestModelText::signalTypeKey()
{
    QFETCH(QString, key);
    QFETCH(QString, vertical);
    QFETCH(QString, expected);
    const auto v = vertical.isNull() ? std::nullopt : std::optional(vertical);
    QCOMPARE(signalTypeLocalizationKey(key, v).value_or(QString()), expected);
    // The office's own label is shown only when the type has no key; for a known type the
    // localized text wins, even though a label was passed.
    const QString shown = signalTypeDisplayName(key, u"Own Label"_qs, v);
    if (expected.isEmpty())
        QCOMPARE(shown, u"Own Label"_qs);
    else
        QCOMPARE(shown, L(expected));
}

void TestModelText::displayTexts()
{
    // Every built key of the model has an English text in the shipped table.
    const Localization &table = Localization::shared();
    // These seven are the results normalizedVertical can give in the table above. A vertical added
    // there needs its texts checked here too.
    for (const QString &v : {u"dental"_qs, u"medical"_qs, u"veterinary"_qs, u"eyecare"_qs, u"dermatology"_qs,
                             u"therapy"_qs, u"other"_qs}) {
        QVERIFY2(table.contains(u"dept-provider-"_qs + v), qPrintable(v));
        QVERIFY2(table.contains(u"dept-provider-"_qs + v + u"-plural"_qs), qPrintable(v));
        // Dereferencing relies on `ready` having a key for whatever vertical is given, as its rows
        // above show.
        QVERIFY(table.contains(*signalTypeLocalizationKey(u"ready"_qs, v)));
        QVERIFY(table.contains(*signalTypeLocalizationKey(u"patient_seated"_qs, v)));
    }
    // Every department key, singular and plural, that the table can produce.
    for (const QString &department :
         {u"provider"_qs, u"hygienist"_qs, u"assistant"_qs, u"frontdesk"_qs, u"nurse"_qs, u"ma"_qs, u"vettech"_qs,
          u"eyetech"_qs, u"scribe"_qs, u"optician"_qs, u"esthetician"_qs, u"aide"_qs, u"clinical"_qs}) {
        // One vertical is enough here, since the provider key's other endings are checked in the
        // loop above.
        const QString key = *departmentLocalizationKey(department, u"dental"_qs);
        QVERIFY2(table.contains(key), qPrintable(key));
        QVERIFY2(table.contains(key + u"-plural"_qs), qPrintable(key));
    }
    for (const QString &key : {u"step_out"_qs, u"urgent"_qs})
        QVERIFY(table.contains(*signalTypeLocalizationKey(key, std::nullopt)));
    for (const QString &status : {u"waiting"_qs, u"acknowledged"_qs, u"done"_qs, u"canceled"_qs, u"expired"_qs})
        QVERIFY2(table.contains(*signalStatusLocalizationKey(status)), qPrintable(status));
    for (const MemberStatus status : allMemberStatuses())
        QVERIFY(table.contains(memberStatusLocalizationKey(status)));

    QCOMPARE(signalStatusLabel(u"waiting"_qs), u"Waiting"_qs);
    // The list label for this status comes from a separate short text.
    QCOMPARE(signalStatusLabel(u"acknowledged"_qs), table.text(u"status-acknowledged-short"_qs));
    QCOMPARE(signalStatusLocalizationKey(u"canceled"_qs), u"ui-status-canceled"_qs);
    QCOMPARE(signalStatusLocalizationKey(u"expired"_qs), u"ui-status-expired"_qs);
    QCOMPARE(signalStatusLocalizationKey(u"done"_qs), u"status-done"_qs);
    QVERIFY(table.contains(u"status-done"_qs));
    // A status without a key is shown as its own text with the words capitalized, so `IN-PROGRESS`
    // becomes `In-Progress`.
    QCOMPARE(signalStatusLabel(u"on hold"_qs), u"On Hold"_qs);
    QCOMPARE(signalStatusLabel(u"IN-PROGRESS"_qs), u"In-Progress"_qs);
    QCOMPARE(memberStatusLocalizationKey(MemberStatus::dnd), u"member-dnd"_qs);
    QCOMPARE(memberStatusLabel(MemberStatus::busy), u"Busy"_qs);
    QVERIFY(table.contains(u"member-available"_qs));
}

void TestModelText::capitalizedWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("capitalized");
    // Plain literals work in QString columns because Qt Test converts them from UTF-8, which the
    // accented row depends on.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("one word") << "billing" << "Billing";
    QTest::newRow("upper case") << "ON HOLD" << "On Hold";
    QTest::newRow("several blanks and a tab") << "front  office\tdesk" << "Front  Office\tDesk";
    QTest::newRow("hyphen") << "in-progress" << "In-Progress";
    QTest::newRow("underscore and dot") << "x_ray.room" << "X_Ray.Room";
    QTest::newRow("slash") << "lab/imaging" << "Lab/Imaging";
    // A digit starts the word, so the n after it stays small: `2nd`, not `2Nd`.
    QTest::newRow("digits belong to the word") << "2nd floor" << "2nd Floor";
    QTest::newRow("apostrophe inside a word") << "don't wait" << "Don't Wait";
    QTest::newRow("accented letters") << "ÉCOLE étage" << "École Étage";
}

void TestModelText::capitalizedWords()
{
    QFETCH(QString, text);
    QFETCH(QString, capitalized);
    QCOMPARE(qbk::capitalizedWords(text), capitalized);
    // An unknown status is shown by the same rule.
    if (!signalStatusLocalizationKey(text))
        QCOMPARE(signalStatusLabel(text), capitalized);
}

// No GUI application is created. The moc include that follows is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestModelText)
#include "tst_model_text.moc"
