/*
 * Builds two small certificate authorities in memory with OpenSSL, one meant to be trusted and one
 * not, and issues server identities under them as Qt objects. The constructor makes the roots, the
 * intermediates and a stray certificate; identity() later makes a leaf for the requested case and
 * caches it under a mutex. OpenSSL handles are kept for signing, while callers get Qt copies made
 * through DER and PEM. The two hash functions go the other way, from a Qt certificate back to
 * OpenSSL, and use none of that state.
 */
#include "test_certificates.h"
#include "x509_extension.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace qbk::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Makes a new key at each call, so two cases that both end in the P-256 default, such as Default
// and OtherKey, get different keys.
Key makeKey(PeerIdentity kind)
{
    EVP_PKEY *key = nullptr;
    switch (kind) {
    case PeerIdentity::Rsa2048: key = EVP_RSA_gen(2048); break;
    case PeerIdentity::Rsa3072: key = EVP_RSA_gen(3072); break;
    case PeerIdentity::Rsa4096: key = EVP_RSA_gen(4096); break;
    case PeerIdentity::EcP384: key = EVP_EC_gen("P-384"); break;
    default: key = EVP_EC_gen("P-256"); break;
    }
    check(key != nullptr, "key generation failed");
    return Key(key);
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) { addX509Extension(cert, issuer, nid, value); }

// What a certificate says of itself: its name, whether it signs others,
// its alternative names and the days of its validity from today.
struct CertificateFields {
    // The callers fill these by position, so the order of the fields matters: {name, true, {}, -1,
    // 3650} is a CA valid from yesterday until 3650 days from now.
    QByteArray commonName;
    bool ca = false;
    QByteArray subjectAltName; // leaf only
    long notBeforeDays = -1;
    long notAfterDays = 30;
};

// Makes a certificate for `key`, signed by `issuerKey` under `issuer`
// (self-signed when issuer is null).
Cert makeCert(const CertificateFields &fields, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey)
{
    Cert cert(X509_new());
    X509 *c = cert.get();
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(c, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial number within 16 bytes in DER, which would put a zero
    // byte in front of a first byte such as 0xff.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(c), fields.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c), fields.notAfterDays * 86400L);
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Quillbrook Test"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(fields.commonName.constData()), -1, -1, 0);
    // The name must be complete by now, because a self-signed certificate copies it as its issuer
    // too.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    // Must come before the extensions: the subject key identifier below is a hash of this key.
    X509_set_pubkey(c, key);
    X509 *issuerCert = issuer ? issuer : c;
    if (fields.ca) {
        addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(c, issuerCert, NID_ext_key_usage, "serverAuth");
        if (!fields.subjectAltName.isEmpty())
            addExtension(c, issuerCert, NID_subject_alt_name, fields.subjectAltName.constData());
    }
    addExtension(c, issuerCert, NID_subject_key_identifier, "hash");
    // Takes the key identifier from the issuer's certificate, which has one because makeCert()
    // gave it one in the step above.
    if (issuer)
        addExtension(c, issuerCert, NID_authority_key_identifier, "keyid:always");
    // Signing comes last since the signature covers all the fields set so far. An issuer must be
    // passed with its own key: without it the certificate would name that issuer but be signed by
    // `key`.
    check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing failed");
    return cert;
}

QSslCertificate toQt(X509 *cert)
{
    // Without a buffer i2d_X509 only returns the length. The second call writes the bytes and
    // moves `p` past them, hence a pointer apart from `der`.
    int len = i2d_X509(cert, nullptr);
    QByteArray der(len, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &p);
    return QSslCertificate(der, QSsl::Der);
}

QSslKey toQt(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // The bytes belong to the BIO, so they are copied into `pem` before it is freed.
    long len = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(len));
    BIO_free(bio);
    const QSsl::KeyAlgorithm alg = EVP_PKEY_base_id(key) == EVP_PKEY_RSA ? QSsl::Rsa : QSsl::Ec;
    return QSslKey(pem, alg, QSsl::Pem, QSsl::PrivateKey);
}

// Returns a new X509 that the caller must free, or null when the DER cannot be parsed, as with a
// null certificate.
X509 *fromQt(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    return d2i_X509(nullptr, &p, der.size());
}

const QByteArray kLoopbackNames = "IP:127.0.0.1,DNS:localhost";

} // namespace

struct TestCertificates::Private {
    // Keys and certificates stay alive so that identity() can sign leaves after construction.
    // `mutex` guards `identities`, whose key is the PeerIdentity value.
    Key rootKey, intermediateKey, untrustedRootKey, untrustedIntermediateKey, strayKey;
    Cert root, intermediate, untrustedRoot, untrustedIntermediate, stray;
    QMutex mutex;
    QHash<int, ServerIdentity> identities;
};

TestCertificates &TestCertificates::shared()
{
    static TestCertificates instance;
    return instance;
}

TestCertificates::TestCertificates() : d(new Private)
{
    d->rootKey = makeKey(PeerIdentity::Rsa2048);
    d->root = makeCert({"Quillbrook Test Root", true, {}, -1, 3650}, d->rootKey.get(), nullptr, nullptr);
    d->intermediateKey = makeKey(PeerIdentity::EcP256);
    d->intermediate = makeCert({"Quillbrook Test Intermediate", true, {}, -1, 365}, d->intermediateKey.get(),
                               d->root.get(), d->rootKey.get());
    d->untrustedRootKey = makeKey(PeerIdentity::EcP256);
    d->untrustedRoot
        = makeCert({"Untrusted Test Root", true, {}, -1, 3650}, d->untrustedRootKey.get(), nullptr, nullptr);
    d->untrustedIntermediateKey = makeKey(PeerIdentity::EcP256);
    d->untrustedIntermediate
        = makeCert({"Untrusted Test Intermediate", true, {}, -1, 365}, d->untrustedIntermediateKey.get(),
                   d->untrustedRoot.get(), d->untrustedRootKey.get());
    d->strayKey = makeKey(PeerIdentity::EcP256);
    d->stray = makeCert({"Stray Test Certificate", true, {}, -1, 365}, d->strayKey.get(), nullptr, nullptr);
    m_root = toQt(d->root.get());
    m_intermediate = toQt(d->intermediate.get());
    m_untrustedRoot = toQt(d->untrustedRoot.get());
    m_untrustedIntermediate = toQt(d->untrustedIntermediate.get());
    m_stray = toQt(d->stray.get());
}

ServerIdentity TestCertificates::identity(PeerIdentity which)
{
    // Held through generation as well, so two threads asking for the same case get the same key
    // and chain. An exception leaves nothing in the cache for that case.
    QMutexLocker lock(&d->mutex);
    auto it = d->identities.constFind(int(which));
    if (it != d->identities.constEnd())
        return *it;

    CertificateFields fields{"127.0.0.1", false, kLoopbackNames, -1, 30};
    X509 *issuer = d->intermediate.get();
    EVP_PKEY *issuerKey = d->intermediateKey.get();
    QList<QSslCertificate> rest{m_intermediate};
    switch (which) {
    case PeerIdentity::Expired:
        // The start has to move too: the usual start of -1 would equal the new end and leave no
        // period of validity.
        fields.notBeforeDays = -10;
        fields.notAfterDays = -1;
        break;
    case PeerIdentity::WrongHost:
        fields.commonName = "wrong-host.invalid";
        fields.subjectAltName = "DNS:wrong-host.invalid";
        break;
    case PeerIdentity::UntrustedRoot:
        issuer = d->untrustedIntermediate.get();
        issuerKey = d->untrustedIntermediateKey.get();
        rest = {m_untrustedIntermediate, m_untrustedRoot};
        break;
    case PeerIdentity::ExtraCertificate: rest = {m_intermediate, m_stray}; break;
    default: break;
    }
    Key key = makeKey(which);
    Cert leaf = makeCert(fields, key.get(), issuer, issuerKey);
    ServerIdentity identity;
    identity.chain = QList<QSslCertificate>{toQt(leaf.get())} + rest;
    identity.key = toQt(key.get());
    if (identity.key.isNull())
        throw std::runtime_error("Qt could not load a generated key");
    d->identities.insert(int(which), identity);
    return identity;
}

QString TestCertificates::spkiSha256Base64(const QSslCertificate &certificate)
{
    X509 *cert = fromQt(certificate);
    if (!cert)
        return {};
    // Borrowed from `cert`, so it is not freed here and `cert` must outlive its use.
    EVP_PKEY *key = X509_get0_pubkey(cert);
    int len = i2d_PUBKEY(key, nullptr);
    QByteArray der(len, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_PUBKEY(key, &p);
    X509_free(cert);
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64());
}

QString TestCertificates::rsaPkcs1Sha256Base64(const QSslCertificate &certificate)
{
    X509 *cert = fromQt(certificate);
    if (!cert)
        return {};
    EVP_PKEY *key = X509_get0_pubkey(cert);
    // Encodes the bare key without the algorithm identifier that i2d_PUBKEY puts around it, so
    // this hash differs from spkiSha256Base64() for the same certificate.
    int len = i2d_PublicKey(key, nullptr);
    QByteArray der(len > 0 ? len : 0, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    if (len > 0)
        i2d_PublicKey(key, &p);
    X509_free(cert);
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64());
}

} // namespace qbk::test
