/*
 * Reads and replaces small files through descriptors instead of repeated path lookups.
 * openFolder() opens the folder and checks it once, and the later open, rename and unlink are made
 * relative to that descriptor, so the folder that was checked is the one used. Reading checks the
 * opened file by the same ownership rule; writing fills a temporary file in that folder and
 * renames it over the target. Failures come back as an empty optional or false, without a reason.
 */
#include "platform/private_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbk {

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Ours alone: owned by this user, nobody else may read or write it.
bool isPrivate(const struct stat &st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

// The folder of `path`, opened without following a link, when it is ours
// alone; and the file name within it.
int openFolder(const QString &path, QByteArray *name)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || info.fileName().isEmpty())
        return -1;
    *name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // O_NOFOLLOW covers the last component only: a link further up the path is still resolved.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    // The mask 077 picks the group and other bits: a folder of mode 0700 leaves 0 and passes, one
    // of mode 0750 leaves 050 and is refused.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !isPrivate(st)) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor from here and has to close it; both callers wrap it in an Fd.
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

std::optional<QByteArray> readPrivateFile(const QString &path, qint64 cap)
{
    QByteArray name;
    const Fd folder(openFolder(path, &name));
    if (!folder.isValid())
        return std::nullopt;
    // Without O_NONBLOCK, opening a FIFO would hang here until a writer came, since the file type
    // is checked only once it is open.
    const Fd file(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return std::nullopt;
    struct stat st = {};
    // The size is tested before the buffer is allocated; a file of exactly `cap` bytes still
    // passes.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isPrivate(st) || st.st_size > cap)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The file became shorter after fstat(); the truncate() below drops the unread tail of the
        // buffer.
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes, FileSync sync)
{
    QByteArray name;
    const Fd folder(openFolder(path, &name));
    if (!folder.isValid())
        return false;
    const QByteArray temporary = "." + name + ".tmp-" + QByteArray::number(::getpid()) + "-"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // O_EXCL makes an existing name an error, so a file already there is never opened or
    // overwritten.
    const int fd = ::openat(folder.get(), temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // The umask can take bits away from the mode given to openat(), so fchmod() sets exactly 0600.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, bytes)
        && (sync == FileSync::none || ::fsync(fd) == 0);
    // close() stands first so that it runs even after a failed write; an error it reports also
    // stops the rename.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0;
    if (!ok)
        ::unlinkat(folder.get(), temporary.constData(), 0);
    return ok;
}

QString runtimeFilePath(const QString &fileName)
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    return QDir(folder).filePath(fileName);
}

} // namespace qbk
