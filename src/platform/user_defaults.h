#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace qbk {

// The user's stored settings: a flat map of keys to values.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Whether the key was ever set (and not removed since).
    virtual bool contains(const QString &key) const = 0;

    QString string(const QString &key) const { return value(key).toString(); }
    bool boolean(const QString &key, bool fallback = false) const;
    double number(const QString &key, double fallback = 0) const;

    // The process-wide defaults (QSettings unless a test installed others).
    static UserDefaults *shared();
    static void setShared(UserDefaults *defaults); // nullptr restores QSettings
};

// Backed by QSettings in the user's configuration folder.
class SettingsUserDefaults final : public UserDefaults {
public:
    SettingsUserDefaults();
    explicit SettingsUserDefaults(const QString &filePath); // an INI file
    ~SettingsUserDefaults() override;

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace qbk
