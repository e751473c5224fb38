#include "crash/crash_redactor.h"

#include "crash/crash_text.h"
#include "crash/note_registry.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <vector>

namespace qbk::CrashRedactor {

namespace {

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

// Every match replaced by `replacement` (a template); absent when matching
// fails.
std::optional<QString> replaceAll(const icu::RegexPattern &pattern, const QString &text,
                                  const icu::UnicodeString &replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
    if (U_FAILURE(status) || !m)
        return std::nullopt;
    const icu::UnicodeString out = m->replaceAll(replacement, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(out);
}

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// A rule that did not compile stays in the list without a pattern.
std::vector<CompiledRule> compileTable(const QList<Rule> &table)
{
    std::vector<CompiledRule> out;
    out.reserve(size_t(table.size()));
    for (const Rule &r : table)
        out.push_back({compile(r.pattern), toIcu(r.replacement)});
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

QString placeholder(qsizetype i) { return QChar(u'\0') + QString::number(i) + QChar(u'\0'); }

QString applyCompiled(const QString &input, const std::vector<CompiledRule> &table)
{
    QString text = input;
    text.remove(QChar(u'\0'));

    QStringList addresses;
    if (const icu::RegexPattern *hex = hexAddressPattern()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString u = toIcu(text);
        std::unique_ptr<icu::RegexMatcher> m(hex->matcher(u, status));
        if (U_SUCCESS(status) && m) {
            QString protectedText;
            int32_t last = 0;
            while (m->find(status) && U_SUCCESS(status)) {
                const int32_t start = m->start(status);
                const int32_t end = m->end(status);
                protectedText += text.mid(last, start - last);
                protectedText += placeholder(addresses.size());
                addresses.append(text.mid(start, end - start));
                last = end;
            }
            if (U_SUCCESS(status)) {
                protectedText += text.mid(last);
                text = protectedText;
            } else {
                addresses.clear(); // nothing protected; the rules still apply
            }
        }
    }

    for (const CompiledRule &rule : table) {
        // A rule that cannot run could let an address, a token or a number
        // through: the text is given up instead.
        if (!rule.pattern)
            return kRedactedText;
        std::optional<QString> replaced = replaceAll(*rule.pattern, text, rule.replacement);
        if (!replaced)
            return kRedactedText;
        text = std::move(*replaced);
    }

    for (qsizetype i = 0; i < addresses.size(); ++i)
        text.replace(placeholder(i), addresses.at(i));
    // A placeholder a rule broke into leaves no NUL behind.
    text.remove(QChar(u'\0'));
    return text;
}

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

QString sliceByGraphemes(const QString &text, const QList<qsizetype> &bounds, qsizetype from, qsizetype to)
{
    return text.mid(bounds.at(from), bounds.at(to) - bounds.at(from));
}

} // namespace

const QList<Rule> &ruleTable()
{
    static const QList<Rule> table = {
        {QStringLiteral("[\\w.+-]+@[\\w-]+\\.[\\w.-]+"), QStringLiteral("[email]")},
        {QStringLiteral("\\bqbk_[A-Za-z0-9_-]+"), QStringLiteral("[token]")},
        {QStringLiteral("(?i)\\bBearer\\s+\\S+"), QStringLiteral("Bearer [token]")},
        {QStringLiteral("(?i)(\\bhttps?://[^\\s?#]+)\\?[^\\s#]*"), QStringLiteral("$1?[redacted]")},
        {QStringLiteral("(?i)([/\\\\])(Users|home)([/\\\\])[^/\\\\\\s]+"), QStringLiteral("$1$2$3[user]")},
        {QStringLiteral("\\+?\\d[\\d ().-]{7,}\\d"), QStringLiteral("[number]")},
        {QStringLiteral("\\d{6,}"), QStringLiteral("[digits]")},
    };
    return table;
}

QString applyRules(const QString &text) { return applyCompiled(text, rules()); }

QString applyRules(const QString &text, const QList<Rule> &table) { return applyCompiled(text, compileTable(table)); }

QString replaceNote(const QString &text, const QString &note, bool wordBounded)
{
    const QStringList pieces = crash_text::words(note);
    QStringList escaped;
    for (const QString &p : pieces)
        escaped.append(literalPattern(p));
    QString pattern = escaped.join(QStringLiteral("\\s+"));
    if (pattern.isEmpty())
        return text;
    if (wordBounded)
        pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") + pattern + QStringLiteral("(?![\\p{L}\\p{N}])");
    const std::unique_ptr<icu::RegexPattern> compiled = compile(pattern, UREGEX_CASE_INSENSITIVE);
    // A note that cannot be searched for could stay in the text: give the
    // text up instead.
    if (!compiled)
        return kRedactedText;
    static const icu::UnicodeString kNote = toIcu(QStringLiteral("[note]"));
    std::optional<QString> replaced = replaceAll(*compiled, text, kNote);
    return replaced ? *replaced : kRedactedText;
}

QString redactNote(const QString &rawNote, const QString &text)
{
    const QString note = crash_text::folded(rawNote);
    const QList<qsizetype> bounds = crash_text::graphemeBoundaries(note);
    const qsizetype n = bounds.size() - 1;
    if (text.isEmpty() || n < 3)
        return text;
    if (n <= 11)
        return replaceNote(text, note, true);

    QString out = replaceNote(text, note, false);
    if (n == 12)
        return out;
    for (qsizetype k = n - 1; k >= 12; --k) {
        const QString replaced = replaceNote(out, sliceByGraphemes(note, bounds, 0, k), false);
        if (replaced != out) {
            out = replaced;
            break;
        }
    }
    for (qsizetype k = n - 1; k >= 12; --k) {
        const QString replaced = replaceNote(out, sliceByGraphemes(note, bounds, n - k, n), false);
        if (replaced != out) {
            out = replaced;
            break;
        }
    }
    return out;
}

QString redactNotes(const QString &text, const QStringList &notes)
{
    QString out = text;
    for (const QString &note : notes)
        out = redactNote(note, out);
    return out;
}

QString redactRegisteredNotes(const QString &text) { return redactNotes(text, NoteRegistry::snapshot()); }

QString sanitizeReason(const QString &text, qsizetype limit, const QStringList &notes)
{
    const QString redacted = applyRules(redactNotes(text, notes));
    return crash_text::firstScalars(crash_text::folded(redacted), limit);
}

QString sanitizeStack(const QString &text, qsizetype limit, const QStringList &notes)
{
    return crash_text::firstScalars(applyRules(redactNotes(text, notes)), limit);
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
