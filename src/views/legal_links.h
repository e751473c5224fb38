#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qbk {

// The legal pages on the product web site: its address (the build setting
// QBKWebsiteURL, an https address; the build refuses any other) followed by
// "/terms", "/privacy" and "/eula". Each is built once, on first use.
// Screens link to these addresses only, never to one a text names.
struct LegalLinks {
    LegalLinks() = delete;

    static const QUrl &terms();
    static const QUrl &privacy();
    static const QUrl &eula(); // the licence agreement

    // The product web site of this build: the bundle's QBKWebsiteURL when
    // it is usable, else the product's own address.
    static const QUrl &website();
    // `text` as a web site address: https, a host, no user, query or
    // fragment; absent otherwise.
    static std::optional<QUrl> websiteFrom(const QString &text);
    // `site` with `path` ("/terms") appended to its path.
    static QUrl page(const QUrl &site, const QString &path);
    // One of the three addresses above.
    static bool isLegalLink(const QUrl &url);
};

} // namespace qbk
