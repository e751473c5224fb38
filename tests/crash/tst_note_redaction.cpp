/*
 * Checks that text passed through CrashRedactor comes out with registered notes, secrets and
 * patterns such as e-mail addresses replaced by bracketed placeholders, and that the surrounding
 * words survive. The tests fill two process-wide stores, NoteRegistry and CrashSecrets, then call
 * sanitizeReason or sanitizeStack, which read those stores unless notes and secrets are passed in
 * the call. A reason is folded to one line, while a stack keeps its lines and blanks. The later
 * tests turn to the registry itself: its sources, its limits and when it asks for conservative
 * capture. Because the stores outlive a test, both are reset before every test function and data
 * row.
 */
#include "crash/crash_redactor.h"
#include "crash/crash_secrets.h"
#include "crash/note_registry.h"
#include "support/test_main.h"

#include <QRegularExpression>

using namespace qbk;

namespace {

const QString kSource = NoteRegistry::kActiveQueueNotes;

// Fills the history and the current list of one source. History accumulates, so notes of an
// earlier call stay registered after a second one; a test that needs them gone has to reset the
// registry in between.
void registerNotes(const QStringList &notes)
{
    NoteRegistry::appendHistory(notes, kSource);
    NoteRegistry::replace(notes, kSource);
}

// The runs of four letters of the notes that the redacted text still shows
// outside its placeholders and that the text outside every note lacks.
QStringList leaks(const QString &redacted, const QStringList &notes, const QString &outside)
{
    // Placeholder words would count as leaks themselves: the generated notes contain "number", so
    // a "[number]" left in place would report "numb". Each placeholder becomes a blank, not
    // nothing, so that "ab[note]cd" does not read as the run "abcd".
    static const QRegularExpression placeholder(
        QStringLiteral("\\[(?:note|token|email|number|digits|redacted|user)\\]"));
    const QString shown = QString(redacted).replace(placeholder, QStringLiteral(" ")).toCaseFolded();
    const QString others = outside.toCaseFolded();
    QStringList out;
    for (const QString &note : notes) {
        const QString folded = note.toCaseFolded();
        // Slides a window of four UTF-16 units over the note: "gauze" gives "gauz" and "auze". A
        // note shorter than four units gives no run and so can't be reported here.
        for (qsizetype i = 0; i + 4 <= folded.size(); ++i) {
            const QString run = folded.mid(i, 4);
            // Runs with a blank, digit or hyphen are skipped, so "Smith-42" is checked through
            // "smit" and "mith" alone. Digits of a note that stay in the text don't count as a
            // leak.
            const bool letters = std::all_of(run.begin(), run.end(), [](QChar c) { return c.isLetter(); });
            if (letters && shown.contains(run) && !others.contains(run) && !out.contains(run))
                out.append(run);
        }
    }
    return out;
}

// Takes a string as its piece because a character outside the basic plane needs two QChars, which
// the fill constructor of QString can't repeat.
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
    // Qt Test calls this before each test function and, for data-driven ones, before each row.
    // limits() depends on it: a row that overflows the registry is followed by one that expects no
    // overflow.
    void init()
    {
        NoteRegistry::resetForTesting();
        CrashSecrets::resetForTesting();
    }
    // Runs once after the last test, so that the process-wide stores are left empty too.
    void cleanupTestCase()
    {
        NoteRegistry::resetForTesting();
        CrashSecrets::resetForTesting();
    }

    void reason_data();
    void reason();
    void notesLeaveNoTrace_data();
    void notesLeaveNoTrace();
    void secretsInEveryForm_data();
    void secretsInEveryForm();
    void secretsFromTheRegistry();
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

// Each row gives the registered notes, the raw text and the exact reason expected. Rows with an
// empty note list exercise the pattern rules and the folding alone.
void TestNoteRedaction::reason_data()
{
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Notes of 3 to 11 characters stand as words of their own.
    QTest::newRow("three letters as a word, any case, full stop") << QStringList{"pen"} << "pencil pen Pen. PEN"
                                                                  << "pencil [note] [note]. [note]";
    // "pen" begins "penal" and ends "open"; a letter on either side is enough to keep a short note
    // from matching.
    QTest::newRow("three letters inside a word") << QStringList{"pen"} << "penal open"
                                                 << "penal open";
    // "é" has to count as a letter and the "1" before "café" as part of the word, while "!" ends
    // it.
    QTest::newRow("word bound by letters of any script") << QStringList{"café"} << "cafés café! 1café"
                                                         << "cafés [note]! 1café";
    // Read as a pattern, "a+b" would want a "b" right after the "a" and miss the note's own text,
    // so the plus and the parentheses have to be escaped.
    QTest::newRow("regex characters are literal") << QStringList{"a+b (c)"} << "x a+b (c) y aab (c)"
                                                  << "x [note] y aab (c)";
    // 12 and more: anywhere, with the prefix and suffix passes from 13 on.
    QTest::newRow("12 characters inside words") << QStringList{"abcdefghijkl"} << "xxABCDEFGHIJKLyy"
                                                << "xx[note]yy";
    // The text holds "a" to "o", 15 of the note's 20 characters, as when a message was cut off.
    // The beginning alone is enough to be redacted.
    QTest::newRow("prefix pass: first 15 of 20") << QStringList{"abcdefghijklmnopqrst"} << "zz abcdefghijklmno zz"
                                                 << "zz [note] zz";
    QTest::newRow("suffix pass: last 14 of 20") << QStringList{"abcdefghijklmnopqrst"} << "zz ghijklmnopqrst zz"
                                                << "zz [note] zz";
    // "a" to "k" is 11 characters, one below the shortest prefix that is matched, so the fragment
    // stays.
    QTest::newRow("prefix under 12 stays") << QStringList{"abcdefghijklmnopqrst"} << "zz abcdefghijk zz"
                                           << "zz abcdefghijk zz";
    // The text breaks off after 21 of the note's 25 characters, just before a blank. The fragment
    // has to match although the text has no blank there.
    QTest::newRow("prefix cut at a blank drops it")
        << QStringList{"room four needs gauze now"} << "see room four needs gauze"
        << "see [note]";
    QTest::newRow("whitespace runs match single blanks")
        << QStringList{"call the lab now please"} << "x call  the\tlab\nnow please y"
        << "x [note] y";
    // Order matters: with "gauze" replaced first, the longer note would no longer match and "bring
    // the" would stay in the text.
    QTest::newRow("longest note first") << QStringList{"bring the gauze", "gauze"} << "bring the gauze; gauze"
                                        << "[note]; [note]";
    // The rules.
    QTest::newRow("hex address kept") << QStringList{} << "at 0x00007fff5fbff8a0 in main"
                                      << "at 0x00007fff5fbff8a0 in main";
    QTest::newRow("digits") << QStringList{} << "id 1234567 ok 12345"
                            << "id [digits] ok 12345";
    // No run of digits here is longer than four, so the digits rule would not catch it. The plus,
    // the parentheses and the hyphen go with the number into one placeholder.
    QTest::newRow("number before digits") << QStringList{} << "call +1 (555) 123-4567 now"
                                          << "call [number] now";
    // The redaction runs from after the "?" up to the "#", so host, path and fragment stay
    // readable.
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
    // The replacement writes its own "Bearer", which is why the lower-case word comes out
    // capitalised.
    QTest::newRow("bearer any case") << QStringList{} << "auth bearer abc.def rest"
                                     << "auth Bearer [token] rest";
    QTest::newRow("qbk token") << QStringList{} << "key qbk_abc-123_x end"
                               << "key [token] end";
    QTest::newRow("e-mail") << QStringList{} << "mail jane.doe+x@example.co.uk now"
                            << "mail [email] now";
    // The explicit length of 3 carries the NUL into the string; without it the literal would end
    // at "a". The expected "ab" shows that NULs are dropped, not turned into blanks.
    QTest::newRow("NUL removed") << QStringList{} << QString::fromLatin1("a\0b", 3) << "ab";
    // NULs have to go before notes are matched: "bring the g" is 11 characters, too short for the
    // prefix pass, and would otherwise remain.
    QTest::newRow("note parted by NUL characters")
        << QStringList{"bring the gauze"} << QString("x bring the g") + QString(4, QChar(0)) + "auze y"
        << "x [note] y";
    // Folding.
    QTest::newRow("folded to one line") << QStringList{} << "  a\n  b\t\tc \r\n"
                                        << "a b c";
    // The note matches "dr  smith" despite case and the double blank. The later "smith" isn't the
    // whole note and goes as part of the address instead.
    QTest::newRow("note and rule together") << QStringList{"Dr Smith"} << "dr  smith wrote to smith@clinic.org"
                                            << "[note] wrote to [email]";
}

void TestNoteRedaction::reason()
{
    QFETCH(QStringList, notes);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    registerNotes(notes);
    // Notes aren't passed here, so this call takes them from the registry filled just above. The
    // rows are far shorter than 300, so no expected text depends on cutting.
    QCOMPARE(CrashRedactor::sanitizeReason(text, 300), expected);
}

// Sets of registered notes, some of them in a crash text among words of its
// own (`outside`, one piece before each note and one after the last): no
// run of four letters of any note is left outside a placeholder unless the
// text's own words have it too.
void TestNoteRedaction::notesLeaveNoTrace_data()
{
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("inText"); // the notes as the text holds them
    QTest::addColumn<QStringList>("outside");

    const QStringList names{"Smith", "Garcia", "Nguyen", "Okafor", "Larsen", "Haddad", "Kowalski", "Moreau"};
    QStringList patients;
    // The index makes every note distinct, but all of them share their first 15 characters and
    // much of their end, so the partial match of one note fits many others. For i = 15 the note is
    // "Patient number 0015 Moreau-15 waiting for room 7 review". At under 60 characters each,
    // 1,000 notes reach the registry's limit on count and stay well below that on scalars.
    for (int i = 0; i < 1000; ++i) {
        patients.append(QStringLiteral("Patient number %1 %2-%3 waiting for room %4 review")
                            .arg(i, 4, 10, QLatin1Char('0'))
                            .arg(names.at(i % names.size()))
                            .arg(i)
                            .arg(1 + i % 9));
    }
    // "room" stands in the notes and in the last outside piece, so leaks() excuses that run;
    // without the excuse this row would fail on the text's own words.
    QTest::newRow("1,000 notes sharing words, three in the text")
        << patients << QStringList{patients[0], patients[1], patients[2]}
        << QStringList{"std::runtime_error: lookup failed:", "|", "|", "(room 1)"};
    // Notes 999, 7 and 15 all carry "Moreau", as each leaves 7 when divided by 8. A match that
    // stopped early in the long list would show up here.
    QTest::newRow("1,000 notes sharing words, the last ones in the text")
        << patients << QStringList{patients[999], patients[998], patients[7], patients[15]}
        << QStringList{"failed:", ";", ";", ";", "while sending"};
    QTest::newRow("distinct notes sharing words")
        << QStringList{"bring the gauze to room four", "bring the lab results to room four",
                       "room four needs the gauze now", "gauze"}
        << QStringList{"bring the gauze to room four", "room four needs the gauze now",
                       "bring the lab results to room four"}
        << QStringList{"send:", "and", "then", "failed"};
    // Were a shorter note replaced inside a longer one first, pieces such as "tell" and "hurry"
    // would be left behind and reported.
    QTest::newRow("notes that contain one another")
        << QStringList{"Smith waiting", "Dr Smith waiting in room two", "tell Dr Smith waiting in room two to hurry",
                       "Smith"}
        << QStringList{"tell Dr Smith waiting in room two to hurry", "Dr Smith waiting in room two", "Smith waiting",
                       "Smith"}
        << QStringList{"a:", "b:", "c:", "d:", "end"};
    // Taking the shorter note first would split the longer one and could leave "-42 waiting for
    // review", whose runs "wait" and "revi" count as leaks.
    QTest::newRow("a note equal to another's prefix")
        << QStringList{"Patient number 0042 Smith", "Patient number 0042 Smith-42 waiting for review"}
        << QStringList{"Patient number 0042 Smith-42 waiting for review", "Patient number 0042 Smith"}
        << QStringList{"first", "second", "done"};
    QTest::newRow("a note equal to another's suffix")
        << QStringList{"waiting for review by Okafor", "Patient 77 Larsen waiting for review by Okafor"}
        << QStringList{"Patient 77 Larsen waiting for review by Okafor", "waiting for review by Okafor"}
        << QStringList{"x", "y", "z"};
    // The end of the first note is the beginning of the second. If it were replaced there before
    // the whole second note, "Tuesday" would be left over.
    QTest::newRow("one note's end begins another")
        << QStringList{"Patient 77 Larsen waiting for review by Okafor", "waiting for review by Okafor Tuesday"}
        << QStringList{"Patient 77 Larsen waiting for review by Okafor", "waiting for review by Okafor Tuesday"}
        << QStringList{"x", "y", "z"};
    // The double blank, tab and newline also go through sanitizeStack, which doesn't fold the
    // text, so the matching itself has to accept any white space for a blank.
    QTest::newRow("other case and white space")
        << QStringList{"Patient number 0001 Garcia-1 waiting for room 2 review",
                       "Patient number 0002 Nguyen-2 waiting for room 3 review"}
        << QStringList{"PATIENT NUMBER 0002 NGUYEN-2 WAITING FOR ROOM 3 REVIEW",
                       "patient  number\t0001 garcia-1\nwaiting for room 2 review"}
        << QStringList{"a", "b", "c"};
    // Words of the text's own that notes share stay.
    QTest::newRow("shared words outside the notes")
        << QStringList{"review the chart of Haddad before noon", "review the chart"}
        << QStringList{"review the chart of Haddad before noon"}
        << QStringList{"please review it:", "noon chart, again"};
}

void TestNoteRedaction::notesLeaveNoTrace()
{
    QFETCH(QStringList, notes);
    QFETCH(QStringList, inText);
    QFETCH(QStringList, outside);
    registerNotes(notes);
    // Equal sizes prove that no note was lost, merged or dropped by an overflow before redaction
    // is judged. A note held in both history and current list counts once.
    QCOMPARE(NoteRegistry::snapshot().size(), notes.size());
    QString text;
    // Outside pieces x, y, z with notes A, B give "x A y B z". The inner check covers the last
    // piece, which has no note after it.
    for (qsizetype i = 0; i < outside.size(); ++i) {
        text += outside.at(i);
        if (i < inText.size())
            text += QLatin1Char(' ') + inText.at(i) + QLatin1Char(' ');
    }
    // Joined with a blank so that the end of one piece and the start of the next can't form a run
    // that would excuse a real leak.
    const QString outsideText = outside.join(QLatin1Char(' '));
    for (const QString &out : {CrashRedactor::sanitizeStack(text, 8000), CrashRedactor::sanitizeReason(text, 8000)}) {
        const QStringList left = leaks(out, notes, outsideText);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ") + " in " + out));
        // An empty result would pass the leak check, so a placeholder is required as well.
        QVERIFY2(out.contains("[note]"), qPrintable(out));
        // The text's own words are kept.
        for (const QString &piece : outside)
            QVERIFY2(out.contains(piece.section(QLatin1Char(' '), 0, 0)), qPrintable(out));
    }
}

// The client's own secrets become "[token]" whatever their form.
void TestNoteRedaction::secretsInEveryForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The device token "device-token-1", the pairing code "ABCD-EFGH", a
    // setup code's claim token "c1aim-Tok3n".
    QTest::newRow("after a word") << "request failed: token device-token-1"
                                  << "request failed: token [token]";
    QTest::newRow("after Bearer") << "Authorization: Bearer device-token-1 sent"
                                  << "Authorization: Bearer [token] sent";
    QTest::newRow("other case") << "DEVICE-TOKEN-1 refused"
                                << "[token] refused";
    QTest::newRow("inside a word") << "xdevice-token-1y"
                                   << "x[token]y";
    // The underscore, dot and blank each stand in for the hyphen of the registered token.
    QTest::newRow("other separators") << "key device_token.1 and device token 1"
                                      << "key [token] and [token]";
    QTest::newRow("percent-encoded") << "path /v1/device%2Dtoken%2d1/state"
                                     << "path /v1/[token]/state";
    QTest::newRow("every letter percent-encoded") << "t=%64%65%76%69%63%65-%74%6f%6b%65%6e-%31;"
                                                  << "t=[token];";
    // The doubled backslashes leave the six characters of a JSON escape in the text, not a hyphen.
    QTest::newRow("JSON escapes") << "{\"deviceToken\":\"device\\u002dtoken\\u002d1\"}"
                                  << "{\"deviceToken\":\"[token]\"}";
    // The whole query is replaced, so the token inside it shows as "[redacted]" and not as
    // "[token]".
    QTest::newRow("in a query") << "GET https://h.test/p?token=device-token-1#f"
                                << "GET https://h.test/p?[redacted]#f";
    QTest::newRow("pairing code as typed") << "redeem ABCD-EFGH failed"
                                           << "redeem [token] failed";
    QTest::newRow("pairing code without its hyphen") << "code abcdefgh"
                                                     << "code [token]";
    QTest::newRow("pairing code with a blank") << "code Abcd Efgh."
                                               << "code [token].";
    QTest::newRow("claim token") << "poll /pair/request/C1AIM-TOK3N: 500"
                                 << "poll /pair/request/[token]: 500";
    // The secret and the note touch without a blank, and the two together come out as a single
    // "[token]".
    QTest::newRow("a token beside a note") << "device-token-1bring the gauze to room four"
                                           << "[token]";
    QTest::newRow("parted by NUL characters") << QString("t=device") + QString(5, QChar(0)) + "-token-1"
                                              << "t=[token]";
    // Both differ from a registered secret in the last character only; a secret, unlike a long
    // note, isn't matched by its beginning.
    QTest::newRow("another token stays") << "device-token-2 and ABCD-EFGI"
                                         << "device-token-2 and ABCD-EFGI";
}

void TestNoteRedaction::secretsInEveryForm()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    registerNotes({"bring the gauze to room four"});
    const QStringList secrets{"device-token-1", "ABCD-EFGH", "c1aim-Tok3n"};
    // CrashSecrets is empty here after init(), so the secrets reach the redactor through the last
    // argument alone.
    QCOMPARE(CrashRedactor::sanitizeReason(text, 300, NoteRegistry::snapshot(), secrets), expected);
    // A stack keeps its lines; a token broken across one is still found.
    QCOMPARE(CrashRedactor::sanitizeStack("at device-\ntoken-1\n", 8000, {}, secrets), "at [token]\n");
}

void TestNoteRedaction::secretsFromTheRegistry()
{
    // Blanks around a secret are trimmed and the empty entry is dropped, as the snapshot below
    // shows.
    CrashSecrets::set(CrashSecretKind::deviceToken, {"  device-token-1 ", ""});
    CrashSecrets::set(CrashSecretKind::pairingCode, {"ABCD-EFGH"});
    QCOMPARE(CrashSecrets::snapshot(), (QStringList{"device-token-1", "ABCD-EFGH"}));
    QCOMPARE(CrashSecrets::trySnapshot(), std::optional<QStringList>(CrashSecrets::snapshot()));
    QCOMPARE(CrashRedactor::sanitizeReason("token device-token-1 code abcd-efgh"), "token [token] code [token]");
    // A kind's secrets are replaced as a whole; an empty list forgets them.
    CrashSecrets::set(CrashSecretKind::pairingCode, {});
    QCOMPARE(CrashRedactor::sanitizeReason("token device-token-1 code abcd-efgh"), "token [token] code abcd-efgh");
    CrashSecrets::set(CrashSecretKind::deviceToken, {"device-token-2"});
    // Setting the kind again replaced the first token, so it is no longer known and stays in the
    // text.
    QCOMPARE(CrashRedactor::sanitizeStack("device-token-1 device-token-2"), "device-token-1 [token]");
}

void TestNoteRedaction::stackKeepsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The first address has 12 decimal digits in a row and the second has ten. Either would become
    // "[digits]" if the rules didn't pass over hex addresses.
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

void TestNoteRedaction::cuttingCountsScalars()
{
    // One scalar but two UTF-16 units, so a limit counted in QChars would cut these strings at
    // half the expected length.
    const QString smile = QStringLiteral("\U0001F600");
    const QString reason = CrashRedactor::sanitizeReason(repeated(smile, 301), 300);
    QCOMPARE(reason, repeated(smile, 300));
    QCOMPARE(CrashRedactor::sanitizeReason(repeated("x", 300), 300).size(), 300);

    const QString stack = repeated("a\n", 4000); // 8000 scalars
    QCOMPARE(CrashRedactor::sanitizeStack(stack, 8000), stack);
    // The text is one scalar over the limit and loses exactly its last one; the call before shows
    // that 8000 itself still fits.
    QCOMPARE(CrashRedactor::sanitizeStack(stack + "b", 8000), stack);
    // A cut never splits a scalar.
    QCOMPARE(CrashRedactor::sanitizeStack("a" + repeated(smile, 3), 2), "a" + smile);
}

void TestNoteRedaction::shortNotesAndConservativeCapture()
{
    QVERIFY(!NoteRegistry::needsConservativeCapture());
    registerNotes({"abc"});
    QVERIFY(!NoteRegistry::needsConservativeCapture());
    registerNotes({"ab"});
    QVERIFY(NoteRegistry::needsConservativeCapture());
    // A note of two characters isn't redacted even as a word of its own; the conservative answer
    // above is what signals its presence.
    QCOMPARE(CrashRedactor::sanitizeReason("ab cd", 300), "ab cd");
    // A note of one character that is a cluster of several scalars.
    NoteRegistry::resetForTesting();
    registerNotes({QStringLiteral("e\u0301")});
    QVERIFY(NoteRegistry::needsConservativeCapture());
    // Without this reset the one-character note would stay in the history and keep the answer true
    // for the cases that follow.
    NoteRegistry::resetForTesting();
    // Four scalars but two characters, against four scalars and three characters in the last case.
    // The opposite answers show that characters as a reader sees them are counted, not scalars.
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
    // Breaks the first rule in a local copy, so the redactor's own table stays intact for the last
    // check.
    table[0].pattern = "([unclosed";
    QCOMPARE(CrashRedactor::applyRules("mail a@b.cd", table), CrashRedactor::kRedactedText);
    // The fixed table compiles.
    QCOMPARE(CrashRedactor::applyRules("plain text"), "plain text");
}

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
    // This note was in the current list only, never in the history, so a reset has to retire the
    // current list too.
    QVERIFY(all.contains("bring more gauze"));
    NoteRegistry::replace({}, kSource);
    QVERIFY(NoteRegistry::snapshot().contains("other office")); // still in its history
}

void TestNoteRedaction::limits_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("scalarsEach");
    QTest::addColumn<bool>("overflows");
    // At five scalars each, 1,000 notes are 5,000 scalars, so these first two rows test the count
    // alone. The last two test the sum: 2 × 100,000 is exactly 200,000 and still fits, 3 × 66,667
    // is one over.
    QTest::newRow("1000 notes") << 1000 << 5 << false;
    QTest::newRow("1001 notes") << 1001 << 5 << true;
    QTest::newRow("200,000 scalars") << 2 << 100000 << false;
    QTest::newRow("200,001 scalars") << 3 << 66667 << true;
}

void TestNoteRedaction::limits()
{
    QFETCH(int, notes);
    QFETCH(int, scalarsEach);
    QFETCH(bool, overflows);
    QStringList list;
    for (int i = 0; i < notes; ++i) {
        // The number keeps the notes distinct, since equal notes count once. For i = 12 and five
        // scalars the note is "12-nn"; for i = 1000 the tag "1000-" fills all five, so a smaller
        // scalarsEach would give a negative fill length.
        const QString tag = QString::number(i) + QLatin1Char('-');
        list.append(tag + QString(scalarsEach - tag.size(), u'n'));
    }
    NoteRegistry::appendHistory(list, kSource);
    QCOMPARE(NoteRegistry::overflowed(), overflows);
    // An overflow empties the registry instead of keeping a part of the notes. As nothing is left
    // to redact with, capture must then be conservative; the rows that fit have no note short
    // enough to ask for it.
    QCOMPARE(NoteRegistry::snapshot().isEmpty(), overflows);
    QCOMPARE(NoteRegistry::needsConservativeCapture(), overflows);
}

void TestNoteRedaction::overflowIsSticky()
{
    QStringList list;
    for (int i = 0; i < 1001; ++i)
        list.append(QStringLiteral("note %1").arg(i));
    NoteRegistry::replace(list, kSource);
    QVERIFY(NoteRegistry::overflowed());
    // A single note is far within the limits, yet it isn't taken in: once overflowed, the registry
    // stays empty until it is reset.
    NoteRegistry::replace({"a later note"}, kSource);
    QVERIFY(NoteRegistry::snapshot().isEmpty());
    QVERIFY(NoteRegistry::needsConservativeCapture());
}

void TestNoteRedaction::tryVariantsNeverWait()
{
    registerNotes({"abc"});
    // With no other thread using the registry, the try form has to deliver the list; an empty
    // optional would compare unequal to it.
    QCOMPARE(NoteRegistry::trySnapshot(), std::optional<QStringList>(QStringList{"abc"}));
    QVERIFY(!NoteRegistry::tryNeedsConservativeCapture());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestNoteRedaction)
#include "tst_note_redaction.moc"
