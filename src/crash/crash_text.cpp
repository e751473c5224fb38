/*
 * Measures and cuts UTF-16 text for callers such as NoteRegistry, whose normal forms come from
 * trimmed() and whose longest-first order comes from graphemeCount(). The scalar walks step
 * through codePointAt(), which keeps surrogate pairs whole. Simple text takes shortcuts that must
 * give the same answers as the general path. The one state kept between calls is a break iterator
 * per thread.
 */
#include "crash/crash_text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace qbk::crash_text {

namespace {

// The caller keeps `i` below the size and advances by `width`. A surrogate without its partner
// comes back as its own value with width 1, so damaged text still moves the loops forward.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype *width)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *width = 1;
    return c.unicode();
}

// Below U+0300 (before the combining marks) every code unit is a character
// of its own, except a carriage return followed by a line feed: no break
// rules needed.
bool belowCombiningMarks(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

} // namespace

bool isWhiteSpace(char32_t c)
{
    if (c < 0x100) // tab to carriage return, blank, next line, no-break space
        return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0;
    return u_isUWhiteSpace(UChar32(c));
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For "\t a " this stops at begin 2 and the loop from the back at end 3, leaving "a". For
    // all-blank text begin reaches end, the second loop does not run and the result is empty.
    while (begin < end) {
        qsizetype w = 1;
        if (!isWhiteSpace(codePointAt(text, begin, &w)))
            break;
        begin += w;
    }
    while (end > begin) {
        // White space is never a surrogate pair, so one unit at a time.
        const QChar c = text.at(end - 1);
        if (c.isSurrogate() || !isWhiteSpace(c.unicode()))
            break;
        --end;
    }
    return text.mid(begin, end - begin);
}

QStringList words(const QString &text)
{
    QStringList out;
    // The offset where the open word began, or -1 between words, so a run of white space closes a
    // word just once.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype w = 1;
        const bool space = isWhiteSpace(codePointAt(text, i, &w));
        if (space && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
        i += w;
    }
    if (start >= 0)
        out.append(text.mid(start));
    return out;
}

QString folded(const QString &text)
{
    // Most texts are folded already: one blank between words, none around.
    bool blank = true;
    // Starting with `blank` true makes a leading blank fail like a doubled one. In "a  b" the
    // second blank finds `blank` set and ends the scan; a tab fails wherever it stands.
    bool isFolded = true;
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size() && isFolded; ++i) {
        const char16_t c = units[i];
        if (c > 0x20 && c < 0x7f) {
            blank = false;
            continue;
        }
        const bool space = !QChar::isSurrogate(c) && isWhiteSpace(c);
        isFolded = !space || (c == u' ' && !blank);
        blank = space;
    }
    // `blank` still set here means a trailing blank or empty text, which words() handles.
    if (isFolded && !blank)
        return text;
    return words(text).join(QLatin1Char(' '));
}

qsizetype scalarCount(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype w = 1;
        codePointAt(text, i, &w);
        i += w;
        ++n;
    }
    return n;
}

QString firstScalars(const QString &text, qsizetype limit)
{
    qsizetype n = 0;
    qsizetype i = 0;
    while (i < text.size() && n < limit) {
        qsizetype w = 1;
        codePointAt(text, i, &w);
        i += w;
        ++n;
    }
    // The cut falls after a whole scalar, so a pair is never split; a limit of zero or less gives
    // an empty text.
    return i >= text.size() ? text : text.left(i);
}

QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    if (belowCombiningMarks(text)) {
        out.resize(text.size() + 1);
        qsizetype n = 1;
        // "a\r\nb" gives 0, 1, 3, 4: offset 2 lies inside the line break. Testing for the end
        // first keeps at(i) in range.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (i == text.size() || text.at(i - 1) != u'\r' || text.at(i) != u'\n')
                out[n++] = i;
        }
        out.resize(n);
        return out;
    }
    // Made once per thread; a crash handler may use it on any thread.
    thread_local std::unique_ptr<icu::BreakIterator> characters;
    UErrorCode status = U_ZERO_ERROR;
    if (!characters)
        characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::BreakIterator *it = characters.get();
    if (U_FAILURE(status) || !it) {
        // Without break rules every scalar counts as one character.
        for (qsizetype i = 0; i < text.size();) {
            qsizetype w = 1;
            codePointAt(text, i, &w);
            i += w;
            out.append(i);
        }
        return out;
    }
    // A read-only alias of the text's units, not a copy, so `text` must stay unchanged while the
    // iterator runs.
    const icu::UnicodeString u(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    it->first();
    // next() starts past offset 0, which the list already holds.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.append(b);
    return out;
}

qsizetype graphemeCount(const QString &text)
{
    // Must agree with graphemeBoundaries(): "a\r\nb" has 4 units less 1 pair, so 3 characters
    // between its 4 boundaries.
    if (belowCombiningMarks(text)) {
        qsizetype pairs = 0;
        for (qsizetype i = 1; i < text.size(); ++i)
            pairs += text.at(i - 1) == u'\r' && text.at(i) == u'\n';
        return text.size() - pairs;
    }
    return graphemeBoundaries(text).size() - 1;
}

} // namespace qbk::crash_text
