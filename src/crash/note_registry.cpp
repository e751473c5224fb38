#include "crash/note_registry.h"

#include "crash/crash_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace qbk::NoteRegistry {

namespace {

const QString kHistorySuffix = QStringLiteral(".session-history");
const QString kRetired = QStringLiteral(".retired-session");

struct State {
    std::mutex lock;
    QHash<QString, QStringList> notesByKey;
    bool overflowed = false;
};

State &state()
{
    // Never destroyed: a crash handler may read it while the process exits.
    static State *s = new State;
    return *s;
}

QStringList distinct(const QStringList &notes)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &n : notes) {
        if (!seen.contains(n)) {
            seen.insert(n);
            out.append(n);
        }
    }
    return out;
}

QStringList longestFirst(QStringList notes)
{
    QList<QPair<qsizetype, QString>> keyed;
    keyed.reserve(notes.size());
    for (QString &n : notes)
        keyed.append({crash_text::graphemeCount(n), std::move(n)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.append(std::move(k.second));
    return out;
}

QStringList allDistinct(const State &s)
{
    QStringList all;
    for (auto it = s.notesByKey.cbegin(); it != s.notesByKey.cend(); ++it)
        all += it.value();
    return distinct(all);
}

// Inside the caller's lock.
void enforceLimits(State &s)
{
    const QStringList all = allDistinct(s);
    if (s.overflowed || all.size() > kMaxNotes) {
        s.overflowed = true;
        s.notesByKey.clear();
        return;
    }
    qsizetype scalars = 0;
    for (const QString &n : all)
        scalars += crash_text::scalarCount(n);
    if (scalars > kMaxScalars) {
        s.overflowed = true;
        s.notesByKey.clear();
    }
}

// Gathers the retired notes, the source's list and its history under the
// retired key (inside the caller's lock).
void retireLocked(State &s, const QString &source)
{
    const QStringList collected = distinct(s.notesByKey.value(kRetired) + s.notesByKey.value(source)
                                           + s.notesByKey.value(source + kHistorySuffix));
    if (collected.isEmpty())
        s.notesByKey.remove(kRetired);
    else
        s.notesByKey.insert(kRetired, collected);
}

bool conservativeLocked(const State &s)
{
    if (s.overflowed)
        return true;
    for (auto it = s.notesByKey.cbegin(); it != s.notesByKey.cend(); ++it) {
        for (const QString &n : it.value()) {
            if (crash_text::graphemeCount(n) <= 2)
                return true;
        }
    }
    return false;
}

} // namespace

QStringList normalized(const QStringList &notes)
{
    QStringList out;
    out.reserve(notes.size());
    for (const QString &n : notes) {
        QString t = crash_text::trimmed(n);
        if (!t.isEmpty())
            out.append(std::move(t));
    }
    return distinct(out);
}

void appendHistory(const QStringList &notes, const QString &source)
{
    const QStringList added = normalized(notes);
    if (added.isEmpty())
        return;
    State &s = state();
    std::lock_guard guard(s.lock);
    const QString key = source + kHistorySuffix;
    s.notesByKey.insert(key, distinct(s.notesByKey.value(key) + added));
    enforceLimits(s);
}

void replace(const QStringList &notes, const QString &source)
{
    const QStringList list = longestFirst(normalized(notes));
    State &s = state();
    std::lock_guard guard(s.lock);
    if (list.isEmpty())
        s.notesByKey.remove(source);
    else
        s.notesByKey.insert(source, list);
    enforceLimits(s);
}

void retire(const QString &source)
{
    State &s = state();
    std::lock_guard guard(s.lock);
    retireLocked(s, source);
    s.notesByKey.remove(source);
    s.notesByKey.remove(source + kHistorySuffix);
    enforceLimits(s);
}

void resetSession(const QStringList &notes, const QString &source)
{
    const QStringList list = longestFirst(normalized(notes));
    State &s = state();
    std::lock_guard guard(s.lock);
    const QStringList collected = distinct(s.notesByKey.value(kRetired) + s.notesByKey.value(source)
                                           + s.notesByKey.value(source + kHistorySuffix));
    if (!collected.isEmpty())
        s.notesByKey.insert(kRetired, collected);
    if (list.isEmpty()) {
        s.notesByKey.remove(source);
        s.notesByKey.remove(source + kHistorySuffix);
    } else {
        s.notesByKey.insert(source, list);
        s.notesByKey.insert(source + kHistorySuffix, list);
    }
    enforceLimits(s);
}

void clearSendingNote()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    s.notesByKey.remove(kSendingNote);
    s.notesByKey.remove(kSendingNote + kHistorySuffix);
    enforceLimits(s);
}

QStringList snapshot()
{
    State &s = state();
    QStringList all;
    {
        std::lock_guard guard(s.lock);
        all = allDistinct(s);
    }
    return longestFirst(std::move(all));
}

std::optional<QStringList> trySnapshot()
{
    State &s = state();
    QStringList all;
    {
        std::unique_lock guard(s.lock, std::try_to_lock);
        if (!guard.owns_lock())
            return std::nullopt;
        all = allDistinct(s);
    }
    return longestFirst(std::move(all));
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
    s.notesByKey.clear();
    s.overflowed = false;
}

} // namespace qbk::NoteRegistry
