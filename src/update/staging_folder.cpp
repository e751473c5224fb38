/*
 * Gives each download a private folder and clears away those left behind, with flock telling the
 * two apart. Creation and cleanup both lock the root first. Creation then locks its new folder
 * before letting go of the root, while cleanup tries each folder's lock without waiting and
 * empties only those it gets. DownloadFolder owns the descriptor that carries the lock, so the
 * lock ends with the object or the process.
 */
#include "update/staging_folder.h"

#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qbk {

namespace {

constexpr char kPrefix[] = "download-";
// O_NOFOLLOW refuses a link as the last part of the path. O_CLOEXEC keeps the descriptor out of
// programs started by exec, where an inherited copy would keep the lock held.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// `path` is a folder of this user's that no one else may enter.
bool makePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat describes a link itself, so a link in the folder's place fails the S_ISDIR test below.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        if (!folders::makeMissing(QFileInfo(path).absolutePath(), 0700))
            return false;
        // Another process may create the folder between the two calls, so EEXIST passes and the
        // second lstat judges what is there.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any group or other bit triggers the chmod: 0755 & 077 is 055, while 0700 & 077 is 0.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// A folder descriptor that is this user's real folder (not a link).
int openOwnFolder(int at, const char *name)
{
    const int fd = ::openat(at, name, kOpenFolder);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes everything inside the folder `dir`: links and files are unlinked,
// folders emptied through descriptors opened without following links.
void removeContents(int dir, int depth = 0)
{
    // closedir also closes the descriptor it reads from, so a duplicate is listed and `dir` stays
    // open for the caller. Duplicates share one flock, which closing the copy does not release.
    const int listing = ::dup(dir);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Unlinking comes first and its error reveals a folder: EISDIR on Linux, EPERM by POSIX.
        // Past depth 16 files still go but folders are not entered, which bounds the recursion and
        // the open descriptors.
        if (::unlinkat(dir, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 16)
            continue;
        const int sub = ::openat(dir, name, kOpenFolder);
        if (sub < 0)
            continue;
        removeContents(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dir, name, AT_REMOVEDIR);
    }
    ::closedir(entries);
}

// Accepts what mkdtemp makes of the pattern: "download-a1B2c3" passes, "download-a1B2c" is one
// character short.
bool isDownloadFolderName(const char *name)
{
    const size_t prefix = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, prefix) != 0 || std::strlen(name) != prefix + 6)
        return false;
    for (size_t i = prefix; i < prefix + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The root, opened and locked: creating a folder and cleaning up take turns,
// so a folder is never seen between its making and its lock.
class LockedRoot {
public:
    explicit LockedRoot(const QString &root) : m_fd(::open(QFile::encodeName(root).constData(), kOpenFolder))
    {
        struct stat st { };
        // LOCK_EX without LOCK_NB waits until the other holder of the root is done. Any failure
        // leaves -1, which callers must test through fd().
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || st.st_uid != ::getuid() || ::flock(m_fd, LOCK_EX) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockedRoot()
    {
        if (m_fd >= 0)
            ::close(m_fd); // the lock goes with it
    }
    LockedRoot(const LockedRoot &) = delete;
    LockedRoot &operator=(const LockedRoot &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

namespace StagingFolder {

DownloadFolder::~DownloadFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

// The source is left with -1, so its destructor cannot close the descriptor and drop the lock the
// new object now holds.
DownloadFolder::DownloadFolder(DownloadFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1))
{ }

void DownloadFolder::remove() const
{
    if (m_lock < 0)
        return;
    removeContents(m_lock);
    ::rmdir(QFile::encodeName(m_path).constData());
}

std::optional<DownloadFolder> createDownloadFolder(const QString &root)
{
    if (root.isEmpty() || !makePrivate(root))
        return std::nullopt;
    const LockedRoot locked(root);
    if (locked.fd() < 0)
        return std::nullopt;
    QByteArray pattern = QFile::encodeName(root) + '/' + kPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) // 0700, a name nobody else chose
        return std::nullopt;
    const int lock = ::open(pattern.constData(), kOpenFolder);
    // flock treats each open separately, so a later removeAbandoned is refused this folder even
    // within the same process.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0)
            ::close(lock);
        ::rmdir(pattern.constData());
        return std::nullopt;
    }
    return DownloadFolder(QFile::decodeName(pattern), lock);
}

int removeAbandoned(const QString &root)
{
    if (root.isEmpty())
        return 0;
    const LockedRoot locked(root);
    if (locked.fd() < 0)
        return 0;
    const int listing = ::dup(locked.fd());
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(entries)) {
        if (!isDownloadFolderName(entry->d_name))
            continue;
        const int folder = openOwnFolder(locked.fd(), entry->d_name);
        if (folder < 0)
            continue;
        // A running download holds its folder's lock.
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            removeContents(folder);
            // Counts only folders that are really gone: one with leftovers fails here and stays
            // for a later run.
            if (::unlinkat(locked.fd(), entry->d_name, AT_REMOVEDIR) == 0)
                ++removed;
        }
        ::close(folder);
    }
    ::closedir(entries);
    return removed;
}

} // namespace StagingFolder

} // namespace qbk
