/*
 * Reads, writes and removes small named files in one private folder of the user, reporting
 * failures as return values. The file operations find that folder through path(), which creates
 * missing folders and falls back to a private temporary one, so even a read can create folders. A
 * write fills a new temporary file beside the target, syncs it and renames it over the target, so
 * a reader gets the old bytes or the new ones, not a mixture. No lock is held here: callers that
 * read, change and write back must serialise themselves. The only shared state is the write status
 * forced by tests.
 */
#include "crash/crash_folder.h"

#include "platform/folders.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbk::crash_folder {

namespace {

// A folder of this user's, not reachable through a link, nobody else's to
// write into. Created (0700) when missing.
bool ensureOwnFolder(const QByteArray &dir)
{
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    // lstat looks at the entry itself, so a symbolic link to a folder is refused even when its
    // target would qualify. The check also covers an entry that already existed when mkdir ran.
    return ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates every missing folder of `dir` below `base` (which must exist).
bool ensureFolders(const QString &base, const QStringList &below)
{
    QString dir = base;
    for (const QString &part : below) {
        dir += QLatin1Char('/') + part;
        if (!ensureOwnFolder(QFile::encodeName(dir)))
            return false;
    }
    return true;
}

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead. The result is empty when
    // neither holds an absolute path, and path() then uses the temporary folder.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home) + QStringLiteral("/.local/share");
    return {};
}

QString filePath(const QString &name)
{
    const QString dir = path();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

// Permanent errors concern rights, a read-only file system or the path itself, which a retry would
// meet again. Others, such as a full disk, count as transient.
WriteStatus statusOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case EISDIR:
    case ENOTDIR:
    case ENAMETOOLONG: return WriteStatus::permanent;
    default: return WriteStatus::transient;
    }
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may accept only part of the data: if 4096 of 10000 bytes are taken, the next round
        // starts at byte 4096 with 5904 left.
        data += n;
        size -= n;
    }
    return true;
}

std::atomic<WriteStatus> g_failWrites{WriteStatus::ok};

} // namespace

void failWritesForTesting(WriteStatus status) { g_failWrites = status; }

QString path()
{
    const QString home = dataHome();
    if (!home.isEmpty()) {
        // The data home itself may be shared with the desktop's own rules;
        // the application's folders below it are private.
        // Missing folders above it (no ~/.local yet) are made too, 0700.
        if (folders::makeMissing(home, 0700)) {
            // If either folder is refused, for instance because another user owns it, the
            // temporary folder is used instead.
            if (ensureFolders(home, {QStringLiteral("Quillbrook"), QStringLiteral("crash")}))
                return home + QStringLiteral("/Quillbrook/crash");
        }
    }
    // The temporary folder is everyone's: only a folder this user made and
    // nobody else can enter will do.
    return user_folders::privateTemporaryFolder(QStringLiteral("crash"));
}

std::optional<QByteArray> readFile(const QString &name, qint64 maxBytes, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    const QString p = filePath(name);
    if (p.isEmpty())
        return std::nullopt;
    // O_NOFOLLOW fails on a link in place of the file, and O_NONBLOCK keeps the open from hanging
    // if the name is a pipe without a writer.
    const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    // The type is checked on the open descriptor, so the check and the reads concern the same file
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The limit is tested on bytes actually read, before they are appended. A file of exactly
        // maxBytes passes; one byte more gives no content at all, and tooLarge separates this from
        // other failures.
        if (out.size() + n > maxBytes) {
            ::close(fd);
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

WriteStatus writeFileAtomically(const QString &name, const QByteArray &bytes)
{
    // Returns before touching the disk, so the existing file keeps its contents when a test forces
    // a failure.
    if (const WriteStatus forced = g_failWrites; forced != WriteStatus::ok)
        return forced;
    const QString dir = path();
    if (dir.isEmpty())
        return WriteStatus::permanent;
    const QByteArray target = QFile::encodeName(dir + QLatin1Char('/') + name);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // O_EXCL makes the open fail if the name exists, so another writer's temporary file is not
        // reused. Only that case draws a new random name, up to eight times.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return statusOf(errno);
    }
    if (fd < 0)
        return WriteStatus::transient;
    // The data is synced before the rename; otherwise a power loss could leave the final name
    // pointing at incomplete contents.
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // errno is saved now because close and unlink below may overwrite it.
    int error = ok ? 0 : errno;
    // close can still report a failed write, and the target must not be replaced then. An earlier
    // error takes precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Both names are in the same folder, hence on one file system, where rename replaces the
    // target in a single step.
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return statusOf(error);
    }
    return WriteStatus::ok;
}

bool removeFile(const QString &name)
{
    const QString p = filePath(name);
    if (p.isEmpty())
        return false;
    const QByteArray f = QFile::encodeName(p);
    if (::unlink(f.constData()) == 0)
        return true;
    // A file that was already gone counts as removed, so repeated calls succeed.
    return errno == ENOENT;
}

bool exists(const QString &name)
{
    const QString p = filePath(name);
    struct stat st { };
    // lstat also finds a link whose target is missing; removeFile would delete that link itself,
    // so the two agree on what is there.
    return !p.isEmpty() && ::lstat(QFile::encodeName(p).constData(), &st) == 0;
}

std::optional<qint64> modifiedMsecs(const QString &name)
{
    const QString p = filePath(name);
    struct stat st { };
    if (p.isEmpty() || ::lstat(QFile::encodeName(p).constData(), &st) != 0)
        return std::nullopt;
    // The fraction is cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    return qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec / 1000000);
}

} // namespace qbk::crash_folder
