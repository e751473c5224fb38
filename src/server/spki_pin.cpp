/*
 * Decides whether a TLS peer's verified certificate chain holds a pinned public key.
 * acceptsConnection reads the configured pin, has verifiedChain rebuild the path from the sent
 * certificates to an anchor with OpenSSL, and lets chainMatches compare the digest of each
 * certificate on that path. A digest comes from the key bytes that externalRepresentation
 * extracts, put behind the prefix header() picks for the key's type and size. Certificates cross
 * between Qt and OpenSSL as DER, and failures on the way come back as empty values, which never
 * count as a match.
 */
#include "server/spki_pin.h"

#include "platform/bundle_info.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qbk {

namespace {

struct X509Free {
    void operator()(X509 *c) const { X509_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Null when the bytes do not parse, so callers must test the result. d2i_X509 advances the pointer
// it is given, hence the separate `p`.
X509Ptr toOpenSsl(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

// Only borrows `cert`. The first i2d_X509 call measures, the second writes and moves `p` to the
// end, so the array is read through `der` afterwards.
QSslCertificate toQt(X509 *cert)
{
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0)
        return QSslCertificate();
    QByteArray der(len, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &p);
    return QSslCertificate(der, QSsl::Der);
}

QByteArray fromHex(const char *hex) { return QByteArray::fromHex(QByteArray(hex)); }

// The digest depends on the exact bytes, so one key must always be written the same way.
// Uncompressed, a 256-bit key takes 1 + 32 + 32 = 65 bytes; compressed it would take 33 and hash
// differently.
QByteArray ecUncompressedPoint(EVP_PKEY *key)
{
    // Ask for the point in uncompressed form whatever form the certificate used.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> copy(EVP_PKEY_dup(key), &EVP_PKEY_free);
    // The format is set on a duplicate because `key` belongs to the certificate.
    EVP_PKEY *k = copy ? copy.get() : key;
    if (copy)
        EVP_PKEY_set_utf8_string_param(k, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED);
    // A null buffer asks for the size only; the second call fills the array and sets `len` to the
    // bytes written.
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &len) != 1 || len == 0)
        return {};
    QByteArray out(qsizetype(len), Qt::Uninitialized);
    if (EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char *>(out.data()), len, &len)
        != 1)
        return {};
    out.truncate(qsizetype(len));
    return out;
}

} // namespace

QString SPKIPin::configuredHash() { return BundleInfo::main().value(QStringLiteral("QBKPinnedSPKISHA256")); }

// DER states lengths up front, so a fixed prefix fits just one key size. An RSA key of 3072 bits,
// for example, matches no case and gets an empty prefix.
QByteArray SPKIPin::header(const QSslKey &key)
{
    if (key.isNull())
        return {};
    if (key.algorithm() == QSsl::Rsa) {
        if (key.length() == 2048)
            return fromHex("30820122300d06092a864886f70d01010105000382010f00");
        if (key.length() == 4096)
            return fromHex("30820222300d06092a864886f70d01010105000382020f00");
    } else if (key.algorithm() == QSsl::Ec) {
        if (key.length() == 256)
            return fromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200");
        if (key.length() == 384)
            return fromHex("3076301006072a8648ce3d020106052b81040022036200");
    }
    return {};
}

QByteArray SPKIPin::externalRepresentation(const QSslCertificate &certificate)
{
    X509Ptr cert = toOpenSsl(certificate);
    if (!cert)
        return {};
    // A get0 function lends its result: `key` is valid only while `cert` lives and must not be
    // freed.
    EVP_PKEY *key = X509_get0_pubkey(cert.get());
    if (!key)
        return {};
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: {
        const int len = i2d_PublicKey(key, nullptr); // PKCS #1 RSAPublicKey
        if (len <= 0)
            return {};
        QByteArray out(len, Qt::Uninitialized);
        auto *p = reinterpret_cast<unsigned char *>(out.data());
        i2d_PublicKey(key, &p);
        return out;
    }
    case EVP_PKEY_EC: return ecUncompressedPoint(key);
    default: {
        // Reached by key types such as Ed25519, whose raw key is 32 bytes. Types without a raw
        // form fail the size query and give an empty result.
        size_t len = 0;
        if (EVP_PKEY_get_raw_public_key(key, nullptr, &len) != 1 || len == 0)
            return {};
        QByteArray out(qsizetype(len), Qt::Uninitialized);
        if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(out.data()), &len) != 1)
            return {};
        return out;
    }
    }
}

QByteArray SPKIPin::sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The 32 hash bytes become 44 base64 characters, padding included; a pin must be written in that
// form to match.
QString SPKIPin::digest(const QSslCertificate &certificate)
{
    const QByteArray external = externalRepresentation(certificate);
    // Without this check an unreadable key would yield the digest of the prefix alone, which looks
    // like a real one.
    if (external.isEmpty())
        return {};
    return QString::fromLatin1(sha256(header(certificate.publicKey()) + external).toBase64());
}

bool SPKIPin::chainMatches(const QList<QSslCertificate> &chain, const QString &pin)
{
    for (const QSslCertificate &cert : chain) {
        const QString d = digest(cert);
        // The emptiness test keeps an empty pin from matching a certificate whose key could not be
        // read.
        if (!d.isEmpty() && d == pin)
            return true;
    }
    return false;
}

// The server may send certificates that have no part in the trust path, so the pin is compared
// with the path OpenSSL builds, not with the list as sent.
QList<QSslCertificate> SPKIPin::verifiedChain(const QList<QSslCertificate> &sent, const QList<QSslCertificate> &anchors,
                                              const QString &host)
{
    if (sent.isEmpty() || anchors.isEmpty())
        return {};
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    // Declared after the store and the stack, which it borrows, so that it is destroyed before
    // them.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!store || !untrusted || !ctx)
        return {};
    for (const QSslCertificate &anchor : anchors) {
        X509Ptr a = toOpenSsl(anchor);
        if (a)
            X509_STORE_add_cert(store.get(), a.get()); // takes its own reference
    }
    X509Ptr leaf = toOpenSsl(sent.first());
    if (!leaf)
        return {};
    // Starts at 1 because the leaf is passed separately. These are mere candidates for building
    // the path and lend no trust of their own.
    for (qsizetype i = 1; i < sent.size(); ++i) {
        X509Ptr c = toOpenSsl(sent[i]);
        // The push stores the pointer without taking a reference, so the stack owns it from then
        // on and `c` must let go. After a failed push `c` still owns it and frees it.
        if (c && sk_X509_push(untrusted.get(), c.get()) > 0)
            c.release();
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return {};
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    const QByteArray hostBytes = host.toUtf8();
    // An IP literal must be matched against the certificate's IP address entries, any other host
    // against its DNS names.
    if (QHostAddress address; address.setAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, hostBytes.constData()) != 1)
            return {};
    } else if (X509_VERIFY_PARAM_set1_host(param, hostBytes.constData(), size_t(hostBytes.size())) != 1) {
        return {};
    }
    if (X509_verify_cert(ctx.get()) != 1)
        return {};
    QList<QSslCertificate> chain;
    // The chain is lent by the context and runs from leaf to anchor. toQt makes independent
    // copies, so the returned list outlives the context.
    STACK_OF(X509) *built = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 0; built && i < sk_X509_num(built); ++i)
        chain.append(toQt(sk_X509_value(built, i)));
    return chain;
}

bool AppCheckPinningDelegate::acceptsConnection(const QSslConfiguration &connection,
                                                const QList<QSslCertificate> &anchors, const QString &host)
{
    const QString pin = SPKIPin::configuredHash();
    if (pin.isEmpty())
        return true; // ordinary verification only, which already passed
    const QList<QSslCertificate> chain = SPKIPin::verifiedChain(connection.peerCertificateChain(), anchors, host);
    // With a pin set, a chain that cannot be rebuilt is a refusal, and so is an empty list of
    // anchors.
    if (chain.isEmpty())
        return false;
    return SPKIPin::chainMatches(chain, pin);
}

} // namespace qbk
