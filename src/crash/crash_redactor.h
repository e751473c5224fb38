#pragma once

// Redaction of crash texts (an exception's reason, the lines of a call
// stack): registered notes become "[note]", then a fixed table of pattern
// rules replaces e-mail addresses, tokens, queries of web addresses, user
// names in paths and long numbers, with hexadecimal addresses protected.
// ICU regular expressions throughout. Thread safe.
//
// The work is bounded, since it runs while a process dies: a text far
// longer than its limit is redacted in a window of its start that still
// yields the same cut, and every matcher runs against a budget shared by
// the whole redaction; a text that exhausts it is given up as a whole.

#include <QList>
#include <QString>
#include <QStringList>

namespace qbk::CrashRedactor {

inline constexpr qsizetype kReasonLimit = 300;
inline constexpr qsizetype kStackLimit = 8000;

// What a text becomes when redaction cannot vouch for it (a pattern that
// does not compile, a match that fails or runs out of time): nothing of it
// is kept.
inline const QString kRedactedText = QStringLiteral("[redacted]");

// Redacted, folded to one line with single blanks, cut to `limit` scalars.
QString sanitizeReason(const QString &text, qsizetype limit = kReasonLimit);
// Redacted, lines kept as they are, cut to `limit` scalars.
QString sanitizeStack(const QString &text, qsizetype limit = kStackLimit);
// The same with the notes given (the registry's snapshot, longest first), for
// a caller that must not wait for the registry's lock.
QString sanitizeReason(const QString &text, qsizetype limit, const QStringList &notes);
QString sanitizeStack(const QString &text, qsizetype limit, const QStringList &notes);

QString redactNotes(const QString &text, const QStringList &notes);
// One note: notes of one or two characters are left alone, 3 to 11 are
// replaced as whole words, 12 and more anywhere, with prefix and suffix
// passes from 13 on.
QString redactNote(const QString &note, const QString &text);

// The pattern rules, hexadecimal addresses kept.
QString applyRules(const QString &text);

// One rule: a pattern and its replacement template ("$1" for groups).
// `within`, when given, is a pattern of the runs that every match lies in
// and `needs` a character every match holds: the rule is then applied only
// to the runs that hold it (the same result, without trying every start of
// a long run that holds none: the e-mail rule on a long word).
struct Rule {
    QString pattern;
    QString replacement;
    QString within;
    QChar needs;
};
// The fixed table, in the order it applies.
const QList<Rule> &ruleTable();
// applyRules over another table, compiled for this call (for tests of the
// failure rules).
QString applyRules(const QString &text, const QList<Rule> &table);

} // namespace qbk::CrashRedactor
