#pragma once

#include "update/signing_policy.h"

#include <QString>
#include <QUrl>

namespace qbk {

class BundleInfo;

// The self-update build settings, from the bundle's information dictionary:
//   QBKUpdateFeedURL          the manifest's address
//   QBKUpdateDownloadHost     the one host the feed and the images may come from (https only)
//   QBKCodeSigningTeamID      the maker's 10-character signing team identifier
//   QBKUpdateSigningAnchor    PEM file of the signing anchor, a bundle resource when relative
//   QBKUpdatesManagedBySystem "true" when a package manager delivers this build's updates
struct UpdateSettings {
    QString feedURLText;
    QString allowedHost;
    QString teamIdentifier;
    QByteArray anchorPem;
    bool managedBySystemSetting = false;

    static UpdateSettings fromBundle(const BundleInfo &info);
    // The signing policy these settings give, at the shared clock's now.
    SigningPolicy signingPolicy() const;
};

} // namespace qbk
