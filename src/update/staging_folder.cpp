#include "update/staging_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qbk {

namespace {

// `path` is a folder of this user's that no one else may enter.
bool makePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::optional<QString> StagingFolder::createDownloadFolder(const QString &root)
{
    if (root.isEmpty() || !makePrivate(root))
        return std::nullopt;
    QByteArray pattern = QFile::encodeName(QDir(root).filePath(QStringLiteral("download-XXXXXX")));
    if (!::mkdtemp(pattern.data())) // 0700, a name nobody else chose
        return std::nullopt;
    return QFile::decodeName(pattern);
}

void StagingFolder::remove(const QString &folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

} // namespace qbk
