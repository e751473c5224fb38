#include "platform/user_defaults.h"

#include <QSettings>

#include <atomic>

namespace qbk {

namespace {
std::atomic<UserDefaults *> g_shared{nullptr};

// QSettings treats "/" (and, on some systems, "\\") as a group separator;
// the client's keys are dotted and flat, and some hold ids from the service.
// Both separators and "%" are percent-encoded, so every key stays one key of
// the one group and no two keys share a stored name.
QString settingsKey(const QString &key)
{
    QString flat;
    flat.reserve(key.size());
    for (QChar c : key) {
        if (c == QLatin1Char('%'))
            flat += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            flat += QStringLiteral("%2F");
        else if (c == QLatin1Char('\\'))
            flat += QStringLiteral("%5C");
        else
            flat += c;
    }
    return QStringLiteral("defaults/") + flat;
}
} // namespace

bool UserDefaults::boolean(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return v.toBool();
}

double UserDefaults::number(const QString &key, double fallback) const
{
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : fallback;
}

UserDefaults *UserDefaults::shared()
{
    UserDefaults *d = g_shared.load();
    if (d)
        return d;
    static SettingsUserDefaults settings;
    return &settings;
}

void UserDefaults::setShared(UserDefaults *defaults) { g_shared.store(defaults); }

SettingsUserDefaults::SettingsUserDefaults()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillbrook"),
                                             QStringLiteral("Quillbrook")))
{ }

SettingsUserDefaults::SettingsUserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

SettingsUserDefaults::~SettingsUserDefaults() = default;

QVariant SettingsUserDefaults::value(const QString &key) const { return m_settings->value(settingsKey(key)); }

void SettingsUserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(settingsKey(key), value);
    m_settings->sync();
}

void SettingsUserDefaults::remove(const QString &key)
{
    m_settings->remove(settingsKey(key));
    m_settings->sync();
}

bool SettingsUserDefaults::contains(const QString &key) const { return m_settings->contains(settingsKey(key)); }

} // namespace qbk
