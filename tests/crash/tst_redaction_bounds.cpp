// The bounded redaction against a literal one: the same notes, rules,
// folding and cut, with no window, no quick tests, no halving and no work
// limit. Random texts of the kinds crash texts hold give the same output;
// texts beyond the bounds are cut or given up as stated.

#include "crash/crash_redactor.h"
#include "crash/crash_text.h"
#include "support/test_main.h"

#include <QRandomGenerator>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

using namespace qbk;

namespace {

// ---- The literal redaction ----

icu::UnicodeString toIcu(const QString &s)
{
    // The length goes along in UTF-16 units, so a NUL inside the text is carried over like any
    // other character; applyRules relies on that for its placeholders.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &u)
{
    // ICU does not promise a terminating NUL in getBuffer(), so the length has to be given.
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

// Null when ICU rejects the pattern; replaceAll turns that into a fatal error, so a bad rule
// cannot pass as one that matches nothing.
std::unique_ptr<icu::RegexPattern> compile(const QString &pattern, uint32_t flags = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    return U_SUCCESS(status) ? std::move(p) : nullptr;
}

// A matcher over `input` (which must outlive it); a pattern that does not
// compile ends the test.
std::unique_ptr<icu::RegexMatcher> matcherOf(const QString &pattern, uint32_t flags, const icu::UnicodeString &input)
{
    UErrorCode status = U_ZERO_ERROR;
    auto m = std::make_unique<icu::RegexMatcher>(toIcu(pattern), input, flags, status);
    if (U_FAILURE(status))
        qFatal("pattern %s", qPrintable(pattern));
    return m;
}

QString replaceAll(const QString &pattern, uint32_t flags, const QString &text, const QString &replacement)
{
    const icu::UnicodeString input = toIcu(text);
    const std::unique_ptr<icu::RegexMatcher> m = matcherOf(pattern, flags, input);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = m->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status))
        qFatal("match failed");
    return fromIcu(out);
}

// Turns a word into a pattern that matches just that word: ASCII letters and digits stay,
// everything else becomes a hex escape, so no character acts as a regex operator. "a+b" gives
// a\x{2b}b. Going by code point keeps a surrogate pair together as one escape, U+1F600 as
// \x{1f600}.
QString literal(const QString &word)
{
    QString out;
    for (const char32_t cp : word.toUcs4()) {
        if (cp < 0x80 && QChar(char16_t(cp)).isLetterOrNumber())
            out += QChar(char16_t(cp));
        else
            out += QStringLiteral("\\x{%1}").arg(uint(cp), 0, 16);
    }
    return out;
}

QString notePattern(const QString &note, bool wordBounded)
{
    QStringList escaped;
    for (const QString &p : crash_text::words(note))
        escaped.append(literal(p));
    QString pattern = escaped.join(QStringLiteral("\\s+"));
    if (!pattern.isEmpty() && wordBounded)
        pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") + pattern + QStringLiteral("(?![\\p{L}\\p{N}])");
    return pattern;
}

// [start, end) in a text.
using Stretch = std::pair<qsizetype, qsizetype>;

// Every match of the pattern in the text.
QList<Stretch> matches(const QString &pattern, uint32_t flags, const QString &text)
{
    QList<Stretch> out;
    if (pattern.isEmpty())
        return out;
    const icu::UnicodeString input = toIcu(text);
    const std::unique_ptr<icu::RegexMatcher> m = matcherOf(pattern, flags, input);
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status))
        out.append({m->start(status), m->end(status)});
    if (U_FAILURE(status))
        qFatal("match failed");
    return out;
}

// The characters of a text that redaction replaces, marked.
using Marks = QList<bool>;

// The text with every run of marked characters replaced by "[note]".
QString replacedMarks(const QString &text, const Marks &marks)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!marks[i])
            out += text.at(i);
        else if (i == 0 || !marks[i - 1])
            out += QStringLiteral("[note]");
    }
    return out;
}

// One note's passes, as literal as they are said: the whole note, then of
// its prefixes (and then its suffixes) of n - 1 down to 12 characters the
// first that matches where the note's earlier matches (shown as "[note]")
// left the text. Each note starts from the text as it was and marks what
// it matches there.
void markNote(const QString &rawNote, const QString &text, Marks &marks)
{
    const QString note = crash_text::folded(rawNote);
    const QList<qsizetype> b = crash_text::graphemeBoundaries(note);
    const qsizetype n = b.size() - 1;
    if (text.isEmpty() || n < 3)
        return;
    Marks own(text.size(), false);
    auto mark = [&](const QList<Stretch> &found, const QList<Stretch> &from) {
        for (const auto &[start, end] : found)
            for (qsizetype i = from[start].first; i < from[end - 1].second; ++i)
                own[i] = true;
    };
    // The text as the note's later passes see it, and where each of its
    // characters came from.
    auto view = [&](QList<Stretch> &from) {
        QString out;
        from.clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!own[i]) {
                out += text.at(i);
                from.append({i, i + 1});
                continue;
            }
            qsizetype end = i;
            while (end < text.size() && own[end])
                ++end;
            out += QStringLiteral("[note]");
            for (int k = 0; k < 6; ++k)
                from.append({i, end});
            i = end - 1;
        }
        return out;
    };
    QList<Stretch> from;
    QString seen = view(from);
    mark(matches(notePattern(note, n <= 11), UREGEX_CASE_INSENSITIVE, seen), from);
    if (n > 12) {
        auto slice = [&](qsizetype start, qsizetype end) { return note.mid(b[start], b[end] - b[start]); };
        for (const bool prefix : {true, false}) {
            seen = view(from);
            for (qsizetype k = n - 1; k >= 12; --k) {
                const auto found = matches(notePattern(prefix ? slice(0, k) : slice(n - k, n), false),
                                           UREGEX_CASE_INSENSITIVE, seen);
                if (!found.isEmpty()) {
                    mark(found, from);
                    break;
                }
            }
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        marks[i] = marks[i] || own[i];
}

QString redactNote(const QString &note, const QString &text)
{
    Marks marks(text.size(), false);
    markNote(note, text, marks);
    return replacedMarks(text, marks);
}

// Applies the rule table with hex addresses kept out of its reach: each address is swapped for its
// index between two NULs, the rules run, and the addresses are put back.
QString applyRules(const QString &input)
{
    QString text = input;
    // NUL marks the placeholders below, so those of the input go first; otherwise a NUL, a digit
    // and a NUL in the text would be replaced by an address.
    text.remove(QChar(u'\0'));
    QStringList addresses;
    {
        const std::unique_ptr<icu::RegexPattern> hex = compile(QStringLiteral("\\b0x[0-9a-fA-F]+\\b"));
        UErrorCode status = U_ZERO_ERROR;
        // The matcher's offsets count UTF-16 units of u, which are the same positions in text as
        // long as text is not changed before the loop ends.
        const icu::UnicodeString u = toIcu(text);
        std::unique_ptr<icu::RegexMatcher> m(hex->matcher(u, status));
        QString protectedText;
        int32_t last = 0;
        while (m->find(status)) {
            const int32_t start = m->start(status);
            const int32_t end = m->end(status);
            protectedText
                += text.mid(last, start - last) + QChar(u'\0') + QString::number(addresses.size()) + QChar(u'\0');
            addresses.append(text.mid(start, end - start));
            last = end;
        }
        // The rest after the last address; without any address, last is 0 and this is the whole
        // text.
        text = protectedText + text.mid(last);
    }
    // Table order matters: each rule works on the output of the one before.
    for (const CrashRedactor::Rule &rule : CrashRedactor::ruleTable())
        text = replaceAll(rule.pattern, 0, text, rule.replacement);
    // With a NUL on both sides, index 1 is not found inside index 11. A placeholder that a rule
    // has replaced is not found either, and its address stays out of the result.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        text.replace(QChar(u'\0') + QString::number(i) + QChar(u'\0'), addresses.at(i));
    // Drops NULs left over from placeholders that a rule took apart.
    text.remove(QChar(u'\0'));
    return text;
}

QString literalRedaction(const QString &text, const QStringList &notes)
{
    Marks marks(text.size(), false);
    for (const QString &note : notes)
        markNote(note, text, marks);
    return applyRules(replacedMarks(text, marks));
}

QString literalReason(const QString &text, qsizetype limit, const QStringList &notes)
{
    // The cut comes last. Cutting before the redaction could leave half a note or half an address,
    // which no pattern would recognise. literalStack keeps the same order but does not fold, so a
    // stack keeps its lines.
    return crash_text::firstScalars(crash_text::folded(literalRedaction(text, notes)), limit);
}

QString literalStack(const QString &text, qsizetype limit, const QStringList &notes)
{
    return crash_text::firstScalars(literalRedaction(text, notes), limit);
}

// ---- Random crash texts ----

// Words of the kinds crash texts hold, with letters whose case folding
// expands (ß, ﬁ, İ) or differs by script (the Kelvin sign, the long s).
const QStringList kWords = {"alpha",
                            "Beta",
                            "gauze",
                            "room",
                            "four",
                            "needs",
                            "GAUZE",
                            "Straße",
                            "STRASSE",
                            "strasse",
                            "ﬁle",
                            "file",
                            "İstanbul",
                            "istanbul",
                            "\u212Aelvin",
                            "kelvin",
                            "ſtop",
                            "stop",
                            "café",
                            "cafe\u0301",
                            "\U0001F600",
                            "0x7fff5fbff8a0",
                            "0xdeadbeefcafe",
                            "0x1",
                            "1234567",
                            "12345",
                            "+1 (555) 123-4567",
                            "555.123.4567",
                            "jane.doe+x@example.co.uk",
                            "a@b.cd",
                            "dr.ng@clinic.test",
                            "https://ex.test/a?b=c#f",
                            "HTTP://h/p?q=1",
                            "/home/zoe/x",
                            "C:\\Users\\bob\\y",
                            "/HOME/ann",
                            "Bearer",
                            "abc.def",
                            "bearer",
                            "qbk_tok-1",
                            "[note]",
                            "(",
                            ")",
                            ".",
                            ",",
                            ";",
                            ":",
                            "-",
                            "+",
                            "_ZN3qbk10CrashStoreE",
                            "main+0x1f",
                            "std::runtime_error:"};
// The single blank stands three times in eight entries, which makes it the most frequent
// separator.
const QStringList kSpaces = {" ", " ", " ", "  ", "\t", "\n", "", " \n "};

QString randomText(QRandomGenerator &rng, int words)
{
    QString out;
    for (int i = 0; i < words; ++i) {
        out += kWords.at(rng.bounded(int(kWords.size())));
        out += kSpaces.at(rng.bounded(int(kSpaces.size())));
    }
    return out;
}

QStringList randomNotes(QRandomGenerator &rng, int maxWords)
{
    QStringList notes;
    // From 0 to 5 notes, so some seeds test the rules alone.
    const int count = rng.bounded(6);
    for (int i = 0; i < count; ++i) {
        QStringList words;
        const int n = 1 + rng.bounded(maxWords);
        // The draw covers the first 22 entries of kWords, up to and including the first 0x
        // address; reordering that list changes what notes can contain.
        for (int w = 0; w < n; ++w)
            words.append(kWords.at(rng.bounded(12 + 10))); // the plain words and their variants
        notes.append(words.join(QLatin1Char(' ')));
    }
    // Longest first, as the registry's snapshot gives them.
    std::stable_sort(notes.begin(), notes.end(), [](const QString &a, const QString &b) {
        // The length is counted in graphemes, the same measure redactNote uses for its thresholds.
        return crash_text::graphemeCount(a) > crash_text::graphemeCount(b);
    });
    return notes;
}

// One unbroken run of lower-case letters. The seed is fixed, so each call gives the same sequence
// and a shorter run is the beginning of a longer one.
QString letters(int n)
{
    QString out(n, Qt::Uninitialized);
    QRandomGenerator rng(5);
    for (int i = 0; i < n; ++i)
        out[i] = QChar(u'a' + char16_t(rng.bounded(26)));
    return out;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data", so the two
// names have to change together.
class TestRedactionBounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shortTextsAsTheLiteralRedaction_data();
    void shortTextsAsTheLiteralRedaction();
    void longTextsAsTheLiteralRedaction_data();
    void longTextsAsTheLiteralRedaction();
    void notesAsTheLiteralRedaction();
    void reasonOfAHundredThousandLetters();
    void windowGrowsPastFoldedAndRedactedRuns_data();
    void windowGrowsPastFoldedAndRedactedRuns();
    void manyAddressesKept();
    void workBeyondTheBudgetGivesTheTextUp();
};

// Texts within the first window, any notes: the quick tests and the halving
// of the longer-part passes change nothing.
void TestRedactionBounds::shortTextsAsTheLiteralRedaction_data()
{
    QTest::addColumn<quint32>("seed");
    // The seed fixes notes and text alike and is part of the row's name, so a failing row can be
    // run again by itself.
    for (quint32 seed = 1; seed <= 60; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestRedactionBounds::shortTextsAsTheLiteralRedaction()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const QStringList notes = randomNotes(rng, 8);
    QString text = randomText(rng, 10 + rng.bounded(50));
    // Put some notes into the text, whole and in parts.
    for (const QString &note : notes) {
        // The cut can be 0 or the full size, which puts the whole note into one of the two pieces.
        // It counts UTF-16 units and may fall inside a grapheme.
        const int cut = int(rng.bounded(note.size() + 1));
        text.insert(rng.bounded(text.size() + 1), QLatin1Char(' ') + note.left(cut) + QLatin1Char(' '));
        // The second piece is in upper case, so it matches only when case is ignored, including
        // where upper case changes the length, as from "ß" to "SS".
        text.insert(rng.bounded(text.size() + 1), QLatin1Char(' ') + note.mid(cut).toUpper() + QLatin1Char(' '));
    }
    const QString reason = CrashRedactor::sanitizeReason(text, 1000, notes);
    QCOMPARE(reason, literalReason(text, 1000, notes));
    QCOMPARE(CrashRedactor::sanitizeStack(text, 8000, notes), literalStack(text, 8000, notes));
}

// Texts far beyond the limit, notes shorter than 12 characters (their
// matches are words of their own): the window yields the whole text's cut.
void TestRedactionBounds::longTextsAsTheLiteralRedaction_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("limit");
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QTest::addRow("reason, seed %u", seed) << seed << 300;
        // A negative limit marks a stack row: -2000 runs sanitizeStack with a limit of 2000.
        QTest::addRow("stack cut at 2000, seed %u", seed) << seed << -2000;
    }
}

void TestRedactionBounds::longTextsAsTheLiteralRedaction()
{
    QFETCH(quint32, seed);
    QFETCH(int, limit);
    QRandomGenerator rng(seed);
    QStringList notes;
    // Dropping the longer notes keeps the order, still longest first. "gauze room" has 10
    // characters and stays; "Straße 0x7fff5fbff8a0" has 21 and goes.
    for (const QString &note : randomNotes(rng, 2)) {
        if (crash_text::graphemeCount(note) < 12)
            notes.append(note);
    }
    const QString text = randomText(rng, 400 + rng.bounded(1200));
    if (limit > 0)
        QCOMPARE(CrashRedactor::sanitizeReason(text, limit, notes), literalReason(text, limit, notes));
    else
        QCOMPARE(CrashRedactor::sanitizeStack(text, -limit, notes), literalStack(text, -limit, notes));
}

// One note at a time, in texts that hold its parts in other cases and with
// other white space: as the literal prefix and suffix passes.
void TestRedactionBounds::notesAsTheLiteralRedaction()
{
    // One generator serves all rounds, so the input of a round depends on every draw before it; an
    // added or removed draw changes all later rounds.
    QRandomGenerator rng(77);
    for (int round = 0; round < 150; ++round) {
        QStringList words;
        const int n = 2 + rng.bounded(7);
        for (int w = 0; w < n; ++w)
            words.append(kWords.at(rng.bounded(22)));
        const QString note = words.join(QLatin1Char(' '));
        QString text = randomText(rng, 8);
        const int from = rng.bounded(int(words.size()));
        // At least one word and at most all that remain: with 5 words and from at 2, to is 3, 4 or
        // 5. The run may come from the middle of the note, where it is neither prefix nor suffix.
        const int to = from + 1 + rng.bounded(int(words.size()) - from);
        text += words.mid(from, to - from).join(QStringLiteral(" \t")).toLower();
        text += randomText(rng, 4);
        text += note.left(rng.bounded(note.size() + 1));
        // The unqualified redactNote is the literal one above. A mismatch leaves the slot at once,
        // so later rounds do not run.
        QCOMPARE(CrashRedactor::redactNote(note, text), redactNote(note, text));
    }
}

// The exception that took seconds to record: now the window's work, and
// the output is the whole text's.
void TestRedactionBounds::reasonOfAHundredThousandLetters()
{
    const QString reason = QStringLiteral("std::runtime_error: mail jane.doe@example.org ") + letters(100000);
    // The first 1000 characters are enough for the reference: the address of 20 characters becomes
    // 7, so the 300 characters of output come from the first 313 of the input.
    const QString expected = literalReason(reason.left(1000), 300, {});
    // Makes sure the reference really is cut at the limit, and the next line that the address was
    // redacted, before the two outputs are compared.
    QCOMPARE(expected.size(), 300);
    QVERIFY(expected.startsWith(QStringLiteral("std::runtime_error: mail [email] ")));
    QCOMPARE(CrashRedactor::sanitizeReason(reason, 300, {}), expected);
    const QStringList notes{QStringLiteral("mail jane")};
    QCOMPARE(CrashRedactor::sanitizeReason(reason, 300, notes), literalReason(reason.left(1000), 300, notes));
}

void TestRedactionBounds::windowGrowsPastFoldedAndRedactedRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reason");
    // The tail puts a mail address and a home path behind the run, and its 3000 letters still
    // exceed the limit of 300 when the run before it shrinks to almost nothing.
    const QString tail = QStringLiteral(" then mail dr.ng@clinic.test from /home/zoe/src ") + letters(3000);
    QTest::newRow("white space folded") << QString(5000, u' ') + tail << true;
    QTest::newRow("line breaks folded") << QString(5000, u'\n') + tail << true;
    QTest::newRow("one long number") << QString(5000, u'7') + tail << true;
    QTest::newRow("numbers with blanks") << QStringLiteral("12 34 ").repeated(2000) + tail << true;
    QTest::newRow("addresses") << QStringLiteral("a@b.cd ").repeated(3000) + tail << false;
    QTest::newRow("digits in a stack") << QStringLiteral("1234567\n").repeated(4000) + tail << false;
}

void TestRedactionBounds::windowGrowsPastFoldedAndRedactedRuns()
{
    QFETCH(QString, text);
    QFETCH(bool, reason);
    if (reason)
        QCOMPARE(CrashRedactor::sanitizeReason(text, 300, {}), literalReason(text, 300, {}));
    else
        QCOMPARE(CrashRedactor::sanitizeStack(text, 8000, {}), literalStack(text, 8000, {}));
}

// Every address put back in one pass (the capture file of a megabyte took
// half a minute to harvest with one replacement per address).
void TestRedactionBounds::manyAddressesKept()
{
    QString stack;
    // The step of 977 makes every address different: 0x10000abcd, then 0x10000af9e, and so on. An
    // address put back in the wrong place therefore shows in the comparison.
    for (int i = 0; i < 3000; ++i)
        stack += QStringLiteral("%1 quillbrook 0x%2 frame + 12\n").arg(i).arg(0x10000abcdULL + quint64(i) * 977, 0, 16);
    QCOMPARE(CrashRedactor::sanitizeStack(stack, 8000, {}), literalStack(stack, 8000, {}));
    // Without a limit all 3000 addresses are compared, not only those within the first 8000
    // characters.
    QCOMPARE(CrashRedactor::applyRules(stack), applyRules(stack));
}

// A text whose rules take far more work than any crash text (a web address
// repeated without a query: every start scans to the end): given up whole,
// as a failing rule gives it up. The same addresses on lines of their own
// are kept.
void TestRedactionBounds::workBeyondTheBudgetGivesTheTextUp()
{
    // 112500 characters without a break. The expected value is stated directly, as the literal
    // redaction has no work limit and never gives a text up.
    const QString pathological = QStringLiteral("/http://a").repeated(12500);
    QCOMPARE(CrashRedactor::sanitizeStack(pathological, 8000, {}), CrashRedactor::kRedactedText);
    QCOMPARE(CrashRedactor::applyRules(pathological), CrashRedactor::kRedactedText);
    const QString ordinary = QStringLiteral("/http://a\n").repeated(12500);
    // The text is ASCII, so 8000 UTF-16 units are 8000 scalars: exactly 800 lines of 10
    // characters, unchanged.
    QCOMPARE(CrashRedactor::sanitizeStack(ordinary, 8000, {}), ordinary.left(8000));
}

QTEST_GUILESS_MAIN(TestRedactionBounds)
#include "tst_redaction_bounds.moc"
