/*
 * Cuts text to a length counted in Unicode scalars or in user-perceived characters. Scalars are
 * counted by hand; characters come from ICU's break iterator through characterEnds(), whose
 * offsets prefixString() uses as cut points.
 */
#include "model/text_clamp.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace qbk {

QString limitedToScalars(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    qsizetype i = 0;
    int scalars = 0;
    const qsizetype size = text.size();
    while (i < size) {
        if (scalars == n)
            return text.left(i);
        // An unpaired surrogate counts as one scalar.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++scalars;
    }
    return text;
}

QList<qsizetype> characterEnds(QStringView text, qsizetype limit)
{
    QList<qsizetype> ends;
    if (limit == 0 || text.isEmpty())
        return ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without the break rules, every code point is a character.
        for (qsizetype i = 0; i < text.size() && ends.size() != limit;) {
            i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
            ends.append(i);
        }
        return ends;
    }
    // Wraps the caller's units without copying them, so `text` must stay alive while the iterator
    // runs.
    const icu::UnicodeString utext(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(utext);
    it->first();
    // A negative limit never equals the size, so the loop then runs to the end of the text.
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE && ends.size() != limit; next = it->next())
        ends.append(next);
    return ends;
}

QString prefixString(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    if (text.size() <= n) {
        // Fewer code units than n can never hold more than n characters.
        return text;
    }
    const QList<qsizetype> ends = characterEnds(text, n);
    // For e, U+0301, x and n = 1 the ends are {2}, so both units of the accented letter are kept.
    return ends.size() < n ? text : text.left(ends.last());
}

} // namespace qbk
