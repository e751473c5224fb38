#pragma once

// The crash folder and the careful file operations on it: the folder is the
// user's own ("Quillbrook/crash" under $XDG_DATA_HOME, else
// ~/.local/share; failing both, a per-user folder in the temporary folder),
// files are 0600, opened close-on-exec without following links, and every
// write replaces its file atomically.

#include <QByteArray>
#include <QString>

#include <optional>

namespace qbk::crash_folder {

// The folder's path after trying to create it (0700, checked to be a real
// folder owned by this user). Empty when no such folder can be had.
QString path();

// How a write failed: `permanent` when it will not go away by itself (no
// permission, a read-only file system, a link or a folder in the way).
enum class WriteStatus { ok, transient, permanent };

// The file's bytes; absent when it is missing, not a regular file or cannot
// be read. `tooLarge` is set (and absent returned) past `maxBytes`.
std::optional<QByteArray> readFile(const QString &name, qint64 maxBytes, bool *tooLarge = nullptr);
// Writes the bytes to a temporary file in the folder, flushes it and renames
// it over `name`.
WriteStatus writeFileAtomically(const QString &name, const QByteArray &bytes);
// Removes the file; failures are ignored. True when it is gone afterwards.
bool removeFile(const QString &name);
bool exists(const QString &name);
// Tests only: every later write fails with `status` (ok restores writing).
void failWritesForTesting(WriteStatus status);

// The file's modification time in milliseconds since 1970, when known.
std::optional<qint64> modifiedMsecs(const QString &name);

} // namespace qbk::crash_folder
