/*
 * Reads, writes and removes one keychain item, each time with a fresh QtKeychain job that is
 * started and then awaited. A job's error is turned into a TokenRead or TokenWrite. Where the
 * keychain reports no entry, or a delete seems to have worked, the Secret Service is also asked
 * directly, because a locked keyring can look like a missing item.
 */
#include "server/device_token_keychain.h"

#include "platform/secret_service_probe.h"

#include <QCoro/QCoroSignal>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace qbk {

namespace {

template <class JobType>
JobType *makeJob()
{
    auto *job = new JobType(QString::fromLatin1(DeviceTokenKeychain::kService));
    job->setKey(QString::fromLatin1(DeviceTokenKeychain::kAccount));
    job->setInsecureFallback(false);
    // A finished job deletes itself through the event loop, so callers read its error and data
    // right after the wait, before another co_await can suspend them.
    job->setAutoDelete(true);
    return job;
}

QString describe(QKeychain::Job *job)
{
    const QString text = job->errorString();
    return text.isEmpty() ? QStringLiteral("keychain error %1").arg(int(job->error())) : text;
}

// Where the Secret Service holds our item, asked directly: the keychain
// layer cannot tell a missing item from one in a locked collection.
QCoro::Task<SecretItemPresence> itemPresence()
{
    return secretItemPresence({
        {QStringLiteral("user"), QString::fromLatin1(DeviceTokenKeychain::kAccount)},
        {QStringLiteral("server"), QString::fromLatin1(DeviceTokenKeychain::kService)},
    });
}

const char kLockedText[] = "The keyring holding the device token is locked.";

} // namespace

std::optional<QString> DeviceTokenKeychain::tokenFromItemData(const QByteArray &data)
{
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of input held back for
    // a later call. Decoding runs when the result becomes a QString, so hasError() has a meaning
    // only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<TokenRead> DeviceTokenKeychain::load()
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>();
    job->start();
    QCoro::Task<QKeychain::Job *> finished = qCoro(job, &QKeychain::Job::finished);
    co_await std::move(finished);
    switch (job->error()) {
    case QKeychain::NoError: {
        const std::optional<QString> token = tokenFromItemData(job->binaryData());
        co_return token ? TokenRead::found(*token) : TokenRead::absent();
    }
    case QKeychain::EntryNotFound: break;
    default: co_return TokenRead::unavailable(describe(job));
    }
    // Reporting a locked item as absent would make the caller believe that no token was ever
    // stored.
    QCoro::Task<SecretItemPresence> asked = itemPresence();
    if (co_await std::move(asked) == SecretItemPresence::locked)
        co_return TokenRead::unavailable(QString::fromLatin1(kLockedText));
    co_return TokenRead::absent();
}

QCoro::Task<TokenWrite> DeviceTokenKeychain::save(QString token)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(token);
    job->start();
    QCoro::Task<QKeychain::Job *> finished = qCoro(job, &QKeychain::Job::finished);
    co_await std::move(finished);
    if (job->error() != QKeychain::NoError)
        co_return TokenWrite::failure(describe(job));
    co_return TokenWrite::success();
}

QCoro::Task<TokenWrite> DeviceTokenKeychain::deleteToken()
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>();
    job->start();
    QCoro::Task<QKeychain::Job *> finished = qCoro(job, &QKeychain::Job::finished);
    co_await std::move(finished);
    // EntryNotFound goes on to the presence check below, since it may also mean that the item sits
    // in a locked collection.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return TokenWrite::failure(describe(job));
    // Nothing stored is fine; an item that stays behind is not.
    QCoro::Task<SecretItemPresence> asked = itemPresence();
    switch (co_await std::move(asked)) {
    case SecretItemPresence::locked: co_return TokenWrite::failure(QString::fromLatin1(kLockedText));
    // The item is still there and readable although the job reported no failure, so the delete did
    // not take effect.
    case SecretItemPresence::unlocked:
        co_return TokenWrite::failure(QStringLiteral("The device token could not be removed."));
    default: co_return TokenWrite::success();
    }
}

} // namespace qbk
