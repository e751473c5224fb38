/*
 * Loads a JSON file of settings into a string dictionary and holds one shared copy for the
 * process. main() fills that copy on first use unless setMain() has already put one there; both
 * take the same mutex.
 */
#include "platform/bundle_info.h"

#include "platform/bundle_resources.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <optional>

namespace qbk {

namespace {
QMutex g_mutex;
std::optional<BundleInfo> g_main;
} // namespace

BundleInfo BundleInfo::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return {};
    QHash<QString, QString> values;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // Values of other JSON types are left out, so they read as absent keys.
        if (it->isString())
            values.insert(it.key(), it->toString());
    }
    return BundleInfo(std::move(values));
}

const BundleInfo &BundleInfo::main()
{
    QMutexLocker lock(&g_mutex);
    // An empty result is stored too, so a failed load is not retried.
    if (!g_main) {
        QString path = qEnvironmentVariable("QBK_INFO_FILE");
        if (path.isEmpty())
            path = BundleResources::find(QStringLiteral("Info.json"));
        g_main = path.isEmpty() ? BundleInfo() : fromFile(path);
    }
    return *g_main;
}

void BundleInfo::setMain(const BundleInfo &info)
{
    QMutexLocker lock(&g_mutex);
    g_main = info;
}

} // namespace qbk
