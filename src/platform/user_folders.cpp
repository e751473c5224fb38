#include "platform/user_folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qbk::user_folders {

namespace {

QString absoluteEnvironmentPath(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// One quoted shell word as xdg-user-dirs writes it: backslash escapes.
std::optional<QString> unquoted(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        QChar c = value.at(i);
        if (c == u'\\' && i + 2 < value.size())
            c = value.at(++i);
        else if (c == u'"')
            return std::nullopt;
        out += c;
    }
    return out;
}

// Ours alone: a real folder of this user's that nobody else may enter.
bool ownPrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

// The XDG_DOWNLOAD_DIR value of a user-dirs.dirs text: "$HOME/…" (home
// relative) or an absolute path, in double quotes, the last line naming it
// winning; empty when there is none of that form.
QString downloadDirFromUserDirs(const QByteArray &text, const QString &home)
{
    QString found;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (!line.startsWith(QLatin1String("XDG_DOWNLOAD_DIR=")))
            continue;
        const std::optional<QString> value = unquoted(line.mid(int(sizeof "XDG_DOWNLOAD_DIR=") - 1));
        if (!value)
            continue;
        if (value->startsWith(QLatin1String("$HOME")) && (value->size() == 5 || value->at(5) == u'/'))
            found = QDir::cleanPath(home + value->mid(5));
        else if (value->startsWith(u'/'))
            found = QDir::cleanPath(*value);
    }
    return found;
}

// The same from the given home folder and configuration folder (empty:
// ~/.config).
QString downloadFolder(const QString &home, const QString &configHome)
{
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    const QString config = configHome.isEmpty() ? home + QStringLiteral("/.config") : configHome;
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly) && dirs.size() < 65536) {
        const QString named = downloadDirFromUserDirs(dirs.readAll(), QDir::cleanPath(home));
        if (!named.isEmpty())
            return named;
    }
    return QDir::cleanPath(home) + QStringLiteral("/Downloads");
}

} // namespace

QString downloadFolder()
{
    return downloadFolder(absoluteEnvironmentPath("HOME"), absoluteEnvironmentPath("XDG_CONFIG_HOME"));
}

QString cacheFolder()
{
    const QString cache = absoluteEnvironmentPath("XDG_CACHE_HOME");
    if (!cache.isEmpty())
        return cache;
    const QString home = absoluteEnvironmentPath("HOME");
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QStringLiteral("/.cache"));
}

QString privateTemporaryFolder(const QString &name)
{
    const QString mine = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/Quillbrook-%1").arg(::geteuid());
    const QString folder = mine + QLatin1Char('/') + name;
    if (!ownPrivateFolder(QFile::encodeName(mine)) || !ownPrivateFolder(QFile::encodeName(folder)))
        return {};
    return folder;
}

} // namespace qbk::user_folders
