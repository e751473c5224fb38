#pragma once

// Unicode text helpers of the crash subsystem: white space by the Unicode
// White_Space property, counts by scalars and by grapheme clusters.

#include <QList>
#include <QString>
#include <QStringList>

namespace qbk::crash_text {

bool isWhiteSpace(char32_t c);
// The text without leading and trailing white space.
QString trimmed(const QString &text);
// The pieces between runs of white space, empty pieces dropped.
QStringList words(const QString &text);
// The words joined with one blank.
QString folded(const QString &text);

qsizetype scalarCount(const QString &text);
// The first `limit` Unicode scalars (the whole text when shorter).
QString firstScalars(const QString &text, qsizetype limit);

qsizetype graphemeCount(const QString &text);
// Offsets (in UTF-16 units) of every grapheme boundary, 0 and size() included.
QList<qsizetype> graphemeBoundaries(const QString &text);

} // namespace qbk::crash_text
