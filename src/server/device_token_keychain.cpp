#include "server/device_token_keychain.h"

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
    job->setAutoDelete(true);
    return job;
}

QString describe(QKeychain::Job *job)
{
    const QString text = job->errorString();
    return text.isEmpty() ? QStringLiteral("keychain error %1").arg(int(job->error())) : text;
}

} // namespace

std::optional<QString> DeviceTokenKeychain::tokenFromItemData(const QByteArray &data)
{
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
    co_await qCoro(job, &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError: {
        const std::optional<QString> token = tokenFromItemData(job->binaryData());
        co_return token ? TokenRead::found(*token) : TokenRead::absent();
    }
    case QKeychain::EntryNotFound:
        co_return TokenRead::absent();
    default:
        co_return TokenRead::unavailable(describe(job));
    }
}

QCoro::Task<TokenWrite> DeviceTokenKeychain::save(QString token)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(token);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        co_return TokenWrite::failure(describe(job));
    co_return TokenWrite::success();
}

QCoro::Task<TokenWrite> DeviceTokenKeychain::deleteToken()
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>();
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return TokenWrite::failure(describe(job));
    co_return TokenWrite::success();
}

} // namespace qbk
