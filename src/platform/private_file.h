#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qbk {

// Small files that only this user may read, kept in a folder that only this
// user may write to (the login session's runtime folder). Links are never
// followed, neither for the folder nor for the file; a folder or file that
// another user owns, or that others may read or write, is refused.

// The file's bytes; none when it is absent, refused, larger than `cap` or
// unreadable.
std::optional<QByteArray> readPrivateFile(const QString &path, qint64 cap);

// Whether the new bytes reach the disk before they replace the old ones.
// A file that lives no longer than the login session (the runtime folder,
// emptied at logout and at boot) need not: a crash of the system takes it
// anyway, and the renaming alone keeps it whole through a crash of the
// client.
enum class FileSync { toDisk, none };

// Replaces the file at once as a whole (a fresh file of mode 0600 beside it,
// synced unless told otherwise, then renamed over it): a reader sees the old
// bytes or the new, never a mix. A link at `path` is replaced, not followed.
// False when the folder is refused or a step fails (nothing is left behind
// then).
bool writePrivateFile(const QString &path, const QByteArray &bytes, FileSync sync = FileSync::toDisk);

// $XDG_RUNTIME_DIR joined with `fileName`; empty when the variable is unset
// or not an absolute path.
QString runtimeFilePath(const QString &fileName);

} // namespace qbk
