/*
 * Reads a build setting from the bundle info and builds TLS configurations around one process-wide
 * list of trust anchors. An empty list stands for the system roots, and a mutex lets it be set and
 * read from different threads.
 */
#include "server/app_check.h"

#include "platform/bundle_info.h"

#include <QMutex>
#include <QMutexLocker>

namespace qbk {

QString AppCheck::buildSecret() { return BundleInfo::main().value(QStringLiteral("QBKDesktopBuildSecret")); }

namespace {
QMutex g_trustMutex;
QList<QSslCertificate> g_anchors;
} // namespace

void ServerTrust::setCaCertificates(const QList<QSslCertificate> &anchors)
{
    QMutexLocker lock(&g_trustMutex);
    g_anchors = anchors;
}

bool ServerTrust::hasCustomAnchors()
{
    QMutexLocker lock(&g_trustMutex);
    return !g_anchors.isEmpty();
}

QList<QSslCertificate> ServerTrust::caCertificates()
{
    {
        QMutexLocker lock(&g_trustMutex);
        if (!g_anchors.isEmpty())
            return g_anchors;
    }
    return QSslConfiguration::systemCaCertificates();
}

QSslConfiguration ServerTrust::sslConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // The mutex is released between these two calls. If the list is emptied in between,
    // caCertificates() returns the system roots, so the configuration still gets a list.
    if (hasCustomAnchors())
        conf.setCaCertificates(caCertificates());
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::SecureProtocols);
    return conf;
}

} // namespace qbk
