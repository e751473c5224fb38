#pragma once

#include <QString>

#include <optional>

namespace qbk {

// Where downloads are staged and verified: a folder only this user can
// enter. The root is created 0700 when missing; one that exists must be a
// real folder (not a link) owned by this user, and is narrowed to 0700.
// Each download gets a fresh folder of its own inside it.
namespace StagingFolder {
// A new, empty folder inside `root` for one download; nothing when the root
// cannot be made private.
std::optional<QString> createDownloadFolder(const QString &root);
// Removes a download's folder and everything in it; failures are ignored.
void remove(const QString &folder);
} // namespace StagingFolder

} // namespace qbk
