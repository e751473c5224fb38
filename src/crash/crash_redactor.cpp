#include "crash/crash_redactor.h"

#include "crash/crash_secrets.h"
#include "crash/crash_text.h"
#include "crash/note_registry.h"

#include <QHash>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>
#include <map>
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

// ---- Spans of notes and secrets ----

// A stretch [start, end) of the text as it was before any note or secret
// was looked for, and whether a secret's match is part of it.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    bool secret = false;
};

const QString kNotePlaceholder = QStringLiteral("[note]");
const QString kSecretPlaceholder = QStringLiteral("[token]");

// The spans in order, those that overlap or touch made one.
std::vector<Span> merged(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    std::vector<Span> out;
    for (const Span &s : spans) {
        if (!out.empty() && s.start <= out.back().end) {
            out.back().end = std::max(out.back().end, s.end);
            out.back().secret = out.back().secret || s.secret;
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// The text with every merged span replaced once: by "[token]" when a secret
// is part of it, else by "[note]".
QString replacedSpans(const QString &text, const std::vector<Span> &spans)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (const Span &s : spans) {
        out += QStringView(text).mid(last, s.start - last);
        out += s.secret ? kSecretPlaceholder : kNotePlaceholder;
        last = s.end;
    }
    out += QStringView(text).mid(last);
    return out;
}

// The stretches of `text` that the pattern matches, left to right (the
// matches a replacement of every match replaces); absent when matching
// fails or runs out of time.
std::optional<std::vector<Span>> matchesOf(const icu::RegexPattern &pattern, const QString &text, Budget &budget)
{
    const icu::UnicodeString input = toIcu(text);
    BoundedMatcher m(pattern, input, budget);
    if (!m.get())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<Span> out;
    while (m.get()->find(status) && U_SUCCESS(status)) {
        const int32_t start = m.get()->start(status);
        const int32_t end = m.get()->end(status);
        out.push_back({start, end, false});
    }
    if (!m.check(status))
        return std::nullopt;
    return out;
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
    // About sixteen bits a run of the text, from 2^12 to 2^16.
    explicit TrigramFilter(const QString &text)
    {
        while (m_log2 < 16 && (qsizetype(1) << m_log2) < 16 * text.size())
            ++m_log2;
        m_bits.assign(size_t(1) << (m_log2 - 6), 0);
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
    quint32 hash(const QChar *c) const
    {
        return (quint32(c[0].unicode()) * 0x9e3779b1u ^ quint32(c[1].unicode()) * 0x85ebca77u
                ^ quint32(c[2].unicode()) * 0xc2b2ae3du)
            >> (32 - m_log2);
    }
    int m_log2 = 12;
    std::vector<quint64> m_bits;
};

// The text the notes are searched in, with its folded form made when first
// needed.
class NoteTarget {
public:
    explicit NoteTarget(QString text) : m_text(std::move(text)) { }
    const QString &text() const { return m_text; }
    // False only when no match of the words is possible (exact); true when
    // one may be. Without foldings that expand, a match is the folded words
    // joined by single blanks in the folded text with its white space runs
    // made single blanks.
    bool mayHold(const QStringList &pieces)
    {
        const Folded &f = folded();
        if (f.text.expands)
            return true;
        QString words;
        for (const QString &piece : pieces) {
            const FoldedText p(piece);
            if (p.expands)
                return true;
            if (!words.isEmpty())
                words += QLatin1Char(' ');
            words += p.text;
        }
        return f.mayContain(words);
    }
    // The same for words folded already (see NoteParts::folded), separated
    // by single blanks.
    bool mayHoldFolded(QStringView words)
    {
        const Folded &f = folded();
        return f.text.expands || f.mayContain(words.trimmed());
    }
    // Whether, for a note whose folding does not expand, a longer part of
    // it matching implies that every shorter part matches too (see
    // FoldedText).
    bool partsNest() { return !folded().text.expands; }
    // What the search known as `key` found, when it was made (see matches()).
    const std::vector<Span> *known(const QString &key) const
    {
        const auto it = m_matches.constFind(key);
        return it == m_matches.constEnd() ? nullptr : &*it;
    }
    // Every match of the words (a note, or a part of one), searched for
    // once under `key`: many notes share their parts. Absent when matching
    // failed (the budget says so).
    std::optional<std::vector<Span>> matches(const QString &key, const QStringList &pieces, bool wordBounded,
                                             Budget &budget)
    {
        if (const std::vector<Span> *found = known(key))
            return *found;
        const std::unique_ptr<icu::RegexPattern> pattern = notePattern(pieces, wordBounded, budget);
        if (!pattern)
            return std::nullopt;
        std::optional<std::vector<Span>> found = matchesOf(*pattern, m_text, budget);
        if (found)
            m_matches.insert(key, *found);
        return found;
    }

private:
    struct Folded {
        explicit Folded(const QString &text) : text(text), blanks(singleBlanks(this->text.text)), trigrams(blanks) { }
        bool mayContain(QStringView words) const { return trigrams.mayContain(words) && blanks.contains(words); }
        FoldedText text;
        QString blanks; // the folded text, every white space run one blank
        TrigramFilter trigrams; // of `blanks`
    };
    static QString singleBlanks(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        bool blank = false;
        for (const QChar c : text) {
            const bool space = crash_text::isWhiteSpace(c.unicode());
            if (!space)
                out += c;
            else if (!blank)
                out += QLatin1Char(' ');
            blank = space;
        }
        return out;
    }
    const Folded &folded()
    {
        if (!m_folded)
            m_folded.emplace(m_text);
        return *m_folded;
    }

    QString m_text;
    std::optional<Folded> m_folded;
    QHash<QString, std::vector<Span>> m_matches;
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
            return; // ASCII folds to ASCII, unit for unit (see foldedSlice)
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
    std::optional<QStringView> foldedFirst(qsizetype k) const { return foldedSlice(0, k); }
    std::optional<QStringView> foldedLast(qsizetype k) const { return foldedSlice(count() - k, count()); }

private:
    QString slice(qsizetype from, qsizetype to) const
    {
        if (m_simple)
            return m_note.mid(from, to - from);
        return m_note.mid(m_bounds.at(from), m_bounds.at(to) - m_bounds.at(from));
    }
    // (A view of the ASCII note's slice lasts until the next slice.)
    std::optional<QStringView> foldedSlice(qsizetype from, qsizetype to) const
    {
        if (m_ascii) {
            m_slice.resize(to - from);
            for (qsizetype i = from; i < to; ++i) {
                const char16_t c = m_note.at(i).unicode();
                m_slice[i - from] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            }
            return QStringView(m_slice);
        }
        if (!m_folded || m_expands || m_folded->text.size() != m_note.size())
            return std::nullopt;
        return QStringView(m_folded->text).mid(from, to - from);
    }
    QString m_note;
    bool m_ascii = true;
    bool m_simple = true;
    bool m_expands = false;
    std::optional<FoldedText> m_folded;
    QList<qsizetype> m_bounds;
    mutable QString m_slice;
};

// False only when the part of k characters cannot match anywhere in the
// target (exact); the quick test before any pattern is made.
bool partMayMatch(NoteTarget &target, const NoteParts &parts, qsizetype k, bool prefix)
{
    const std::optional<QStringView> folded = prefix ? parts.foldedFirst(k) : parts.foldedLast(k);
    if (folded)
        return target.mayHoldFolded(*folded);
    return target.mayHold(crash_text::words(prefix ? parts.first(k) : parts.last(k)));
}

// What one note's later passes search: the text with the spans its earlier
// passes matched shown as "[note]" (as a note's passes have always seen
// it), and the way back to positions in the text.
class NoteView {
public:
    NoteView(const QString &text, std::vector<Span> spans)
        : m_spans(merged(std::move(spans))), m_text(replacedSpans(text, m_spans))
    {
        qsizetype shift = 0;
        for (const Span &s : m_spans) {
            m_viewStarts.push_back(s.start - shift);
            shift += s.end - s.start - kNotePlaceholder.size();
        }
    }
    const QString &text() const { return m_text; }
    // A stretch of the view as a stretch of the text; a placeholder it
    // touches stands for the whole span it replaced.
    Span original(const Span &inView) const
    {
        return {toText(inView.start, false), toText(inView.end - 1, true), false};
    }

private:
    // Position `p` of the view in the text (past it, for the last character
    // of a stretch).
    qsizetype toText(qsizetype p, bool last) const
    {
        const auto next = std::upper_bound(m_viewStarts.begin(), m_viewStarts.end(), p);
        if (next == m_viewStarts.begin())
            return last ? p + 1 : p;
        const size_t i = size_t(next - m_viewStarts.begin()) - 1;
        const qsizetype placeholderEnd = m_viewStarts[i] + kNotePlaceholder.size();
        const Span &s = m_spans[i];
        if (p < placeholderEnd)
            return last ? s.end : s.start;
        const qsizetype at = s.end + (p - placeholderEnd);
        return last ? at + 1 : at;
    }

    std::vector<Span> m_spans;
    QString m_text;
    std::vector<qsizetype> m_viewStarts; // where each span's placeholder starts in the view
};

// The text the notes are searched in, and the views of it that their later
// passes search, one for each set of earlier matches: notes that share
// their parts see the same views, and each search in a view is made once.
class NoteTargets {
public:
    explicit NoteTargets(const QString &text) : m_text(text) { }
    NoteTarget &text() { return m_text; }
    struct View {
        View(const QString &text, std::vector<Span> spans) : view(text, std::move(spans)), target(view.text()) { }
        NoteView view;
        NoteTarget target;
    };
    View &viewWith(const std::vector<Span> &spans)
    {
        std::vector<std::pair<qsizetype, qsizetype>> key;
        for (const Span &s : merged(spans))
            key.emplace_back(s.start, s.end);
        std::unique_ptr<View> &view = m_views[key];
        if (!view)
            view = std::make_unique<View>(m_text.text(), spans);
        return *view;
    }

private:
    NoteTarget m_text;
    std::map<std::vector<std::pair<qsizetype, qsizetype>>, std::unique_ptr<View>> m_views;
};

// Every match in the target of the note's first or last k characters (the
// whole note when k is its count); absent when matching failed (the budget
// says so).
std::optional<std::vector<Span>> partSpans(NoteTarget &target, const NoteParts &parts, qsizetype k, bool prefix,
                                           bool wordBounded, Budget &budget)
{
    // Parts that fold unit for unit are known by their folded words: notes
    // that share a part search for it once.
    const std::optional<QStringView> folded = prefix ? parts.foldedFirst(k) : parts.foldedLast(k);
    QString key;
    if (folded) {
        const QStringView words = folded->trimmed();
        if (words.isEmpty() || !target.mayHoldFolded(words))
            return std::vector<Span>{};
        key.reserve(words.size() + 1);
        key += wordBounded ? QLatin1Char('b') : QLatin1Char('a');
        key += words;
        if (const std::vector<Span> *known = target.known(key))
            return *known;
    }
    const QStringList pieces = crash_text::words(prefix ? parts.first(k) : parts.last(k));
    if (pieces.isEmpty() || (!folded && !target.mayHold(pieces)))
        return std::vector<Span>{};
    if (!folded)
        key = (wordBounded ? QLatin1Char('B') : QLatin1Char('A')) + pieces.join(QLatin1Char(' '));
    return target.matches(key, pieces, wordBounded, budget);
}

// The matches of the note's part added to `found`; false on failure.
bool collectPart(NoteTarget &target, const NoteParts &parts, qsizetype k, bool prefix, bool wordBounded, Budget &budget,
                 std::vector<Span> &found)
{
    const std::optional<std::vector<Span>> matches = partSpans(target, parts, k, prefix, wordBounded, budget);
    if (!matches)
        return false;
    found.insert(found.end(), matches->begin(), matches->end());
    return true;
}

// Whether the note's part matches anywhere in the target; absent on failure.
std::optional<bool> partMatches(NoteTarget &target, const NoteParts &parts, qsizetype k, bool prefix, Budget &budget)
{
    const std::optional<std::vector<Span>> matches = partSpans(target, parts, k, prefix, false, budget);
    if (!matches)
        return std::nullopt;
    return !matches->empty();
}

// The prefix or suffix pass: of the parts of k = n - 1 down to 12 characters,
// the longest that matches anywhere gives its matches (a replacement of
// twelve or more characters always changes the text). When the parts nest,
// a part that matches implies that every shorter one does, and the longest
// is found by halving; otherwise each is tried in turn.
bool longestPartPass(NoteTarget &target, const NoteParts &parts, bool nest, bool prefix, Budget &budget,
                     std::vector<Span> &found)
{
    const qsizetype n = parts.count();
    std::optional<qsizetype> longest;
    if (nest && target.partsNest()) {
        const std::optional<bool> shortest = partMatches(target, parts, 12, prefix, budget);
        if (!shortest)
            return false;
        if (*shortest) {
            qsizetype lo = 12;
            qsizetype hi = n - 1;
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                const std::optional<bool> m = partMatches(target, parts, mid, prefix, budget);
                if (!m)
                    return false;
                if (*m)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            longest = lo;
        }
    } else {
        for (qsizetype k = n - 1; k >= 12 && !longest; --k) {
            const std::optional<bool> m = partMatches(target, parts, k, prefix, budget);
            if (!m)
                return false;
            if (*m)
                longest = k;
        }
    }
    return !longest || collectPart(target, parts, *longest, prefix, false, budget, found);
}

// The spans of the text that one note's passes replace, added to `found`:
// the whole note, then the prefix pass on what that leaves, then the
// suffix pass on what both leave, each pass seeing the note's earlier
// matches as "[note]". Every note starts from the text as it was; false
// when matching failed.
bool noteSpans(NoteTargets &targets, const QString &rawNote, Budget &budget, std::vector<Span> &found)
{
    NoteTarget &text = targets.text();
    const NoteParts parts(rawNote);
    const qsizetype n = parts.count();
    if (text.text().isEmpty() || n < 3)
        return true;
    if (n <= 11)
        return collectPart(text, parts, n, true, true, budget, found);
    const bool nest = !parts.expands();
    // The whole note contains its first twelve characters: where they
    // cannot be, neither the note nor a longer prefix is.
    const bool prefixCannotMatch = nest && text.partsNest() && !partMayMatch(text, parts, 12, true);
    std::vector<Span> own;
    if (!prefixCannotMatch && !collectPart(text, parts, n, true, false, budget, own))
        return false;
    if (n > 12) {
        for (const bool prefix : {true, false}) {
            if (prefix && prefixCannotMatch)
                continue;
            if (own.empty()) {
                if (!longestPartPass(text, parts, nest, prefix, budget, own))
                    return false;
                continue;
            }
            NoteTargets::View &view = targets.viewWith(own);
            std::vector<Span> inView;
            if (!longestPartPass(view.target, parts, nest, prefix, budget, inView))
                return false;
            for (const Span &s : inView)
                own.push_back(view.view.original(s));
        }
    }
    found.insert(found.end(), own.begin(), own.end());
    return true;
}

// ---- Secrets ----

// One character of a text as a secret may be written in it: itself, a
// percent-encoded one (its UTF-8 bytes) or a JSON escape (a surrogate pair
// of them beyond U+FFFF), with where it stands.
struct Unit {
    char32_t c = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `at`, or -1.
int hexAt(const QString &text, qsizetype at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexValue(text.at(at + i));
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// A percent-encoded UTF-8 character at `at` (one to four "%XX"), decoded.
std::optional<Unit> percentUnit(const QString &text, qsizetype at)
{
    const int lead = text.at(at) == u'%' ? hexAt(text, at + 1, 2) : -1;
    if (lead < 0)
        return std::nullopt;
    const int more = lead < 0x80 ? 0
        : (lead & 0xe0) == 0xc0  ? 1
        : (lead & 0xf0) == 0xe0  ? 2
        : (lead & 0xf8) == 0xf0  ? 3
                                 : -1;
    if (more < 0)
        return std::nullopt;
    char32_t c = char32_t(more == 0 ? lead : lead & (0x3f >> more));
    qsizetype end = at + 3;
    for (int i = 0; i < more; ++i, end += 3) {
        const int next = end < text.size() && text.at(end) == u'%' ? hexAt(text, end + 1, 2) : -1;
        if (next < 0 || (next & 0xc0) != 0x80)
            return std::nullopt;
        c = (c << 6) | char32_t(next & 0x3f);
    }
    return Unit{c, at, end};
}

// A JSON escape "\uXXXX" at `at` (a surrogate pair of them too), decoded.
std::optional<Unit> jsonUnit(const QString &text, qsizetype at)
{
    auto escape = [&](qsizetype i) {
        return i + 1 < text.size() && text.at(i) == u'\\' && text.at(i + 1) == u'u' ? hexAt(text, i + 2, 4) : -1;
    };
    const int first = escape(at);
    if (first < 0)
        return std::nullopt;
    if (QChar::isHighSurrogate(char32_t(first))) {
        const int second = escape(at + 6);
        if (second >= 0 && QChar::isLowSurrogate(char32_t(second)))
            return Unit{QChar::surrogateToUcs4(char16_t(first), char16_t(second)), at, at + 12};
    }
    return Unit{char32_t(first), at, at + 6};
}

// The text as a sequence of characters, encoded ones decoded.
std::vector<Unit> unitsOf(const QString &text)
{
    std::vector<Unit> out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        std::optional<Unit> u = percentUnit(text, i);
        if (!u)
            u = jsonUnit(text, i);
        if (!u) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                u = Unit{QChar::surrogateToUcs4(c, text.at(i + 1)), i, i + 2};
            else
                u = Unit{c.unicode(), i, i + 1};
        }
        out.push_back(*u);
        i = u->end;
    }
    return out;
}

bool isAlnum(char32_t c) { return u_isalnum(UChar32(c)); }
char32_t foldedChar(char32_t c) { return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)); }

// Most separators (characters that are neither letters nor digits) between
// two letters or digits of a secret as it is written.
constexpr int kSecretGap = 3;

// The letters and digits of a text, case-folded, with the separators
// before each and where each stands.
struct Skeleton {
    explicit Skeleton(const QString &text)
    {
        int gap = 0;
        for (const Unit &u : unitsOf(text)) {
            if (!isAlnum(u.c)) {
                ++gap;
                continue;
            }
            letters.push_back(foldedChar(u.c));
            gaps.push_back(gap);
            units.push_back(u);
            gap = 0;
        }
    }
    std::vector<char32_t> letters;
    std::vector<int> gaps; // separators between this letter and the one before
    std::vector<Unit> units;
};

// The letters and digits of a secret, case-folded.
std::vector<char32_t> secretLetters(const QString &secret)
{
    std::vector<char32_t> out;
    for (const char32_t c : secret.toUcs4()) {
        if (isAlnum(c))
            out.push_back(foldedChar(c));
    }
    return out;
}

// The longest text one secret can be written in: its letters and digits,
// each encoded in up to twelve units, and the separators between them.
qsizetype longestSecretMatch(const QString &secret)
{
    const qsizetype letters = qsizetype(secretLetters(secret).size());
    return letters == 0 ? 0 : 12 * letters + 12 * kSecretGap * (letters - 1);
}

// The stretches of the text where any secret is written, added to `found`:
// its letters and digits in order, in any case, each as itself,
// percent-encoded or JSON-escaped, with up to three separators or none
// between any two of them (the secret as typed, sent, quoted, escaped or
// broken across a line).
void secretSpans(const QString &text, const QStringList &secrets, std::vector<Span> &found)
{
    std::optional<Skeleton> skeleton;
    for (const QString &secret : secrets) {
        const std::vector<char32_t> letters = secretLetters(secret);
        if (letters.empty() || text.isEmpty())
            continue;
        if (!skeleton)
            skeleton.emplace(text);
        const std::vector<char32_t> &in = skeleton->letters;
        const std::boyer_moore_horspool_searcher searcher(letters.begin(), letters.end());
        for (auto from = in.begin();;) {
            const auto at = std::search(from, in.end(), searcher);
            if (at == in.end())
                break;
            const size_t first = size_t(at - in.begin());
            const size_t last = first + letters.size() - 1;
            const bool close
                = std::all_of(skeleton->gaps.begin() + qsizetype(first) + 1,
                              skeleton->gaps.begin() + qsizetype(last) + 1, [](int gap) { return gap <= kSecretGap; });
            if (close)
                found.push_back({skeleton->units[first].start, skeleton->units[last].end, true});
            from = at + 1;
        }
    }
}

// Every span any secret or note matches in the text as it was, found
// first, then each run of spans that overlap or touch replaced once: no
// note's replacement can hide another note from its own passes.
std::optional<QString> redactNotesWithin(const QString &text, const QStringList &notes, const QStringList &secrets,
                                         Budget &budget)
{
    std::vector<Span> spans;
    secretSpans(text, secrets, spans);
    NoteTargets targets(text);
    for (const QString &note : notes) {
        if (!noteSpans(targets, note, budget, spans))
            return std::nullopt;
    }
    if (spans.empty())
        return text;
    return replacedSpans(text, merged(std::move(spans)));
}

std::optional<QString> redactWithin(const QString &text, const QStringList &notes, const QStringList &secrets,
                                    Budget &budget)
{
    // The rules drop NUL characters: dropped first, so that none can part
    // a note or a secret that would stand whole once they are gone.
    const QString withoutNul = text.contains(QChar(u'\0')) ? QString(text).remove(QChar(u'\0')) : text;
    const std::optional<QString> noted = redactNotesWithin(withoutNul, notes, secrets, budget);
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

QString sanitize(const QString &text, qsizetype limit, const QStringList &notes, const QStringList &secrets,
                 bool foldText)
{
    qsizetype guard = kGuard;
    for (const QString &note : notes)
        guard = std::max(guard, kGuard + note.size());
    for (const QString &secret : secrets)
        guard = std::max(guard, kGuard + longestSecretMatch(secret));
    Budget budget;
    for (qsizetype window = limit + limit / 4 + 2 * guard;; window *= 4) {
        const bool whole = window >= text.size();
        const std::optional<QString> redacted
            = redactWithin(whole ? text : windowOf(text, window), notes, secrets, budget);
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

QString redactNote(const QString &note, const QString &text) { return redactNotes(text, {note}); }

QString redactNotes(const QString &text, const QStringList &notes)
{
    Budget budget;
    return redactNotesWithin(text, notes, {}, budget).value_or(kRedactedText);
}

QString sanitizeReason(const QString &text, qsizetype limit, const QStringList &notes, const QStringList &secrets)
{
    return sanitize(text, limit, notes, secrets, true);
}

QString sanitizeStack(const QString &text, qsizetype limit, const QStringList &notes, const QStringList &secrets)
{
    return sanitize(text, limit, notes, secrets, false);
}

QString sanitizeReason(const QString &text, qsizetype limit)
{
    return sanitizeReason(text, limit, NoteRegistry::snapshot(), CrashSecrets::snapshot());
}

QString sanitizeStack(const QString &text, qsizetype limit)
{
    return sanitizeStack(text, limit, NoteRegistry::snapshot(), CrashSecrets::snapshot());
}

} // namespace qbk::CrashRedactor
