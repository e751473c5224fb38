#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace qbk::test {

// The server identities the loopback office service can present. Every one
// is generated in memory the first time it is asked for (nothing is written
// to disk), with a key of its own unless noted.
enum class PeerIdentity {
    Default, // EC P-256 leaf for 127.0.0.1 and localhost, under the intermediate
    OtherKey, // like Default, another EC P-256 key
    Expired, // like Default, valid until yesterday
    WrongHost, // like Default, names only "wrong-host.invalid"
    UntrustedRoot, // a chain to a root no client is told to trust; the server sends that root too
    ExtraCertificate, // Default's chain plus an unrelated self-signed certificate sent after it
    Rsa2048,
    Rsa3072,
    Rsa4096,
    EcP256,
    EcP384,
};

// What a TLS server presents: its chain (leaf first, as sent) and the leaf's key.
struct ServerIdentity {
    QList<QSslCertificate> chain;
    QSslKey key;

    QSslCertificate leaf() const { return chain.value(0); }
};

// A test certificate authority: a root, an intermediate under it, and the
// leaf identities above. One per process, made on first use; thread-safe.
class TestCertificates {
public:
    static TestCertificates &shared();

    // The root a client must trust to talk to the loopback service.
    QSslCertificate root() const { return m_root; }
    QSslCertificate intermediate() const { return m_intermediate; }
    QSslCertificate untrustedRoot() const { return m_untrustedRoot; }
    // The certificate the ExtraCertificate identity sends outside its chain.
    QSslCertificate strayCertificate() const { return m_stray; }

    ServerIdentity identity(PeerIdentity which);

    // base64 (with padding) of SHA-256 over the certificate's whole DER
    // SubjectPublicKeyInfo, computed straight from the certificate.
    static QString spkiSha256Base64(const QSslCertificate &certificate);
    // base64 of SHA-256 over the key's PKCS #1 RSAPublicKey DER (RSA keys only).
    static QString rsaPkcs1Sha256Base64(const QSslCertificate &certificate);

private:
    TestCertificates();

    QSslCertificate m_root;
    QSslCertificate m_intermediate;
    QSslCertificate m_untrustedRoot;
    QSslCertificate m_untrustedIntermediate;
    QSslCertificate m_stray;
    struct Private;
    Private *d;
};

} // namespace qbk::test
