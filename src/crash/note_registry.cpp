#include "crash/note_registry.h"

#include "crash/crash_text.h"

#include <QHash>
#include <QSet>

#include <mutex>
#include <set>
#include <utility>

namespace qbk::NoteRegistry {

namespace {

const QString kHistorySuffix = QStringLiteral(".session-history");
const QString kRetired = QStringLiteral(".retired-session");

// One distinct note of the registry, measured once when it came in.
struct Note {
    qsizetype characters = 0; // grapheme clusters
    qsizetype scalars = 0;
    int keys = 0; // the keys that hold it
};

// The notes of one key. A source's current list also keeps the texts it
// was given as shown, each under its normal form, so that one of them can
// leave while another with the same normal form stays.
struct KeyNotes {
    QHash<QString, int> notes; // normal form -> given texts of that form (1 for keys without)
    QSet<QString> given;
};

// Longest first; ties by text, so that the set can find each entry.
struct LongestFirst {
    bool operator()(const std::pair<qsizetype, QString> &a, const std::pair<qsizetype, QString> &b) const
    {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
};

// Every operation costs work in the notes it is given (and a log-time step
// in the kept order for a note that comes or goes), never in the number of
// notes held: the limits and the conservative-capture test read sums kept
// as notes come and go.
struct State {
    std::mutex lock;
    QHash<QString, KeyNotes> keys;
    QHash<QString, Note> notes; // the distinct notes over all keys
    std::set<std::pair<qsizetype, QString>, LongestFirst> order;
    qsizetype scalars = 0; // summed over `notes`
    int shortNotes = 0; // notes of one or two characters
    bool overflowed = false;
};

State &state()
{
    // Never destroyed: a crash handler may read it while the process exits.
    static State *s = new State;
    return *s;
}

// A key holds `note` once more (inside the lock).
void hold(State &s, const QString &note)
{
    auto it = s.notes.find(note);
    if (it != s.notes.end()) {
        ++it->keys;
        return;
    }
    Note n{crash_text::graphemeCount(note), crash_text::scalarCount(note), 1};
    s.notes.insert(note, n);
    s.order.emplace(n.characters, note);
    s.scalars += n.scalars;
    if (n.characters <= 2)
        ++s.shortNotes;
}

// A key holds `note` no more (inside the lock).
void release(State &s, const QString &note)
{
    auto it = s.notes.find(note);
    if (it == s.notes.end() || --it->keys > 0)
        return;
    s.order.erase({it->characters, note});
    s.scalars -= it->scalars;
    if (it->characters <= 2)
        --s.shortNotes;
    s.notes.erase(it);
}

// Adds `note` to a key that holds each note once.
void insertInto(State &s, KeyNotes &key, const QString &note)
{
    if (key.notes.contains(note))
        return;
    key.notes.insert(note, 1);
    hold(s, note);
}

// One more, or one fewer, given text of normal form `note` in a current list.
void countIn(State &s, KeyNotes &key, const QString &note, int by)
{
    auto it = key.notes.find(note);
    if (it == key.notes.end()) {
        if (by > 0) {
            key.notes.insert(note, by);
            hold(s, note);
        }
        return;
    }
    *it += by;
    if (*it <= 0) {
        key.notes.erase(it);
        release(s, note);
    }
}

// Empties a key and forgets it.
void dropKey(State &s, const QString &name)
{
    const auto it = s.keys.constFind(name);
    if (it == s.keys.constEnd())
        return;
    for (auto n = it->notes.cbegin(); n != it->notes.cend(); ++n)
        release(s, n.key());
    s.keys.erase(it);
}

// An empty key is no key.
void tidy(State &s, const QString &name)
{
    const auto it = s.keys.constFind(name);
    if (it != s.keys.constEnd() && it->notes.isEmpty())
        s.keys.erase(it);
}

// The given texts of a current list and their normal forms, empty ones
// dropped.
struct GivenNotes {
    QSet<QString> given;
    QHash<QString, int> forms;
};

GivenNotes givenNotes(const QStringList &notes)
{
    GivenNotes out;
    out.given.reserve(notes.size());
    for (const QString &text : notes) {
        if (out.given.contains(text))
            continue;
        QString form = crash_text::trimmed(text);
        if (form.isEmpty())
            continue;
        out.given.insert(text);
        ++out.forms[form];
    }
    return out;
}

// Makes `forms` (of `given`) the current list `name` (inside the lock).
void setCurrent(State &s, const QString &name, GivenNotes list)
{
    KeyNotes &key = s.keys[name];
    for (auto it = list.forms.cbegin(); it != list.forms.cend(); ++it)
        if (!key.notes.contains(it.key()))
            hold(s, it.key());
    for (auto it = key.notes.cbegin(); it != key.notes.cend(); ++it)
        if (!list.forms.contains(it.key()))
            release(s, it.key());
    key.notes = std::move(list.forms);
    key.given = std::move(list.given);
    tidy(s, name);
}

// Moves the source's current list and history into the retired notes
// (inside the lock).
void retireLocked(State &s, const QString &source)
{
    const QString history = source + kHistorySuffix;
    for (const QString *name : {&source, &history}) {
        const auto it = s.keys.constFind(*name);
        if (it == s.keys.constEnd())
            continue;
        const QHash<QString, int> notes = it->notes;
        KeyNotes &retired = s.keys[kRetired];
        for (auto n = notes.cbegin(); n != notes.cend(); ++n)
            insertInto(s, retired, n.key());
    }
    dropKey(s, source);
    dropKey(s, history);
    tidy(s, kRetired);
}

// Inside the caller's lock.
void enforceLimits(State &s)
{
    if (!s.overflowed && s.notes.size() <= kMaxNotes && s.scalars <= kMaxScalars)
        return;
    s.overflowed = true;
    s.keys.clear();
    s.notes.clear();
    s.order.clear();
    s.scalars = 0;
    s.shortNotes = 0;
}

bool conservativeLocked(const State &s) { return s.overflowed || s.shortNotes > 0; }

QStringList orderedLocked(const State &s)
{
    QStringList out;
    out.reserve(qsizetype(s.order.size()));
    for (const auto &entry : s.order)
        out.append(entry.second);
    return out;
}

} // namespace

QStringList normalized(const QStringList &notes)
{
    QStringList out;
    QSet<QString> seen;
    out.reserve(notes.size());
    for (const QString &n : notes) {
        QString t = crash_text::trimmed(n);
        if (!t.isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            out.append(std::move(t));
        }
    }
    return out;
}

// Once the registry has overflowed every change empties it again, so a
// change then has nothing to do at all.

void appendHistory(const QStringList &notes, const QString &source)
{
    State &s = state();
    if (overflowed())
        return;
    const QStringList added = normalized(notes);
    if (added.isEmpty())
        return;
    std::lock_guard guard(s.lock);
    KeyNotes &history = s.keys[source + kHistorySuffix];
    for (const QString &note : added) {
        insertInto(s, history, note);
        // Adding only grows the notes held: past a limit the rest would
        // change nothing, as the registry empties.
        if (s.notes.size() > kMaxNotes || s.scalars > kMaxScalars)
            break;
    }
    enforceLimits(s);
}

void replace(const QStringList &notes, const QString &source)
{
    State &s = state();
    if (overflowed())
        return;
    GivenNotes list = givenNotes(notes);
    std::lock_guard guard(s.lock);
    setCurrent(s, source, std::move(list));
    enforceLimits(s);
}

void applyChange(const ShownNoteChange &change, const QString &source)
{
    State &s = state();
    if (change.isEmpty() || overflowed())
        return;
    const QString hidden = change.hidden ? crash_text::trimmed(*change.hidden) : QString();
    const QString shown = change.shown ? crash_text::trimmed(*change.shown) : QString();
    if (hidden.isEmpty() && shown.isEmpty())
        return;
    std::lock_guard guard(s.lock);
    // The history keeps both, as appendHistory() of the lists before and
    // after would.
    const QString historyName = source + kHistorySuffix;
    KeyNotes &history = s.keys[historyName];
    for (const QString *note : {&hidden, &shown})
        if (!note->isEmpty())
            insertInto(s, history, *note);
    KeyNotes &current = s.keys[source];
    if (!hidden.isEmpty() && current.given.remove(*change.hidden))
        countIn(s, current, hidden, -1);
    if (!shown.isEmpty() && !current.given.contains(*change.shown)) {
        current.given.insert(*change.shown);
        countIn(s, current, shown, +1);
    }
    tidy(s, source);
    tidy(s, historyName);
    enforceLimits(s);
}

void retire(const QString &source)
{
    State &s = state();
    std::lock_guard guard(s.lock);
    retireLocked(s, source);
    enforceLimits(s);
}

void resetSession(const QStringList &notes, const QString &source)
{
    State &s = state();
    if (overflowed())
        return;
    GivenNotes list = givenNotes(notes);
    std::lock_guard guard(s.lock);
    retireLocked(s, source);
    KeyNotes &history = s.keys[source + kHistorySuffix];
    for (auto it = list.forms.cbegin(); it != list.forms.cend(); ++it)
        insertInto(s, history, it.key());
    tidy(s, source + kHistorySuffix);
    setCurrent(s, source, std::move(list));
    enforceLimits(s);
}

void clearSendingNote()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    dropKey(s, kSendingNote);
    dropKey(s, kSendingNote + kHistorySuffix);
    enforceLimits(s);
}

QStringList snapshot()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    return orderedLocked(s);
}

std::optional<QStringList> trySnapshot()
{
    State &s = state();
    std::unique_lock guard(s.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return std::nullopt;
    return orderedLocked(s);
}

bool needsConservativeCapture()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    return conservativeLocked(s);
}

bool tryNeedsConservativeCapture()
{
    State &s = state();
    std::unique_lock guard(s.lock, std::try_to_lock);
    return !guard.owns_lock() || conservativeLocked(s);
}

bool overflowed()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    return s.overflowed;
}

void resetForTesting()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    s.keys.clear();
    s.notes.clear();
    s.order.clear();
    s.scalars = 0;
    s.shortNotes = 0;
    s.overflowed = false;
}

} // namespace qbk::NoteRegistry
