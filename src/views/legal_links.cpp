/*
 * Settles the site address once, from the bundle value when websiteFrom() accepts it and otherwise
 * from the built-in constant, and derives the page addresses from it with page(). The results are
 * function-local statics, so a bundle value that changes later has no effect and the returned
 * references stay valid while the program runs.
 */
#include "views/legal_links.h"

#include "platform/bundle_info.h"

namespace qbk {

namespace {
const char kProductWebsite[] = "https://quillbrook.app";
} // namespace

std::optional<QUrl> LegalLinks::websiteFrom(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

QUrl LegalLinks::page(const QUrl &site, const QString &path)
{
    QUrl url = site;
    QString base = site.path(QUrl::FullyEncoded);
    // Trailing slashes go first so that the join has a single separator: "/docs/" with "/terms"
    // gives "/docs/terms", and a bare "/" gives "/terms".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path, QUrl::StrictMode);
    return url;
}

const QUrl &LegalLinks::website()
{
    static const QUrl site = [] {
        if (auto fromBundle = websiteFrom(BundleInfo::main().value(QStringLiteral("QBKWebsiteURL"))))
            return *fromBundle;
        return QUrl(QString::fromLatin1(kProductWebsite));
    }();
    return site;
}

const QUrl &LegalLinks::terms()
{
    static const QUrl url = page(website(), QStringLiteral("/terms"));
    return url;
}

const QUrl &LegalLinks::privacy()
{
    static const QUrl url = page(website(), QStringLiteral("/privacy"));
    return url;
}

const QUrl &LegalLinks::eula()
{
    static const QUrl url = page(website(), QStringLiteral("/eula"));
    return url;
}

bool LegalLinks::isLegalLink(const QUrl &url) { return url == terms() || url == privacy() || url == eula(); }

} // namespace qbk
