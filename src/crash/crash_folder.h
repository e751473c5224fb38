#pragma once

// The crash folder and the careful file operations on it: the folder is the
// user's own ("Quillbrook/crash" under $XDG_DATA_HOME, else
// ~/.local/share; failing both, a per-user folder in the temporary folder),
// files are 0600, opened close-on-exec, non-blocking and without following
// links, checked to be regular files of the user's, and every write
// replaces its file atomically.

#include <QByteArray>
#include <QString>

#include <optional>

namespace qbk::crash_folder {

// The folder's path after trying to create it (it and its parent 0700,
// checked to be real folders owned by this user, tightened to 0700 when
// they are not; one of another user's is not used). Empty when no such
// folder can be had.
QString path();

// How a write failed: `permanent` when it will not go away by itself (no
// permission, a read-only file system, a link or a folder in the way).
enum class WriteStatus { ok, transient, permanent };

// The file's bytes; absent when it is missing or cannot be read. Only a
// regular file of this user's that nobody else may write is read: anything
// else at the name (a link, a pipe, a socket, a folder, another user's
// file) is removed unread. `tooLarge` is set (and absent returned) past
// `maxBytes`.
std::optional<QByteArray> readFile(const QString &name, qint64 maxBytes, bool *tooLarge = nullptr);
// Writes the bytes to a temporary file in the folder, flushes it and renames
// it over `name`.
WriteStatus writeFileAtomically(const QString &name, const QByteArray &bytes);
// Removes the entry (an empty folder too, a link itself); failures are
// ignored. True when it is gone afterwards.
bool removeFile(const QString &name);
// The file opened for writing and emptied, a regular file of this user's
// that nobody else may write: an entry that is anything else is removed
// (never followed) and the file made again. -1, and why in `why`, when no
// such file can be had.
int openEmptied(const QString &name, QString *why = nullptr);
bool exists(const QString &name);
// Tests only: every later write fails with `status` (ok restores writing).
void failWritesForTesting(WriteStatus status);

// The file's modification time in milliseconds since 1970, when known.
std::optional<qint64> modifiedMsecs(const QString &name);

} // namespace qbk::crash_folder
