/*
 * Tests how private text is taken out of crash reports. Notes go into a process-wide registry, and
 * the redactor replaces them with a marker, along with addresses, tokens, long numbers and similar
 * text matched by fixed rules. A reason is folded to one line while a stack keeps its lines, and
 * both are cut to a length. The registry also reports when it can't vouch for redaction, because a
 * note is too short to be matched or there are too many notes, and asks for conservative capture
 * instead. As the registry is shared state, it is reset before each test.
 */
#include "crash/crash_redactor.h"
#include "crash/note_registry.h"
#include "support/test_main.h"

using namespace qbk;

namespace {

const QString kSource = NoteRegistry::kActiveQueueNotes;

// Fills both the history and the current list. The history adds up over calls, so a case that must
// not see earlier notes needs a reset first.
void registerNotes(const QStringList &notes)
{
    NoteRegistry::appendHistory(notes, kSource);
    NoteRegistry::replace(notes, kSource);
}

// Takes a string and not a character because an emoji occupies two UTF-16 units and doesn't fit in
// one QChar.
QString repeated(const QString &piece, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

} // namespace

class TestNoteRedaction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { NoteRegistry::resetForTesting(); }
    void cleanupTestCase() { NoteRegistry::resetForTesting(); }

    void reason_data();
    void reason();
    void stackKeepsLines_data();
    void stackKeepsLines();
    void cuttingCountsScalars();
    void shortNotesAndConservativeCapture();
    void failingRuleGivesTheTextUp();
    void registryOperations();
    void limits_data();
    void limits();
    void overflowIsSticky();
    void tryVariantsNeverWait();
};

// Rows with notes test the matching of notes; rows with an empty list test the fixed rules and the
// folding by themselves.
void TestNoteRedaction::reason_data()
{
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Notes of 3 to 11 characters stand as words of their own.
    QTest::newRow("three letters as a word, any case, full stop") << QStringList{"pen"} << "pencil pen Pen. PEN"
                                                                  << "pencil [note] [note]. [note]";
    QTest::newRow("three letters inside a word") << QStringList{"pen"} << "penal open"
                                                 << "penal open";
    // A digit binds like a letter, so "1café" stays, while the exclamation mark ends the word.
    QTest::newRow("word bound by letters of any script") << QStringList{"café"} << "cafés café! 1café"
                                                         << "cafés [note]! 1café";
    // Read as a pattern, this note would match "aab c" but not its own text, so it has to be
    // escaped.
    QTest::newRow("regex characters are literal") << QStringList{"a+b (c)"} << "x a+b (c) y aab (c)"
                                                  << "x [note] y aab (c)";
    // 12 and more: anywhere, with the prefix and suffix passes from 13 on.
    QTest::newRow("12 characters inside words") << QStringList{"abcdefghijkl"} << "xxABCDEFGHIJKLyy"
                                                << "xx[note]yy";
    // The text holds "abcdefghijklmno", the first 15 characters of the note, as a cut-off copy
    // would.
    QTest::newRow("prefix pass: first 15 of 20") << QStringList{"abcdefghijklmnopqrst"} << "zz abcdefghijklmno zz"
                                                 << "zz [note] zz";
    QTest::newRow("suffix pass: last 14 of 20") << QStringList{"abcdefghijklmnopqrst"} << "zz ghijklmnopqrst zz"
                                                << "zz [note] zz";
    // Only 11 characters of the note are present, one short of the 12 a partial match needs.
    QTest::newRow("prefix under 12 stays") << QStringList{"abcdefghijklmnopqrst"} << "zz abcdefghijk zz"
                                           << "zz abcdefghijk zz";
    // The text has the first 21 of the note's 25 characters and ends at "gauze"; the blank that
    // follows in the note must not be required.
    QTest::newRow("prefix cut at a blank drops it")
        << QStringList{"room four needs gauze now"} << "see room four needs gauze"
        << "see [note]";
    QTest::newRow("whitespace runs match single blanks")
        << QStringList{"call the lab now please"} << "x call  the\tlab\nnow please y"
        << "x [note] y";
    // If "gauze" were replaced first, the longer note would no longer match and "bring the" would
    // remain readable.
    QTest::newRow("longest note first") << QStringList{"bring the gauze", "gauze"} << "bring the gauze; gauze"
                                        << "[note]; [note]";
    // The rules.
    QTest::newRow("hex address kept") << QStringList{} << "at 0x00007fff5fbff8a0 in main"
                                      << "at 0x00007fff5fbff8a0 in main";
    // Seven digits in a row are replaced and five are kept, so short numbers stay useful.
    QTest::newRow("digits") << QStringList{} << "id 1234567 ok 12345"
                            << "id [digits] ok 12345";
    QTest::newRow("number before digits") << QStringList{} << "call +1 (555) 123-4567 now"
                                          << "call [number] now";
    QTest::newRow("query redacted, fragment kept")
        << QStringList{} << "GET https://example.com/a/b?token=x&y=2#frag done"
        << "GET https://example.com/a/b?[redacted]#frag done";
    QTest::newRow("query of HTTP in capitals") << QStringList{} << "HTTP://Host/p?q=1"
                                               << "HTTP://Host/p?[redacted]";
    QTest::newRow("user folder, slash") << QStringList{} << "/Users/alice/Library/x"
                                        << "/Users/[user]/Library/x";
    QTest::newRow("user folder, backslash") << QStringList{} << "C:\\home\\bob\\x"
                                            << "C:\\home\\[user]\\x";
    QTest::newRow("user folder, any case") << QStringList{} << "/HOME/carol/x"
                                           << "/HOME/[user]/x";
    // The replacement writes "Bearer" with a capital whatever the input had.
    QTest::newRow("bearer any case") << QStringList{} << "auth bearer abc.def rest"
                                     << "auth Bearer [token] rest";
    QTest::newRow("qbk token") << QStringList{} << "key qbk_abc-123_x end"
                               << "key [token] end";
    QTest::newRow("e-mail") << QStringList{} << "mail jane.doe+x@example.co.uk now"
                            << "mail [email] now";
    // The length is given explicitly because the text would otherwise end at the NUL.
    QTest::newRow("NUL removed") << QStringList{} << QString::fromLatin1("a\0b", 3) << "ab";
    // Folding.
    QTest::newRow("folded to one line") << QStringList{} << "  a\n  b\t\tc \r\n"
                                        << "a b c";
    // The note matches despite its case and the double blank. The "smith" in the address isn't the
    // whole note, so the e-mail rule deals with it.
    QTest::newRow("note and rule together") << QStringList{"Dr Smith"} << "dr  smith wrote to smith@clinic.org"
                                            << "[note] wrote to [email]";
}

void TestNoteRedaction::reason()
{
    QFETCH(QStringList, notes);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    registerNotes(notes);
    QCOMPARE(CrashRedactor::sanitizeReason(text, 300), expected);
}

void TestNoteRedaction::stackKeepsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The addresses contain long runs of digits, such as 1234567890, that must not fall to the
    // digits rule, and the column spacing must survive.
    QTest::newRow("lines and blanks kept")
        << "0  quillbrook  0x000000010000abcd main + 12\n1   libc   0x1234567890abcdef start\n"
        << "0  quillbrook  0x000000010000abcd main + 12\n1   libc   0x1234567890abcdef start\n";
    QTest::newRow("rules inside lines") << "at /home/dana/src/a.cpp:12\n  user jo@x.io\n"
                                        << "at /home/[user]/src/a.cpp:12\n  user [email]\n";
}

void TestNoteRedaction::stackKeepsLines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CrashRedactor::sanitizeStack(text, 8000), expected);
}

// Limits count Unicode scalars, not UTF-16 units. 301 emoji are 602 units and are cut to 300
// emoji; counting units would leave 150.
void TestNoteRedaction::cuttingCountsScalars()
{
    const QString smile = QStringLiteral("\U0001F600");
    const QString reason = CrashRedactor::sanitizeReason(repeated(smile, 301), 300);
    QCOMPARE(reason, repeated(smile, 300));
    QCOMPARE(CrashRedactor::sanitizeReason(repeated("x", 300), 300).size(), 300);

    const QString stack = repeated("a\n", 4000); // 8000 scalars
    QCOMPARE(CrashRedactor::sanitizeStack(stack, 8000), stack);
    // One scalar over the limit: the added "b" is dropped and the 8000 before it stay.
    QCOMPARE(CrashRedactor::sanitizeStack(stack + "b", 8000), stack);
    // A cut never splits a scalar.
    QCOMPARE(CrashRedactor::sanitizeStack("a" + repeated(smile, 3), 2), "a" + smile);
}

// Notes under three characters are not redacted, as "ab cd" shows, so they raise the flag for
// conservative capture instead. Length is counted in characters as a reader sees them, with
// combining marks belonging to their letter.
void TestNoteRedaction::shortNotesAndConservativeCapture()
{
    QVERIFY(!NoteRegistry::needsConservativeCapture());
    registerNotes({"abc"});
    QVERIFY(!NoteRegistry::needsConservativeCapture());
    registerNotes({"ab"});
    QVERIFY(NoteRegistry::needsConservativeCapture());
    QCOMPARE(CrashRedactor::sanitizeReason("ab cd", 300), "ab cd");
    // A note of one character that is a cluster of several scalars.
    NoteRegistry::resetForTesting();
    registerNotes({QStringLiteral("e\u0301")});
    QVERIFY(NoteRegistry::needsConservativeCapture());
    // The history keeps earlier notes, so without a reset the short note before could still decide
    // the next answer.
    NoteRegistry::resetForTesting();
    // Four scalars but two visible characters. Counting scalars would take this for a note long
    // enough to redact.
    registerNotes({QStringLiteral("e\u0301\u0301x")}); // two characters
    QVERIFY(NoteRegistry::needsConservativeCapture());
    NoteRegistry::resetForTesting();
    registerNotes({QStringLiteral("e\u0301xy")}); // three characters
    QVERIFY(!NoteRegistry::needsConservativeCapture());
}

void TestNoteRedaction::failingRuleGivesTheTextUp()
{
    // A rule left out could let an address through: nothing of the text is
    // kept rather than the rest of the rules applied.
    QList<CrashRedactor::Rule> table = CrashRedactor::ruleTable();
    QCOMPARE(CrashRedactor::applyRules("mail a@b.cd", table), "mail [email]");
    // The group and the character class are never closed, so the pattern can't compile. The table
    // is a local copy, which leaves the fixed one intact for the last check.
    table[0].pattern = "([unclosed";
    QCOMPARE(CrashRedactor::applyRules("mail a@b.cd", table), CrashRedactor::kRedactedText);
    // The fixed table compiles.
    QCOMPARE(CrashRedactor::applyRules("plain text"), "plain text");
}

// The steps build on each other without a reset between them, so their order matters: "bring more
// gauze" from the second step is looked for again after the session reset.
void TestNoteRedaction::registryOperations()
{
    // Blank notes change nothing.
    NoteRegistry::appendHistory({"  ", "\n\t"}, kSource);
    QVERIFY(NoteRegistry::snapshot().isEmpty());

    // Notes are trimmed and deduplicated; the snapshot is longest first.
    NoteRegistry::replace({"  gauze ", "gauze", "bring more gauze"}, kSource);
    QCOMPARE(NoteRegistry::snapshot(), (QStringList{"bring more gauze", "gauze"}));

    // The sending note goes without being retired.
    NoteRegistry::replace({"sending this"}, NoteRegistry::kSendingNote);
    QVERIFY(NoteRegistry::snapshot().contains("sending this"));
    // Compare the compose note below: a retired source stays in the snapshot, while the sending
    // note disappears at once.
    NoteRegistry::clearSendingNote();
    QVERIFY(!NoteRegistry::snapshot().contains("sending this"));

    // A retired source keeps its notes (current and history) in the registry.
    NoteRegistry::appendHistory({"typed once"}, NoteRegistry::kComposeNote);
    NoteRegistry::replace({"typed now"}, NoteRegistry::kComposeNote);
    NoteRegistry::retire(NoteRegistry::kComposeNote);
    QVERIFY(NoteRegistry::snapshot().contains("typed once"));
    QVERIFY(NoteRegistry::snapshot().contains("typed now"));

    // A reset retires the old list and starts afresh with the new one.
    NoteRegistry::resetSession({"other office"}, kSource);
    const QStringList all = NoteRegistry::snapshot();
    QVERIFY(all.contains("other office"));
    QVERIFY(all.contains("bring more gauze"));
    // Empties the current list. "other office" was passed only to resetSession(), so that call
    // must have put it in the history too.
    NoteRegistry::replace({}, kSource);
    QVERIFY(NoteRegistry::snapshot().contains("other office")); // still in its history
}

// Each limit is tested at its last allowed value and one past it. The rows for the count use short
// notes, about 5000 scalars in total, so the scalar limit can't interfere.
void TestNoteRedaction::limits_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("scalarsEach");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("1000 notes") << 1000 << 5 << false;
    QTest::newRow("1001 notes") << 1001 << 5 << true;
    QTest::newRow("200,000 scalars") << 2 << 100000 << false;
    // 3 times 66,667 is 200,001, the smallest step over the limit.
    QTest::newRow("200,001 scalars") << 3 << 66667 << true;
}

void TestNoteRedaction::limits()
{
    QFETCH(int, notes);
    QFETCH(int, scalarsEach);
    QFETCH(bool, overflows);
    QStringList list;
    for (int i = 0; i < notes; ++i) {
        // The index makes each note different, since duplicates would be merged and not reach the
        // count. Padding gives the exact length: 7 becomes "7-nnn", and 1000 becomes "1000-",
        // which fills five characters with no padding.
        const QString tag = QString::number(i) + QLatin1Char('-');
        list.append(tag + QString(scalarsEach - tag.size(), u'n'));
    }
    NoteRegistry::appendHistory(list, kSource);
    QCOMPARE(NoteRegistry::overflowed(), overflows);
    // After an overflow the snapshot is empty, not a partial list, and conservative capture takes
    // its place.
    QCOMPARE(NoteRegistry::snapshot().isEmpty(), overflows);
    QCOMPARE(NoteRegistry::needsConservativeCapture(), overflows);
}

// Overflows through replace(), where limits() uses the history. A later list of one note doesn't
// bring the registry back, because notes lost in the overflow could still appear in a report; only
// a reset starts afresh.
void TestNoteRedaction::overflowIsSticky()
{
    QStringList list;
    for (int i = 0; i < 1001; ++i)
        list.append(QStringLiteral("note %1").arg(i));
    NoteRegistry::replace(list, kSource);
    QVERIFY(NoteRegistry::overflowed());
    NoteRegistry::replace({"a later note"}, kSource);
    QVERIFY(NoteRegistry::snapshot().isEmpty());
    QVERIFY(NoteRegistry::needsConservativeCapture());
}

// With nothing else using the registry, the try variants give the same answers as the plain calls.
// The note has three characters, so the flag stays down.
void TestNoteRedaction::tryVariantsNeverWait()
{
    registerNotes({"abc"});
    QCOMPARE(NoteRegistry::trySnapshot(), std::optional<QStringList>(QStringList{"abc"}));
    QVERIFY(!NoteRegistry::tryNeedsConservativeCapture());
}

QTEST_GUILESS_MAIN(TestNoteRedaction)
#include "tst_note_redaction.moc"
