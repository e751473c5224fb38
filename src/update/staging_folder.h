#pragma once

#include <QString>

#include <optional>

namespace qbk {

// Where downloads are staged and verified: a folder only this user can
// enter. The root is created 0700 when missing; one that exists must be a
// real folder (not a link) owned by this user, and is narrowed to 0700.
// Each download gets a fresh folder of its own inside it ("download-" and
// six characters), locked while the download runs, so that the folders of
// downloads cut short (the client killed or quit meanwhile) can be told
// from running ones and removed at the next start.
namespace StagingFolder {

// One download's folder, held (locked) for as long as this object lives.
class DownloadFolder {
public:
    DownloadFolder(QString path, int lock) : m_path(std::move(path)), m_lock(lock) { }
    ~DownloadFolder();
    DownloadFolder(DownloadFolder &&other) noexcept;
    DownloadFolder &operator=(DownloadFolder &&) = delete;
    DownloadFolder(const DownloadFolder &) = delete;
    DownloadFolder &operator=(const DownloadFolder &) = delete;

    const QString &path() const { return m_path; }
    // Removes the folder and everything in it, never following a link;
    // failures are ignored. The lock goes with the object.
    void remove() const;

private:
    QString m_path;
    int m_lock = -1;
};

// A new, empty, locked folder inside `root` for one download; nothing when
// the root cannot be made private.
std::optional<DownloadFolder> createDownloadFolder(const QString &root);

// Removes the download folders inside `root` that no running download
// holds: only names of the folders made here, only real folders (never a
// link, nothing reached through one) owned by this user. A root that is
// missing, a link or not this user's is left alone. Returns how many went.
int removeAbandoned(const QString &root);

} // namespace StagingFolder

} // namespace qbk
