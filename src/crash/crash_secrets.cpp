/*
 * Keeps the live secrets in one table behind a mutex, a list per kind. set() replaces a kind's
 * list whole, and both snapshot calls return all kinds joined, so readers work on the result after
 * the lock is released.
 */
#include "crash/crash_secrets.h"

#include "crash/crash_text.h"

#include <array>
#include <mutex>

namespace qbk::CrashSecrets {

namespace {

// Relies on setupCode being the last enumerator; a kind added after it would index past the array
// in set().
constexpr size_t kKinds = size_t(CrashSecretKind::setupCode) + 1;

struct State {
    std::mutex lock;
    std::array<QStringList, kKinds> secrets;
};

State &state()
{
    // Never destroyed: a crash handler may read it while the process exits.
    static State *s = new State;
    return *s;
}

// The caller must hold the lock.
QStringList allLocked(const State &s)
{
    QStringList out;
    for (const QStringList &kind : s.secrets)
        out += kind;
    return out;
}

} // namespace

void set(CrashSecretKind kind, const QStringList &secrets)
{
    // Built before locking, to keep the time short in which trySnapshot() comes back empty.
    QStringList kept;
    for (const QString &secret : secrets) {
        QString t = crash_text::trimmed(secret);
        if (!t.isEmpty() && !kept.contains(t))
            kept.append(std::move(t));
    }
    State &s = state();
    std::lock_guard guard(s.lock);
    s.secrets[size_t(kind)] = std::move(kept);
}

QStringList snapshot()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    return allLocked(s);
}

std::optional<QStringList> trySnapshot()
{
    State &s = state();
    std::unique_lock guard(s.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return std::nullopt;
    return allLocked(s);
}

void resetForTesting()
{
    State &s = state();
    std::lock_guard guard(s.lock);
    s.secrets = {};
}

} // namespace qbk::CrashSecrets
