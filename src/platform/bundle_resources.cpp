/*
 * Finds a data file next to the executable or in the installed data folder, in that order, and
 * gives its path, or an empty one when neither holds it.
 */
#include "platform/bundle_resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QBK_RESOURCES_FROM_BINDIR
#error "QBK_RESOURCES_FROM_BINDIR names the installed data folder relative to the executable's"
#endif

namespace qbk {

QStringList BundleResources::folders(const QString &executableFolder)
{
    const QDir dir(executableFolder);
    return {dir.absolutePath(), QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(QBK_RESOURCES_FROM_BINDIR)))};
}

QString BundleResources::find(const QString &relativeName, const QStringList &folders)
{
    if (relativeName.isEmpty())
        return {};
    for (const QString &folder : folders) {
        const QFileInfo info(QDir(folder).filePath(relativeName));
        // A folder of the same name is passed over; a hit is returned with symbolic links
        // resolved.
        if (info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}

QString BundleResources::find(const QString &relativeName)
{
    // applicationDirPath() needs an application object, so a lookup before one exists finds
    // nothing.
    if (!QCoreApplication::instance())
        return {};
    return find(relativeName, folders(QCoreApplication::applicationDirPath()));
}

} // namespace qbk
