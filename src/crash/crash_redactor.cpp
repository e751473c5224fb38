#include "crash/crash_redactor.h"

#include "crash/crash_text.h"
#include "crash/note_registry.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace qbk::CrashRedactor {

namespace {

// ---- Bounded matching ----

// The work of one redaction (every note and every rule over one text) is
// bounded: ICU counts a matcher's work in units of 10,000 steps of its
// engine, and every matcher may use only what the matchers before it left.
// A text that needs more (a pathological one: no real exception reason or
// call stack comes near) is given up as a whole, as a failing rule is.
constexpr int32_t kWorkUnits = 60;

struct Budget {
    int32_t units = kWorkUnits;
    bool failed = false; // a pattern did not compile, a match failed or ran out of time
};

// The units one matcher has used, as ICU reports them.
struct MatchTime {
    int32_t units = 0;
};

UBool noteTime(const void *context, int32_t units)
{
    static_cast<MatchTime *>(const_cast<void *>(context))->units = units;
    return true;
}

icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &u)
{
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

std::unique_ptr<icu::RegexPattern> compile(const QString &pattern, uint32_t flags = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return p;
}

// A matcher over `input` that may use what is left of `budget`. `input` must
// outlive it.
class BoundedMatcher {
public:
    BoundedMatcher(const icu::RegexPattern &pattern, const icu::UnicodeString &input, Budget &budget) : m_budget(budget)
    {
        if (budget.failed || budget.units <= 0) {
            budget.failed = true;
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.reset(pattern.matcher(input, status));
        if (m_matcher && U_SUCCESS(status))
            m_matcher->setTimeLimit(budget.units, status);
        if (m_matcher && U_SUCCESS(status))
            m_matcher->setMatchCallback(noteTime, &m_time, status);
        if (U_FAILURE(status) || !m_matcher) {
            m_matcher.reset();
            budget.failed = true;
        }
    }
    ~BoundedMatcher() { m_budget.units -= m_time.units; }
    BoundedMatcher(const BoundedMatcher &) = delete;
    BoundedMatcher &operator=(const BoundedMatcher &) = delete;

    icu::RegexMatcher *get() const { return m_matcher.get(); }
    // Records a failed step (a time-out among them); false then.
    bool check(UErrorCode status)
    {
        if (U_FAILURE(status))
            m_budget.failed = true;
        return U_SUCCESS(status);
    }

private:
    Budget &m_budget;
    MatchTime m_time;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

// Every match replaced by `replacement` (a template); absent when matching
// fails or runs out of time.
std::optional<QString> replaceAll(const icu::RegexPattern &pattern, const QString &text,
                                  const icu::UnicodeString &replacement, Budget &budget)
{
    const icu::UnicodeString input = toIcu(text);
    BoundedMatcher m(pattern, input, budget);
    if (!m.get())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = m.get()->replaceAll(replacement, status);
    if (!m.check(status))
        return std::nullopt;
    return fromIcu(out);
}

// Whether the pattern matches anywhere; absent when matching fails.
std::optional<bool> matchesSomewhere(const icu::RegexPattern &pattern, const QString &text, Budget &budget)
{
    const icu::UnicodeString input = toIcu(text);
    BoundedMatcher m(pattern, input, budget);
    if (!m.get())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m.get()->find(0, status);
    if (!m.check(status))
        return std::nullopt;
    return found;
}

// ---- The rules ----

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
    std::unique_ptr<icu::RegexPattern> within; // see Rule
    QChar needs;
    bool ok = false; // every pattern compiled
};

// A rule that did not compile stays in the list, marked.
std::vector<CompiledRule> compileTable(const QList<Rule> &table)
{
    std::vector<CompiledRule> out;
    out.reserve(size_t(table.size()));
    for (const Rule &r : table) {
        CompiledRule c{compile(r.pattern), toIcu(r.replacement), nullptr, r.needs};
        if (!r.within.isEmpty())
            c.within = compile(r.within);
        c.ok = c.pattern && (r.within.isEmpty() || c.within);
        out.push_back(std::move(c));
    }
    return out;
}

// The rule applied to the runs of its `within` pattern that hold its `needs`
// character, each on its own: since every match lies inside one such run
// and the pattern looks at nothing outside its match, the result is the
// rule applied to the whole text.
std::optional<QString> applyWithin(const CompiledRule &rule, const QString &text, Budget &budget)
{
    if (!text.contains(rule.needs))
        return text;
    const icu::UnicodeString input = toIcu(text);
    BoundedMatcher runs(*rule.within, input, budget);
    if (!runs.get())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    QString out;
    out.reserve(text.size());
    int32_t last = 0;
    while (runs.get()->find(status) && U_SUCCESS(status)) {
        const int32_t start = runs.get()->start(status);
        const int32_t end = runs.get()->end(status);
        const QString run = text.mid(start, end - start);
        if (!run.contains(rule.needs))
            continue;
        std::optional<QString> replaced = replaceAll(*rule.pattern, run, rule.replacement, budget);
        if (!replaced)
            return std::nullopt;
        out += QStringView(text).mid(last, start - last);
        out += *replaced;
        last = end;
    }
    if (!runs.check(status))
        return std::nullopt;
    out += QStringView(text).mid(last);
    return out;
}

const std::vector<CompiledRule> &rules()
{
    static const std::vector<CompiledRule> compiled = compileTable(ruleTable());
    return compiled;
}

const icu::RegexPattern *hexAddressPattern()
{
    static const std::unique_ptr<icu::RegexPattern> p = compile(QStringLiteral("\\b0x[0-9a-fA-F]+\\b"));
    return p.get();
}

void appendPlaceholder(QString &out, qsizetype i)
{
    out += QChar(u'\0');
    out += QString::number(i);
    out += QChar(u'\0');
}

// Every placeholder NUL, digits, NUL of a protected address put back, in one
// pass; a NUL left over from a placeholder a rule broke into goes. (Two
// placeholders never touch: a word boundary ends every address and no rule
// removes text, so this is the same as replacing them one index at a time.)
QString restoreAddresses(const QString &text, const QStringList &addresses)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != QChar(u'\0')) {
            const qsizetype next = text.indexOf(QChar(u'\0'), i);
            const qsizetype end = next < 0 ? text.size() : next;
            out += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && text.at(j) >= u'0' && text.at(j) <= u'9' && j - i <= 18)
            ++j;
        bool ok = false;
        const qsizetype index = j > i + 1 && j < text.size() && text.at(j) == QChar(u'\0')
            ? QStringView(text).mid(i + 1, j - i - 1).toLongLong(&ok)
            : -1;
        if (ok && index >= 0 && index < addresses.size()) {
            out += addresses.at(index);
            i = j + 1;
        } else {
            ++i; // a stray NUL
        }
    }
    return out;
}

std::optional<QString> applyCompiled(const QString &input, const std::vector<CompiledRule> &table, Budget &budget)
{
    QString text = input;
    text.remove(QChar(u'\0'));

    QStringList addresses;
    if (const icu::RegexPattern *hex = hexAddressPattern()) {
        const icu::UnicodeString u = toIcu(text);
        BoundedMatcher m(*hex, u, budget);
        if (!m.get())
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        QString protectedText;
        int32_t last = 0;
        while (m.get()->find(status) && U_SUCCESS(status)) {
            const int32_t start = m.get()->start(status);
            const int32_t end = m.get()->end(status);
            protectedText += QStringView(text).mid(last, start - last);
            appendPlaceholder(protectedText, addresses.size());
            addresses.append(text.mid(start, end - start));
            last = end;
        }
        if (!m.check(status))
            return std::nullopt;
        protectedText += QStringView(text).mid(last);
        text = protectedText;
    }

    for (const CompiledRule &rule : table) {
        // A rule that cannot run could let an address, a token or a number
        // through: the text is given up instead.
        if (!rule.ok)
            return std::nullopt;
        std::optional<QString> replaced
            = rule.within ? applyWithin(rule, text, budget) : replaceAll(*rule.pattern, text, rule.replacement, budget);
        if (!replaced)
            return std::nullopt;
        text = std::move(*replaced);
    }
    return restoreAddresses(text, addresses);
}

// ---- Notes ----

// Each code point of a note word matched as itself.
QString literalPattern(const QString &word)
{
    QString out;
    for (qsizetype i = 0; i < word.size();) {
        const QChar c = word.at(i);
        char32_t cp = c.unicode();
        qsizetype w = 1;
        if (c.isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, word.at(i + 1));
            w = 2;
        }
        if (cp < 0x80 && (QChar(char16_t(cp)).isLetterOrNumber()))
            out += QChar(char16_t(cp));
        else
            out += QStringLiteral("\\x{%1}").arg(uint(cp), 0, 16);
        i += w;
    }
    return out;
}

// A note's pattern: its words matched literally, joined by any white space
// run, case-insensitive, optionally not next to a letter or a number. Absent
// for a note without words; failed in `budget` when it does not compile.
std::unique_ptr<icu::RegexPattern> notePattern(const QStringList &pieces, bool wordBounded, Budget &budget)
{
    QStringList escaped;
    for (const QString &p : pieces)
        escaped.append(literalPattern(p));
    QString pattern = escaped.join(QStringLiteral("\\s+"));
    if (pattern.isEmpty())
        return nullptr;
    if (wordBounded)
        pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") + pattern + QStringLiteral("(?![\\p{L}\\p{N}])");
    std::unique_ptr<icu::RegexPattern> compiled = compile(pattern, UREGEX_CASE_INSENSITIVE);
    // A note that cannot be searched for could stay in the text: the text
    // is given up instead.
    if (!compiled)
        budget.failed = true;
    return compiled;
}

// A code point whose full case folding is more than one code point (ß, the
// ligatures): case-insensitive matching can then span a different number
// of characters in the text than in the note.
bool foldExpands(char32_t c)
{
    if (c < 0x80)
        return false;
    UChar in[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(in, n, UChar32(c));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t m = u_strFoldCase(out, 8, in, n, U_FOLD_CASE_DEFAULT, &status);
    return U_FAILURE(status) || u_countChar32(out, m) != 1;
}

// A text folded code point by code point (simple case folding), for a quick
// test of whether a note's words can be in it at all. Without code points
// whose folding expands, ICU's case-insensitive match of a literal is a
// match of these folded code points, so a word that is not a substring of
// the folded text cannot match.
struct FoldedText {
    explicit FoldedText(const QString &source)
    {
        text.resize(source.size());
        QChar *out = text.data();
        qsizetype n = 0;
        for (qsizetype i = 0; i < source.size();) {
            char32_t c = source.at(i).unicode();
            if (c < 0x80) {
                out[n++] = QChar(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c));
                ++i;
                continue;
            }
            qsizetype w = 1;
            if (source.at(i).isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(source.at(i), source.at(i + 1));
                w = 2;
            }
            if (foldExpands(c))
                expands = true;
            const char32_t f = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
            if (f > 0xffff) {
                // The text has room: only a pair of units folds beyond U+FFFF.
                out[n++] = QChar(QChar::highSurrogate(f));
                out[n++] = QChar(QChar::lowSurrogate(f));
            } else {
                out[n++] = QChar(char16_t(f));
            }
            i += w;
        }
        text.resize(n);
    }
    QString text;
    bool expands = false;
};

// Which runs of three code units a text holds (a bit per hash, so a run
// may be reported that is not there, never the other way round): a word
// with a run the text lacks is not in it, found without a search.
class TrigramFilter {
public:
    explicit TrigramFilter(const QString &text) : m_bits(kBits / 64, 0)
    {
        for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
            const quint32 h = hash(text.constData() + i);
            m_bits[h / 64] |= quint64(1) << (h % 64);
        }
    }
    bool mayContain(QStringView word) const
    {
        for (qsizetype i = 0; i + 3 <= word.size(); ++i) {
            const quint32 h = hash(word.constData() + i);
            if (!(m_bits[h / 64] & (quint64(1) << (h % 64))))
                return false;
        }
        return true;
    }

private:
    static constexpr quint32 kBits = 1 << 16;
    static quint32 hash(const QChar *c)
    {
        return (quint32(c[0].unicode()) * 0x9e3779b1u ^ quint32(c[1].unicode()) * 0x85ebca77u
                ^ quint32(c[2].unicode()) * 0xc2b2ae3du)
            >> 16;
    }
    std::vector<quint64> m_bits;
};

// The text the notes are searched in, with its folded form made when first
// needed and again after every change.
class NoteTarget {
public:
    explicit NoteTarget(QString text) : m_text(std::move(text)) { }
    const QString &text() const { return m_text; }
    void set(QString text)
    {
        if (text != m_text) {
            m_text = std::move(text);
            m_folded.reset();
        }
    }
    // False only when no match of the words is possible (exact); true when
    // one may be.
    bool mayHold(const QStringList &pieces)
    {
        const Folded &f = folded();
        if (f.text.expands)
            return true;
        for (const QString &piece : pieces) {
            const FoldedText p(piece);
            if (p.expands)
                return true;
            if (!f.trigrams.mayContain(p.text) || !f.text.text.contains(p.text))
                return false;
        }
        return true;
    }
    // The same for words folded already (see NoteParts::folded), separated
    // by single blanks.
    bool mayHoldFolded(QStringView words)
    {
        const Folded &f = folded();
        if (f.text.expands)
            return true;
        for (QStringView word : words.tokenize(u' ', Qt::SkipEmptyParts)) {
            if (!f.trigrams.mayContain(word) || !f.text.text.contains(word))
                return false;
        }
        return true;
    }
    // Whether, for a note whose folding does not expand, a longer part of
    // it matching implies that every shorter part matches too (see
    // FoldedText).
    bool partsNest() { return !folded().text.expands; }

private:
    struct Folded {
        explicit Folded(const QString &text) : text(text), trigrams(this->text.text) { }
        FoldedText text;
        TrigramFilter trigrams;
    };
    const Folded &folded()
    {
        if (!m_folded)
            m_folded.emplace(m_text);
        return *m_folded;
    }

    QString m_text;
    std::optional<Folded> m_folded;
};

// A note folded to single blanks, and its parts by characters (grapheme
// clusters): below the combining marks, where a folded note has no line
// breaks, every code unit is a character of its own.
class NoteParts {
public:
    explicit NoteParts(const QString &raw) : m_note(crash_text::folded(raw))
    {
        char16_t highest = 0;
        for (const QChar c : m_note)
            highest = std::max(highest, c.unicode());
        m_ascii = highest < 0x80;
        m_simple = highest < 0x300;
        if (m_ascii)
            return; // ASCII folds to ASCII, unit for unit
        if (m_simple) {
            m_folded.emplace(m_note);
            m_expands = m_folded->expands;
        } else {
            m_bounds = crash_text::graphemeBoundaries(m_note);
            m_expands = FoldedText(m_note).expands;
        }
    }
    const QString &note() const { return m_note; }
    // Whether case-insensitive matches of its parts can span other lengths
    // in a text than in the note (see FoldedText).
    bool expands() const { return m_expands; }
    qsizetype count() const { return m_simple ? m_note.size() : m_bounds.size() - 1; }
    QString first(qsizetype k) const { return slice(0, k); }
    QString last(qsizetype k) const { return slice(count() - k, count()); }
    // The same parts case-folded, when each folds code unit for code unit.
    std::optional<QString> foldedFirst(qsizetype k) const { return foldedSlice(0, k); }
    std::optional<QString> foldedLast(qsizetype k) const { return foldedSlice(count() - k, count()); }

private:
    QString slice(qsizetype from, qsizetype to) const
    {
        if (m_simple)
            return m_note.mid(from, to - from);
        return m_note.mid(m_bounds.at(from), m_bounds.at(to) - m_bounds.at(from));
    }
    std::optional<QString> foldedSlice(qsizetype from, qsizetype to) const
    {
        if (m_ascii)
            return FoldedText(m_note.mid(from, to - from)).text;
        if (!m_folded || m_expands || m_folded->text.size() != m_note.size())
            return std::nullopt;
        return m_folded->text.mid(from, to - from);
    }
    QString m_note;
    bool m_ascii = true;
    bool m_simple = true;
    bool m_expands = false;
    std::optional<FoldedText> m_folded;
    QList<qsizetype> m_bounds;
};

// False only when the part of k characters cannot match anywhere in the
// target (exact); the quick test before any pattern is made.
bool partMayMatch(NoteTarget &target, const NoteParts &parts, qsizetype k, bool prefix)
{
    const std::optional<QString> folded = prefix ? parts.foldedFirst(k) : parts.foldedLast(k);
    if (folded)
        return target.mayHoldFolded(*folded);
    return target.mayHold(crash_text::words(prefix ? parts.first(k) : parts.last(k)));
}

// Replaces the note's words everywhere in the target; false when matching
// failed (the budget says so).
bool replaceIn(NoteTarget &target, const QString &note, bool wordBounded, Budget &budget)
{
    const QStringList pieces = crash_text::words(note);
    if (pieces.isEmpty() || !target.mayHold(pieces))
        return !budget.failed;
    const std::unique_ptr<icu::RegexPattern> pattern = notePattern(pieces, wordBounded, budget);
    if (!pattern)
        return !budget.failed;
    static const icu::UnicodeString kNote = toIcu(QStringLiteral("[note]"));
    std::optional<QString> replaced = replaceAll(*pattern, target.text(), kNote, budget);
    if (!replaced)
        return false;
    target.set(std::move(*replaced));
    return true;
}

// Whether the part of the note matches anywhere in the target; absent on
// failure.
std::optional<bool> partMatches(NoteTarget &target, const QString &part, Budget &budget)
{
    const QStringList pieces = crash_text::words(part);
    if (pieces.isEmpty() || !target.mayHold(pieces))
        return false;
    const std::unique_ptr<icu::RegexPattern> pattern = notePattern(pieces, false, budget);
    if (!pattern)
        return budget.failed ? std::nullopt : std::optional<bool>(false);
    return matchesSomewhere(*pattern, target.text(), budget);
}

// The prefix or suffix pass: of the parts of k = n - 1 down to 12 characters,
// the longest that matches anywhere replaces its matches (a replacement of
// twelve or more characters always changes the text). When the parts nest,
// a part that matches implies that every shorter one does, and the longest
// is found by halving; otherwise each is tried in turn.
bool longestPartPass(NoteTarget &target, const NoteParts &parts, bool nest, bool prefix, Budget &budget)
{
    const qsizetype n = parts.count();
    auto part = [&](qsizetype k) { return prefix ? parts.first(k) : parts.last(k); };
    std::optional<qsizetype> found;
    if (nest && target.partsNest()) {
        if (!partMayMatch(target, parts, 12, prefix))
            return true;
        const std::optional<bool> shortest = partMatches(target, part(12), budget);
        if (!shortest)
            return false;
        if (*shortest) {
            qsizetype lo = 12;
            qsizetype hi = n - 1;
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                const std::optional<bool> m = partMatches(target, part(mid), budget);
                if (!m)
                    return false;
                if (*m)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            found = lo;
        }
    } else {
        for (qsizetype k = n - 1; k >= 12 && !found; --k) {
            const std::optional<bool> m = partMatches(target, part(k), budget);
            if (!m)
                return false;
            if (*m)
                found = k;
        }
    }
    return !found || replaceIn(target, part(*found), false, budget);
}

bool redactNoteIn(NoteTarget &target, const QString &rawNote, Budget &budget)
{
    const NoteParts parts(rawNote);
    const qsizetype n = parts.count();
    if (target.text().isEmpty() || n < 3)
        return true;
    if (n <= 11)
        return replaceIn(target, parts.note(), true, budget);
    const bool nest = !parts.expands();
    // The whole note contains its first twelve characters: where they
    // cannot be, neither the note nor a longer prefix is.
    if (nest && target.partsNest() && !partMayMatch(target, parts, 12, true)) {
        if (n == 12)
            return true;
    } else {
        if (!replaceIn(target, parts.note(), false, budget))
            return false;
        if (n == 12)
            return true;
        if (!longestPartPass(target, parts, nest, true, budget))
            return false;
    }
    return longestPartPass(target, parts, nest, false, budget);
}

std::optional<QString> redactNotesWithin(const QString &text, const QStringList &notes, Budget &budget)
{
    NoteTarget target(text);
    for (const QString &note : notes) {
        if (!redactNoteIn(target, note, budget))
            return std::nullopt;
    }
    return target.text();
}

std::optional<QString> redactWithin(const QString &text, const QStringList &notes, Budget &budget)
{
    const std::optional<QString> noted = redactNotesWithin(text, notes, budget);
    if (!noted)
        return std::nullopt;
    return applyCompiled(*noted, rules(), budget);
}

// ---- The window ----

// A text far longer than its limit is redacted in a window of its start,
// cut back to its last white space so that the cut splits no word, number,
// address or token. A match that spans white space (a note, a number with
// blanks) can still be cut, and so can a word longer than any address; the
// output then differs from the whole text's only from that match on, by no
// more than the match itself. So when the redacted window reaches past the
// limit by that much (the guard: the longest note, and a margin for the
// other rules' matches), its cut is the cut of the whole text's; when long
// runs were folded or redacted shorter, the window grows.
//
// One difference remains: a note's longer-part passes pick the longest
// part found anywhere, and the part of it beyond the window is not looked
// at, so a shorter part inside the window can be redacted where the whole
// text's pass would have left it. More is redacted then, never less.
constexpr qsizetype kGuard = 32;
// A word longer than this (no address or number is) is cut where the window
// ends rather than dropped.
constexpr qsizetype kLongestCutWord = 256;

QString windowOf(const QString &text, qsizetype units)
{
    qsizetype end = units;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    const auto space = [&](qsizetype i) { return crash_text::isWhiteSpace(text.at(i).unicode()); };
    if (!space(end) && !space(end - 1)) {
        qsizetype back = end - 1;
        while (back > 0 && end - back < kLongestCutWord && !space(back))
            --back;
        if (space(back))
            end = back + 1;
    }
    return text.left(end);
}

QString sanitize(const QString &text, qsizetype limit, const QStringList &notes, bool foldText)
{
    qsizetype guard = kGuard;
    for (const QString &note : notes)
        guard = std::max(guard, kGuard + note.size());
    Budget budget;
    for (qsizetype window = limit + limit / 4 + 2 * guard;; window *= 4) {
        const bool whole = window >= text.size();
        const std::optional<QString> redacted = redactWithin(whole ? text : windowOf(text, window), notes, budget);
        if (!redacted)
            return kRedactedText;
        const QString out = foldText ? crash_text::folded(*redacted) : *redacted;
        if (whole || crash_text::scalarCount(out) >= limit + guard)
            return crash_text::firstScalars(out, limit);
    }
}

} // namespace

const QList<Rule> &ruleTable()
{
    static const QList<Rule> table = {
        {QStringLiteral("[\\w.+-]+@[\\w-]+\\.[\\w.-]+"), QStringLiteral("[email]"), QStringLiteral("[\\w.+\\-@]+"),
         QLatin1Char('@')},
        {QStringLiteral("\\bqbk_[A-Za-z0-9_-]+"), QStringLiteral("[token]"), {}, {}},
        {QStringLiteral("(?i)\\bBearer\\s+\\S+"), QStringLiteral("Bearer [token]"), {}, {}},
        {QStringLiteral("(?i)(\\bhttps?://[^\\s?#]+)\\?[^\\s#]*"), QStringLiteral("$1?[redacted]"), {}, {}},
        {QStringLiteral("(?i)([/\\\\])(Users|home)([/\\\\])[^/\\\\\\s]+"), QStringLiteral("$1$2$3[user]"), {}, {}},
        {QStringLiteral("\\+?\\d[\\d ().-]{7,}\\d"), QStringLiteral("[number]"), {}, {}},
        {QStringLiteral("\\d{6,}"), QStringLiteral("[digits]"), {}, {}},
    };
    return table;
}

QString applyRules(const QString &text)
{
    Budget budget;
    return applyCompiled(text, rules(), budget).value_or(kRedactedText);
}

QString applyRules(const QString &text, const QList<Rule> &table)
{
    Budget budget;
    return applyCompiled(text, compileTable(table), budget).value_or(kRedactedText);
}

QString redactNote(const QString &note, const QString &text)
{
    Budget budget;
    NoteTarget target(text);
    return redactNoteIn(target, note, budget) ? target.text() : kRedactedText;
}

QString redactNotes(const QString &text, const QStringList &notes)
{
    Budget budget;
    return redactNotesWithin(text, notes, budget).value_or(kRedactedText);
}

QString sanitizeReason(const QString &text, qsizetype limit, const QStringList &notes)
{
    return sanitize(text, limit, notes, true);
}

QString sanitizeStack(const QString &text, qsizetype limit, const QStringList &notes)
{
    return sanitize(text, limit, notes, false);
}

QString sanitizeReason(const QString &text, qsizetype limit)
{
    return sanitizeReason(text, limit, NoteRegistry::snapshot());
}

QString sanitizeStack(const QString &text, qsizetype limit)
{
    return sanitizeStack(text, limit, NoteRegistry::snapshot());
}

} // namespace qbk::CrashRedactor
