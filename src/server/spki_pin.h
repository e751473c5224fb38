#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace qbk {

// Public-key pinning of the REST connections. The pin is the base64
// SHA-256 of one DER SubjectPublicKeyInfo; a connection is accepted when
// the normal certificate verification passed and some certificate of the
// chain as verified (leaf to trust anchor) carries a key with that digest.
namespace SPKIPin {

// QBKPinnedSPKISHA256, empty when absent. Read at each use.
QString configuredHash();

// The DER prefix that turns a key's external representation into its
// SubjectPublicKeyInfo: RSA 2048/4096 and EC 256/384 bits; empty for any
// other key (or a null key).
QByteArray header(const QSslKey &key);

// The key's external representation: PKCS #1 RSAPublicKey DER for RSA,
// the uncompressed point (04 || X || Y) for elliptic curves, the raw key
// for other algorithms that have one. Empty when it cannot be had.
QByteArray externalRepresentation(const QSslCertificate &certificate);

QByteArray sha256(const QByteArray &bytes);

// base64 SHA-256 of header(key) followed by the external representation;
// empty when the certificate's key cannot be read.
QString digest(const QSslCertificate &certificate);

// Whether some certificate of `chain` (leaf first) has the digest `pin`,
// compared character for character.
bool chainMatches(const QList<QSslCertificate> &chain, const QString &pin);

// The chain from `sent` (what the server sent, leaf first) to one of
// `anchors`, as standard verification for a TLS server named `host` builds
// it (the anchor included). Empty when the certificates do not verify.
// Certificates the server sent that are not part of that path are not in it.
QList<QSslCertificate> verifiedChain(const QList<QSslCertificate> &sent, const QList<QSslCertificate> &anchors,
                                     const QString &host);

} // namespace SPKIPin

// The pinning decision for one REST connection whose handshake succeeded
// (so the normal verification passed).
class AppCheckPinningDelegate {
public:
    // True when no pin is configured, or when the chain verified against
    // `anchors` for `host` holds a key with the configured digest.
    static bool acceptsConnection(const QSslConfiguration &connection, const QList<QSslCertificate> &anchors,
                                  const QString &host);
};

} // namespace qbk
