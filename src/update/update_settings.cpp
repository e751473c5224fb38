/*
 * Turns the bundle's information dictionary into the update settings and, from those, the policy
 * that signatures are checked against. The anchor is loaded here, so later steps handle PEM bytes
 * and not a file name.
 */
#include "update/update_settings.h"

#include "platform/bundle_info.h"
#include "platform/bundle_resources.h"

#include <QDir>
#include <QFile>

namespace qbk {

namespace {
constexpr qint64 kMaxAnchorFile = 1024 * 1024;

QByteArray readAnchor(const QString &name)
{
    if (name.isEmpty())
        return {};
    // An absolute path is used as it stands.
    const QString path = QDir::isRelativePath(name) ? BundleResources::find(name) : name;
    if (path.isEmpty())
        return {};
    QFile file(path);
    // Every failure gives an empty anchor, with which SigningPolicy::isUsable() is false.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxAnchorFile)
        return {};
    return file.readAll();
}
} // namespace

UpdateSettings UpdateSettings::fromBundle(const BundleInfo &info)
{
    UpdateSettings s;
    s.feedURLText = info.value(QStringLiteral("QBKUpdateFeedURL"));
    s.allowedHost = info.value(QStringLiteral("QBKUpdateDownloadHost"));
    s.teamIdentifier = info.value(QStringLiteral("QBKCodeSigningTeamID"));
    s.anchorPem = readAnchor(info.value(QStringLiteral("QBKUpdateSigningAnchor")));
    // The match is exact: "TRUE", "1" or a missing value leaves this false.
    s.managedBySystemSetting = info.value(QStringLiteral("QBKUpdatesManagedBySystem")) == QLatin1String("true");
    return s;
}

SigningPolicy UpdateSettings::signingPolicy() const { return SigningPolicy{anchorPem, teamIdentifier, QDateTime()}; }

} // namespace qbk
