#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace qbk {

// The first `n` Unicode scalars of `text` (the text itself when it has no
// more). Counts code points, so it never cuts a surrogate pair, but it may
// cut inside a character made of several scalars.
QString limitedToScalars(const QString &text, int n);

// The first `n` user-perceived characters (grapheme clusters) of `text`, or
// the whole text when it is shorter.
QString prefixString(const QString &text, int n);

// The end offsets, in UTF-16 code units, of the user-perceived characters
// (grapheme clusters) of `text`, at most `limit` of them (all when `limit`
// is negative).
QList<qsizetype> characterEnds(QStringView text, qsizetype limit = -1);

} // namespace qbk
