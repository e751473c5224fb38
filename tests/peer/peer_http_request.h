#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace qbk::test {

// One HTTP/1.1 request as the loopback office service read it.
struct PeerHttpRequest {
    QByteArray method;
    QByteArray rawPath; // the request target exactly as sent, query included
    QByteArray path; // rawPath without its query, still percent-encoded
    QByteArray query; // after "?", empty when none
    QByteArray version; // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body; // exact bytes
    quint16 port = 0; // the peer's port that received it

    // The first header of that name (case-insensitive), absent when none.
    std::optional<QByteArray> header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return std::nullopt;
    }
    bool hasHeader(const QByteArray &name) const { return header(name).has_value(); }

    std::optional<QByteArray> authorization() const { return header("Authorization"); }
    std::optional<QByteArray> contentType() const { return header("Content-Type"); }
    std::optional<QByteArray> appCheckToken() const { return header("X-QBK-AppCheck-Token"); }
};

} // namespace qbk::test
