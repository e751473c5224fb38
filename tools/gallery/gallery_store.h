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
// The user defaults every gallery store reads.
UserDefaults &galleryDefaults();

} // namespace qbk::gallery
