#include "support/fake_token_store.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace qbk::test {

QCoro::Task<TokenRead> FakeTokenStore::load()
{
    ++loadCount;
    if (m_hold) {
        QPointer<FakeTokenStore> self(this);
        ++m_pending;
        co_await qCoro(this, &FakeTokenStore::released);
        if (!self)
            co_return TokenRead::unavailable(QStringLiteral("The token store went away."));
        --m_pending;
    }
    if (readsUnavailable)
        co_return TokenRead::unavailable(QStringLiteral("The secret store is locked."));
    if (stored && !stored->isEmpty())
        co_return TokenRead::found(*stored);
    co_return TokenRead::absent();
}

QCoro::Task<TokenWrite> FakeTokenStore::save(QString token)
{
    ++saveCount;
    if (m_holdSaves) {
        QPointer<FakeTokenStore> self(this);
        ++m_pendingSaves;
        co_await qCoro(this, &FakeTokenStore::savesReleased);
        if (!self)
            co_return TokenWrite::failure(QStringLiteral("The token store went away."));
        --m_pendingSaves;
    }
    if (savesFail)
        co_return TokenWrite::failure(QStringLiteral("The secret store refused the item."));
    stored = token;
    savedTokens.append(token);
    co_return TokenWrite::success();
}

QCoro::Task<TokenWrite> FakeTokenStore::deleteToken()
{
    ++deleteCount;
    if (deletesFail)
        co_return TokenWrite::failure(QStringLiteral("The secret store refused the deletion."));
    stored.reset();
    co_return TokenWrite::success();
}

void FakeTokenStore::releaseLoads()
{
    m_hold = false;
    Q_EMIT released();
}

void FakeTokenStore::releaseSaves()
{
    m_holdSaves = false;
    Q_EMIT savesReleased();
}

} // namespace qbk::test
