#include "signed_image.h"

#include "peer/x509_extension.h"

#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qbk::test {

namespace {

void must(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

struct Identity {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
};

// A certificate for a new key: a CA when `ou` is null, else a leaf with that
// OU and the given extended key usage. Self-signed without an issuer.
Identity issue(const char *cn, const char *ou, const char *eku, const Identity *issuer)
{
    Identity id;
    id.key = EVP_EC_gen("P-256");
    must(id.key, "key");
    id.cert = X509_new();
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), long(QRandomGenerator::global()->bounded(1, 1 << 30)));
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 30 * 86400L);
    X509_NAME *name = X509_get_subject_name(id.cert);
    auto add = [name](const char *field, const char *value) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char *>(value), -1, -1,
                                   0);
    };
    add("O", "Quillbrook Test Signing");
    if (ou)
        add("OU", ou);
    add("CN", cn);
    X509 *issuerCert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuerCert));
    X509_set_pubkey(id.cert, id.key);
    if (!ou) {
        addX509Extension(id.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addX509Extension(id.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addX509Extension(id.cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addX509Extension(id.cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addX509Extension(id.cert, issuerCert, NID_ext_key_usage, eku);
    }
    addX509Extension(id.cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer)
        addX509Extension(id.cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    must(X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256()) > 0, "sign");
    return id;
}

// Made once per process and kept for its lifetime.
struct Authorities {
    Identity anchor, intermediate, team, otherTeam, otherRoot, otherRootLeaf, mailOnly;
    Authorities()
    {
        anchor = issue("Quillbrook Test Anchor", nullptr, nullptr, nullptr);
        intermediate = issue("Quillbrook Test Developer CA", nullptr, nullptr, &anchor);
        team = issue("Developer ID: Quillbrook", kTestTeam, "codeSigning", &intermediate);
        otherTeam = issue("Developer ID: Someone Else", kOtherTeam, "codeSigning", &intermediate);
        otherRoot = issue("Another Root", nullptr, nullptr, nullptr);
        otherRootLeaf = issue("Developer ID: Quillbrook", kTestTeam, "codeSigning", &otherRoot);
        mailOnly = issue("Quillbrook Mail", kTestTeam, "emailProtection", &intermediate);
    }
};

Authorities &authorities()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static Authorities a;
    return a;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    putBe32(b, 0, v);
    return b;
}

QByteArray sha256(const QByteArray &bytes)
{
    unsigned char out[32];
    unsigned int n = 0;
    must(EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &n, EVP_sha256(), nullptr) == 1, "digest");
    return QByteArray(reinterpret_cast<const char *>(out), int(n));
}

QByteArray signDetached(const QByteArray &content, const Identity &leaf, const QList<X509 *> &chain)
{
    STACK_OF(X509) *certs = sk_X509_new_null();
    for (X509 *c : chain)
        sk_X509_push(certs, c);
    BIO *in = BIO_new_mem_buf(content.constData(), int(content.size()));
    CMS_ContentInfo *cms = CMS_sign(leaf.cert, leaf.key, certs, in, CMS_DETACHED | CMS_BINARY);
    must(cms, "cms");
    BIO *out = BIO_new(BIO_s_mem());
    must(i2d_CMS_bio(out, cms) == 1, "cms der");
    char *data = nullptr;
    const long len = BIO_get_mem_data(out, &data);
    QByteArray der(data, int(len));
    BIO_free(out);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
    sk_X509_free(certs);
    return der;
}

} // namespace

void putBe32(QByteArray &b, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

void putBe64(QByteArray &b, qint64 at, quint64 v)
{
    putBe32(b, at, quint32(v >> 32));
    putBe32(b, at + 4, quint32(v));
}

static QByteArray pemOf(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(len));
    BIO_free(bio);
    return pem;
}

QByteArray testAnchorPem() { return pemOf(authorities().anchor.cert); }

QByteArray otherRootPem() { return pemOf(authorities().otherRoot.cert); }

QByteArray imageContent(qint64 size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(rng.generate() & 0xff);
    return b;
}

SignedImage makeSignedImage(const QByteArray &content, Signer signer, int pageSizeLog2)
{
    const qint64 dataSize = content.size();
    // The trailer, its signature size written last (the code directory
    // hashes it with that field zeroed).
    QByteArray trailer(512, '\0');
    trailer.replace(0, 4, "koly");
    putBe32(trailer, 4, 4);
    putBe32(trailer, 8, 512);
    putBe64(trailer, 296, quint64(dataSize));

    const QByteArray requirements = be32(0xfade0c01) + be32(12) + be32(0);

    // Code directory, version 0x20200: header, identifier, team, hashes.
    const QByteArray ident = QByteArrayLiteral("com.quillbrook.desktop\0");
    const QByteArray team = QByteArray(kTestTeam) + '\0';
    const int nSpecial = 7;
    const qint64 page = pageSizeLog2 == 0 ? dataSize : qint64(1) << pageSizeLog2;
    QList<QByteArray> codeHashes;
    for (qint64 start = 0; start < dataSize; start += page)
        codeHashes.append(sha256(content.mid(start, std::min(page, dataSize - start))));
    const quint32 header = 52;
    const quint32 identOffset = header;
    const quint32 teamOffset = identOffset + quint32(ident.size());
    const quint32 hashOffset = teamOffset + quint32(team.size()) + nSpecial * 32;
    const quint32 cdLength = hashOffset + quint32(codeHashes.size()) * 32;
    QByteArray cd(cdLength, '\0');
    putBe32(cd, 0, 0xfade0c02);
    putBe32(cd, 4, cdLength);
    putBe32(cd, 8, 0x20200);
    putBe32(cd, 16, hashOffset);
    putBe32(cd, 20, identOffset);
    putBe32(cd, 24, nSpecial);
    putBe32(cd, 28, quint32(codeHashes.size()));
    putBe32(cd, 32, quint32(dataSize));
    cd[36] = char(32);
    cd[37] = char(2);
    cd[39] = char(pageSizeLog2);
    putBe32(cd, 48, teamOffset);
    cd.replace(identOffset, ident.size(), ident);
    cd.replace(teamOffset, team.size(), team);
    cd.replace(hashOffset - 2 * 32, 32, sha256(requirements));
    cd.replace(hashOffset - 6 * 32, 32, sha256(trailer));
    for (int i = 0; i < codeHashes.size(); ++i)
        cd.replace(hashOffset + i * 32, 32, codeHashes[i]);

    Authorities &a = authorities();
    QByteArray cms;
    switch (signer) {
    case Signer::Team: cms = signDetached(cd, a.team, {a.intermediate.cert}); break;
    case Signer::OtherTeam: cms = signDetached(cd, a.otherTeam, {a.intermediate.cert}); break;
    case Signer::OtherRoot: cms = signDetached(cd, a.otherRootLeaf, {a.otherRoot.cert}); break;
    case Signer::TeamWithoutCodeSigning: cms = signDetached(cd, a.mailOnly, {a.intermediate.cert}); break;
    case Signer::AdHoc: break;
    }
    const QByteArray wrapper = be32(0xfade0b01) + be32(quint32(8 + cms.size())) + cms;

    const quint32 indexEnd = 12 + 3 * 8;
    const quint32 cdAt = indexEnd;
    const quint32 reqAt = cdAt + cdLength;
    const quint32 cmsAt = reqAt + quint32(requirements.size());
    const quint32 total = cmsAt + quint32(wrapper.size());
    QByteArray superblob = be32(0xfade0cc0) + be32(total) + be32(3) + be32(0) + be32(cdAt) + be32(2) + be32(reqAt)
        + be32(0x10000) + be32(cmsAt) + cd + requirements + wrapper;

    putBe64(trailer, 304, quint64(superblob.size()));
    SignedImage image;
    image.bytes = content + superblob + trailer;
    image.dataSize = dataSize;
    image.signatureOffset = dataSize;
    image.signatureSize = superblob.size();
    image.codeDirectoryOffset = dataSize + cdAt;
    image.requirementsOffset = dataSize + reqAt;
    return image;
}

} // namespace qbk::test
