/*
 * Builds one signal record as JSON from fixed defaults, then lays the caller's keys over them.
 */
#include "support/office_json.h"

namespace qbk::test {

QJsonObject signalJson(const QString &id, const QString &status, const QJsonObject &extra)
{
    QJsonObject o{{"id", id},
                  {"roomId", "room-1"},
                  {"typeId", "type-1"},
                  {"status", status},
                  {"createdAt", "2026-01-05T08:59:00Z"}};
    // insert() replaces an existing key, so `extra` wins.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

} // namespace qbk::test
