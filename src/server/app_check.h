#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace qbk {

// The App Check build setting: sent in "X-QBK-AppCheck-Token" on the two
// token-less pairing calls. Read from the bundle info at each use.
namespace AppCheck {
inline constexpr char kHeaderName[] = "X-QBK-AppCheck-Token";
QString buildSecret(); // QBKDesktopBuildSecret, empty when absent
} // namespace AppCheck

// The trust anchors of the client's TLS connections. By default the
// system's root certificates; a test (or a private deployment) may replace
// them for the whole process. Certificate verification itself is never
// switched off.
namespace ServerTrust {
// Replaces the system roots by `anchors` for connections made from now
// on; an empty list restores the system roots.
void setCaCertificates(const QList<QSslCertificate> &anchors);
// The anchors in use: the replacement, or the system roots.
QList<QSslCertificate> caCertificates();
// True while setCaCertificates() has replaced the system roots.
bool hasCustomAnchors();
// The TLS configuration for a connection to the service: the default
// configuration with the anchors above and peer verification on.
QSslConfiguration sslConfiguration();
} // namespace ServerTrust

} // namespace qbk
