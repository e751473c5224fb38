#include "server/device_token_keychain.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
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

// Where the Secret Service holds our item. The keychain layer reports an
// item in a locked collection (a login keyring still locked right after
// login, say) as not found, and a delete of it as done while it stays: the
// item's attributes stay searchable while it is locked, so ask directly.
enum class ItemPresence { unknown, none, unlocked, locked };

QCoro::Task<ItemPresence> itemPresence()
{
    static const int registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return 0;
    }();
    Q_UNUSED(registered);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{
        {QStringLiteral("user"), QString::fromLatin1(DeviceTokenKeychain::kAccount)},
        {QStringLiteral("server"), QString::fromLatin1(DeviceTokenKeychain::kService)},
    };
    message << QVariant::fromValue(attributes);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
    // Not deleteLater(): a deferred delete posted inside a nested event loop
    // waits for a loop of that level, which may never run again.
    QMetaObject::invokeMethod(
        watcher, [watcher] { delete watcher; }, Qt::QueuedConnection);
    if (reply.isError())
        co_return ItemPresence::unknown; // no Secret Service to ask: the keychain layer's answer stands
    if (!reply.argumentAt<1>().isEmpty())
        co_return ItemPresence::locked;
    if (!reply.argumentAt<0>().isEmpty())
        co_return ItemPresence::unlocked;
    co_return ItemPresence::none;
}

const char kLockedText[] = "The keyring holding the device token is locked.";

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
        if (co_await itemPresence() == ItemPresence::locked)
            co_return TokenRead::unavailable(QString::fromLatin1(kLockedText));
        co_return TokenRead::absent();
    default: co_return TokenRead::unavailable(describe(job));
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
    // Nothing stored is fine; an item that stays behind is not.
    switch (co_await itemPresence()) {
    case ItemPresence::locked: co_return TokenWrite::failure(QString::fromLatin1(kLockedText));
    case ItemPresence::unlocked:
        co_return TokenWrite::failure(QStringLiteral("The device token could not be removed."));
    default: co_return TokenWrite::success();
    }
}

} // namespace qbk
