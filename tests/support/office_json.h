#pragma once

#include <QJsonObject>
#include <QString>

namespace qbk::test {

// A signal of the loopback service's default office (room "room-1", type
// "type-1"), as the service writes it; `extra` adds or replaces keys.
QJsonObject signalJson(const QString &id, const QString &status = QStringLiteral("waiting"),
                       const QJsonObject &extra = {});

} // namespace qbk::test
