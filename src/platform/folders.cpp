#include "platform/folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace qbk::folders {

bool makeMissing(const QString &path, mode_t mode)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QByteArray target = QFile::encodeName(QDir::cleanPath(path));
    // Each prefix ending before a slash, then the whole path.
    for (qsizetype end = 1; end <= target.size(); ++end) {
        if (end < target.size() && target.at(end) != '/')
            continue;
        const QByteArray part = target.left(end);
        struct stat st { };
        if (::stat(part.constData(), &st) != 0) {
            if (errno != ENOENT || (::mkdir(part.constData(), mode) != 0 && errno != EEXIST))
                return false;
            if (::stat(part.constData(), &st) != 0) // made now, or by someone else meanwhile
                return false;
        }
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

} // namespace qbk::folders
