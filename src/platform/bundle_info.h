#pragma once

#include <QHash>
#include <QString>

namespace qbk {

// The application bundle's information dictionary: version strings and the
// build settings (the "QBK…" keys). Read once at start from the Info.json
// that the build generates, one of the bundle's resources.
class BundleInfo {
public:
    BundleInfo() = default;
    explicit BundleInfo(QHash<QString, QString> values) : m_values(std::move(values)) { }

    // Reads a JSON object of string values. Returns an empty dictionary when
    // the file is missing or malformed.
    static BundleInfo fromFile(const QString &path);

    // The process-wide dictionary: loaded on first use from $QBK_INFO_FILE
    // when set, else the bundle's Info.json (BundleResources), unless a test
    // set one.
    static const BundleInfo &main();
    static void setMain(const BundleInfo &info);

    QString value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }

    QString shortVersion() const { return value(QStringLiteral("CFBundleShortVersionString")); }
    QString bundleVersion() const { return value(QStringLiteral("CFBundleVersion")); }

private:
    QHash<QString, QString> m_values;
};

} // namespace qbk
