#include "crash/crash_text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace qbk::crash_text {

namespace {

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

} // namespace

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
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

QString folded(const QString &text) { return words(text).join(QLatin1Char(' ')); }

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
    return i >= text.size() ? text : text.left(i);
}

QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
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
    const icu::UnicodeString u(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.append(b);
    return out;
}

qsizetype graphemeCount(const QString &text) { return graphemeBoundaries(text).size() - 1; }

} // namespace qbk::crash_text
