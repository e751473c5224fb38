#pragma once

// Redaction of crash texts (an exception's reason, the lines of a call
// stack): the client's secrets become "[token]" and registered notes
// "[note]", then a fixed table of pattern rules replaces e-mail addresses,
// tokens, queries of web addresses, user names in paths and long numbers,
// with hexadecimal addresses protected.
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

// Redacted of the registered notes and the secrets held (crash_secrets.h),
// folded to one line with single blanks, cut to `limit` scalars.
QString sanitizeReason(const QString &text, qsizetype limit = kReasonLimit);
// Redacted, lines kept as they are, cut to `limit` scalars.
QString sanitizeStack(const QString &text, qsizetype limit = kStackLimit);
// The same with the notes (the registry's snapshot, longest first) and
// secrets given, for a caller that must not wait for the registries' locks.
QString sanitizeReason(const QString &text, qsizetype limit, const QStringList &notes, const QStringList &secrets = {});
QString sanitizeStack(const QString &text, qsizetype limit, const QStringList &notes, const QStringList &secrets = {});

// Notes and secrets alike are looked for in the text as it was before any
// of them was replaced: every span that any note's passes or any secret
// matches is found first, then each run of spans that overlap or touch is
// replaced once, by "[token]" when a secret is part of it, else by
// "[note]".
// - One note's passes: notes of one or two characters are left alone, 3 to
//   11 are matched as whole words, 12 and more anywhere, and from 13 on
//   the longest prefix and then the longest suffix (of 12 characters or
//   more) found where the note's earlier matches left the text.
// - A secret is found anywhere, in any case, by its letters and digits in
//   order, each as itself, percent-encoded or JSON-escaped, with up to
//   three separators or none between them.
QString redactNotes(const QString &text, const QStringList &notes);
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
