/*
 * Keeps a token in memory and lets a test hold loads and saves midway, then release them or make
 * them fail. Held calls wait in waitWhileHeld() for a release signal, and the outcome flags are
 * read only after that, so a test can still change them meanwhile.
 */
#include "support/fake_token_store.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace qbk::test {

QCoro::Task<bool> FakeTokenStore::waitWhileHeld(bool held, int &pending, void (FakeTokenStore::*release)())
{
    if (!held)
        co_return true;
    // The store may be destroyed during the wait; this pointer then turns null, and neither
    // members nor `pending` may be touched.
    QPointer<FakeTokenStore> self(this);
    ++pending;
    co_await qCoro(this, release);
    if (!self)
        co_return false; // `pending` went with the store
    --pending;
    co_return true;
}

QCoro::Task<TokenRead> FakeTokenStore::load()
{
    ++loadCount;
    QCoro::Task<bool> held = waitWhileHeld(m_hold, m_pending, &FakeTokenStore::released);
    if (!co_await std::move(held))
        co_return TokenRead::unavailable(QStringLiteral("The token store went away."));
    if (readsUnavailable)
        co_return TokenRead::unavailable(QStringLiteral("The secret store is locked."));
    // An empty stored token reads as absent, just like none.
    if (stored && !stored->isEmpty())
        co_return TokenRead::found(*stored);
    co_return TokenRead::absent();
}

QCoro::Task<TokenWrite> FakeTokenStore::save(QString token)
{
    ++saveCount;
    QCoro::Task<bool> held = waitWhileHeld(m_holdSaves, m_pendingSaves, &FakeTokenStore::savesReleased);
    if (!co_await std::move(held))
        co_return TokenWrite::failure(QStringLiteral("The token store went away."));
    // A refused save is counted but leaves the stored token and savedTokens unchanged.
    if (savesFail)
        co_return TokenWrite::failure(QStringLiteral("The secret store refused the item."));
    stored = token;
    savedTokens.append(token);
    co_return TokenWrite::success();
}

QCoro::Task<TokenWrite> FakeTokenStore::deleteToken()
{
    ++deleteCount;
    // Deletions are not held; they finish without waiting.
    if (deletesFail)
        co_return TokenWrite::failure(QStringLiteral("The secret store refused the deletion."));
    stored.reset();
    co_return TokenWrite::success();
}

void FakeTokenStore::releaseLoads()
{
    // Cleared before the signal, so a load begun by resumed code does not wait for a release that
    // has already passed.
    m_hold = false;
    Q_EMIT released();
}

void FakeTokenStore::releaseSaves()
{
    m_holdSaves = false;
    Q_EMIT savesReleased();
}

} // namespace qbk::test
