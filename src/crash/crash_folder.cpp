#include "crash/crash_folder.h"

#include "platform/folders.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbk::crash_folder {

namespace {

// A folder of this user's, not reachable through a link, that nobody else
// may enter: made 0700 when missing, and one of ours that is not 0700 is
// made so. Anything else (a link, a file, another user's folder) is not
// used.
bool ensureOwnFolder(const QByteArray &dir)
{
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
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

// A file the client may read: a regular file of this user's that nobody
// else may write.
bool trusted(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Removes the entry itself, whatever it is (a link is never followed, a
// folder goes only when it is empty). True when it is gone.
bool removeEntry(const QByteArray &path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode) ? ::rmdir(path.constData()) == 0 : ::unlink(path.constData()) == 0)
        return true;
    return errno == ENOENT;
}

// What an entry is, for the log.
const char *kindOf(const QByteArray &path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "a link";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (!S_ISREG(st.st_mode))
        return "a device";
    if (st.st_uid != ::geteuid())
        return "another user's file";
    return trusted(st) ? "a file that cannot be emptied" : "a file others may write";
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
    const QByteArray f = QFile::encodeName(p);
    // Never blocks (a pipe), never follows a link.
    const int fd = ::open(f.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st { };
    if (fd < 0) {
        // A link, a socket, another user's file: removed unread. A file of
        // ours that cannot be read stays.
        if (errno != ENOENT && ::lstat(f.constData(), &st) == 0 && !trusted(st))
            removeEntry(f);
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !trusted(st)) {
        ::close(fd);
        removeEntry(f);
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
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return statusOf(errno);
    }
    if (fd < 0)
        return WriteStatus::transient;
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The rename replaces whatever is at the name (a link is replaced, not
    // followed); a folder there is removed first, when it is empty.
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        error = errno;
        ok = false;
        if (error == EISDIR && removeEntry(target)) {
            ok = ::rename(temp.constData(), target.constData()) == 0;
            error = ok ? 0 : errno;
        }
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
    return !p.isEmpty() && removeEntry(QFile::encodeName(p));
}

int openEmptied(const QString &name, QString *why)
{
    const QString p = filePath(name);
    if (p.isEmpty()) {
        if (why)
            *why = QStringLiteral("no private crash folder could be had");
        return -1;
    }
    const QByteArray f = QFile::encodeName(p);
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Emptied only once it is known to be ours (truncating first would
    // empty another user's file).
    int fd = ::open(f.constData(), flags, 0600);
    if (fd >= 0) {
        struct stat st { };
        if (::fstat(fd, &st) == 0 && trusted(st) && ::ftruncate(fd, 0) == 0)
            return fd;
        ::close(fd);
    }
    const char *kind = kindOf(f);
    if (!removeEntry(f)) {
        if (why)
            *why = QStringLiteral("%1 is %2 and cannot be removed (%3)")
                       .arg(p, QLatin1String(kind), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    fd = ::open(f.constData(), flags | O_EXCL, 0600);
    if (fd < 0 && why)
        *why = QStringLiteral("%1 cannot be made (%2)").arg(p, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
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
