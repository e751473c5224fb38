#pragma once

// The desktop's folders of the user, as its own tools name and make them.

#include <QString>

namespace qbk::user_folders {

// The desktop's download folder: XDG_DOWNLOAD_DIR from user-dirs.dirs (in
// $XDG_CONFIG_HOME, else ~/.config), else ~/Downloads. Empty without an
// absolute home folder. Not created here.
QString downloadFolder();

// The desktop's cache folder: $XDG_CACHE_HOME when it is absolute, else
// ~/.cache. Empty without either an absolute $XDG_CACHE_HOME or an absolute
// home folder. Not created here.
QString cacheFolder();

// A folder of this user's alone in the temporary folder,
// <tmp>/Quillbrook-<uid>/<name>: made 0700 when missing, refused (empty)
// when it or its parent is a link, another user's or open to others.
QString privateTemporaryFolder(const QString &name);

} // namespace qbk::user_folders
