#pragma once

#include <QString>

namespace qbk {

// The application's own entry among the programs started with the user's
// desktop session.
class LoginItem {
public:
    enum class Status {
        NotRegistered, // no entry, or one that would not start this program
        Enabled, // starts this program at login
        RequiresApproval, // registered but held back until the user allows it
        NotFound, // the desktop offers no way to register
    };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Both return false with a reason in `error` (when given) on failure.
    virtual bool registerItem(QString *error = nullptr) = 0;
    virtual bool unregisterItem(QString *error = nullptr) = 0;
};

// A login item as an XDG autostart entry: <config home>/autostart/<id>.desktop
// whose Exec line starts the executable, with the executable as TryExec (so
// that a desktop skips the entry once the program is gone) and the
// installed icon. The status is read back from the file each time.
class XdgLoginItem final : public LoginItem {
public:
    // `configHome` empty: $XDG_CONFIG_HOME, else ~/.config.
    XdgLoginItem(QString desktopId, QString executablePath, QString configHome = {});

    // For this process: the id "quillbrook", the running executable (the
    // AppImage when run from one).
    static XdgLoginItem *forApplication();

    Status status() const override;
    bool registerItem(QString *error = nullptr) override;
    bool unregisterItem(QString *error = nullptr) override;

    QString entryPath() const;
    // The Exec value as it should read once the file's escapes are undone.
    QString execCommand() const;
    // The entry file's full text.
    QString entryText() const;

    // One Exec argument quoted as the Desktop Entry rules require: wrapped
    // in double quotes when it holds a reserved character (or is empty),
    // with '"', '`', '$' and '\' escaped inside the quotes; '%' doubled.
    static QString quoteExecArgument(const QString &argument);
    // A string value with the file's escapes (\\, \n, \t, \r, a leading \s).
    static QString escapeValue(const QString &value);
    static QString unescapeValue(const QString &value);

private:
    QString m_desktopId;
    QString m_executable;
    QString m_configHome;
};

} // namespace qbk
