#pragma once

// Folder creation shared by the crash folder, the update staging folder and
// the Downloads folder.

#include <QString>

#include <sys/types.h>

namespace qbk::folders {

// Creates every missing folder of the absolute path `path`, the last one
// included, each with `mode` (less the process's umask), as `mkdir -p`
// does. Folders that exist are left as they are, links to folders among
// them followed. False when a part exists but is not a folder, or one
// cannot be made.
bool makeMissing(const QString &path, mode_t mode);

} // namespace qbk::folders
