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
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < size
            && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++scalars;
    }
    return text;
}

QString prefixString(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    if (text.size() <= n) {
        // Fewer code units than n can never hold more than n characters.
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return text.left(n);
    const icu::UnicodeString utext(false, reinterpret_cast<const UChar *>(text.utf16()),
                                   int32_t(text.size()));
    it->setText(utext);
    int32_t end = it->first();
    for (int count = 0; count < n; ++count) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace qbk
