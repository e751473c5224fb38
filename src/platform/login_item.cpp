/*
 * Keeps an XDG autostart entry for the program: a .desktop file in the configuration folder's
 * autostart directory, which the session reads at login. No state is cached, so each status query
 * reads the file again and compares its Exec value with the command this instance would write.
 * Writing quotes the path for Exec first and then escapes it as a desktop entry value; reading
 * undoes only the value escaping and compares the quoted forms. Registration replaces the whole
 * file, and unregistration deletes it.
 */
#include "platform/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qbk {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Characters that force an Exec argument into double quotes. The percent sign is not among them:
// it is doubled instead, with or without quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The key=value pairs of the [Desktop Entry] group, values still escaped.
QHash<QString, QString> desktopEntryKeys(const QString &text)
{
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the collecting, so an Exec key in an action group is not
            // mistaken for the entry's own.
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // Splits at the first equals sign, so a value may contain more of them; a line with no key
        // before it is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key)) // the first occurrence counts
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

} // namespace

// An empty configHome means the environment decides; a given one is used as it stands.
XdgLoginItem::XdgLoginItem(QString desktopId, QString executablePath, QString configHome)
    : m_desktopId(std::move(desktopId)), m_executable(std::move(executablePath)), m_configHome(std::move(configHome))
{
    if (m_configHome.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        // The base directory rules ignore a relative $XDG_CONFIG_HOME.
        m_configHome = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    }
}

XdgLoginItem *XdgLoginItem::forApplication()
{
    // Built once, on the first call, so later changes to the environment have no effect. The
    // application object must exist by then, and the caller does not own the result.
    static XdgLoginItem item = [] {
        QString exe = QCoreApplication::applicationFilePath();
        // Run from an AppImage, the executable is inside a mount that goes
        // away; the image itself is what starts the program again.
        const QString appImage = qEnvironmentVariable("APPIMAGE");
        if (QDir::isAbsolutePath(appImage) && QFileInfo(appImage).isFile())
            exe = appImage;
        return XdgLoginItem(QStringLiteral("quillbrook"), exe);
    }();
    return &item;
}

QString XdgLoginItem::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/") + m_desktopId + QStringLiteral(".desktop");
}

// Turns one argument into its Exec form: /opt/my app becomes "/opt/my app" in quotes, and /opt/50%
// becomes /opt/50%% without them, since a single percent sign would start a field code. An empty
// argument becomes a pair of quotes, as it would vanish otherwise.
QString XdgLoginItem::quoteExecArgument(const QString &argument)
{
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || isReserved(c);
    QString out;
    if (needsQuotes)
        out += QLatin1Char('"');
    for (QChar c : argument) {
        if (needsQuotes
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    if (needsQuotes)
        out += QLatin1Char('"');
    return out;
}

// Applied after the Exec quoting, so a dollar sign in the path, already \$ by then, is stored as
// \\$. Only a leading space needs \s, because readers trim the blanks around a value.
QString XdgLoginItem::escapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString XdgLoginItem::unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Consumes both characters of the pair, so \\n yields a backslash and an n, not a line
        // break.
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else {
            // Not a value escape: left for the Exec quoting rules.
            out += c;
            out += n;
        }
    }
    return out;
}

QString XdgLoginItem::execCommand() const { return quoteExecArgument(m_executable); }

QString XdgLoginItem::entryText() const
{
    QString text = kGroup + QLatin1Char('\n');
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Quillbrook\n");
    text += QStringLiteral("Exec=") + escapeValue(execCommand()) + QLatin1Char('\n');
    // A removed program is skipped at login rather than started in vain.
    text += QStringLiteral("TryExec=") + escapeValue(m_executable) + QLatin1Char('\n');
    text += QStringLiteral("Icon=com.quillbrook.desktop\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text;
}

// Enabled requires a readable entry that is not switched off and starts this very executable.
// After the program has moved, the old entry therefore counts as not registered until
// registerItem() rewrites it.
LoginItem::Status XdgLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    const auto keys = desktopEntryKeys(QString::fromUtf8(file.read(1 << 16)));
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")
        || keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::NotRegistered;
    // Unescaping leaves \$ alone, so an entry holding either \$ or \\$ matches the same command.
    if (!keys.contains(QStringLiteral("Exec")) || unescapeValue(keys.value(QStringLiteral("Exec"))) != execCommand())
        return Status::NotRegistered;
    return Status::Enabled;
}

bool XdgLoginItem::registerItem(QString *error)
{
    // The session starts the entry from a working directory of its own, where a relative path
    // would not resolve reliably.
    if (!QDir::isAbsolutePath(m_executable)) {
        setError(error, QStringLiteral("The program's path is not absolute."));
        return false;
    }
    const QString dir = QFileInfo(entryPath()).absolutePath();
    if (!QDir().mkpath(dir)) {
        setError(error, QStringLiteral("Cannot create %1.").arg(dir));
        return false;
    }
    // Written to a temporary file and moved into place by commit(), so a failure leaves an earlier
    // entry intact. Commit also reports errors from the write before it.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    file.write(entryText().toUtf8());
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool XdgLoginItem::unregisterItem(QString *error)
{
    QFile file(entryPath());
    // An entry that is already absent counts as success, so repeated calls are harmless.
    if (!file.exists() || file.remove())
        return true;
    setError(error, file.errorString());
    return false;
}

} // namespace qbk
