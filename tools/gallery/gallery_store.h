#pragma once

// A store for the gallery's screens: no keyring, no network, no desktop
// services; its office is set directly. It is a child of `owner`, so it
// lives as long as the page that shows it.

#include "model/records.h"
#include "store/app_store.h"

namespace qbk::gallery {

// The gallery's office: a dental practice with providers, assistants and a
// hygienist, three rooms (one deactivated) and five signal types.
StateSnapshot galleryOffice();
// The same office on a room computer of `roomId`, on a member computer of
// `memberId`, or neither when both are empty.
StateSnapshot galleryOffice(const QString &roomId, const QString &memberId);

AppStore *galleryStore(QObject *owner, const StateSnapshot &office);

// The gallery office with a few active signals: two for Dr. Reyes (one
// from Op 3, one from Surgery North), one for Ben Okafor; `requireSignIn`
// makes the office require a signed-in sender.
StateSnapshot busyOffice(const QString &roomId, const QString &memberId, bool requireSignIn = false);
// A gallery store of `office` in `role`, signed in by `signedIn` when given.
AppStore *roleStore(QObject *owner, DeviceRole role, const StateSnapshot &office, const QString &signedIn = {});
// The user defaults every gallery store reads.
UserDefaults &galleryDefaults();

} // namespace qbk::gallery
