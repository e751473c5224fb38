/*
 * Builds disk images in memory with an embedded signature, making the keys, certificates, CMS data
 * and timestamp tokens with OpenSSL at run time. makeSignedImage hashes the content into one or
 * two code directories, has cmsFor pick a signer for them, and packs directories, requirements and
 * CMS into one blob between content and trailer. The order is fixed: the directories hash the
 * trailer while its signature size is still zero, the CMS covers finished directories, and a
 * timestamp covers the finished CMS signature. The standing certificates are shared by the whole
 * process and made on the first call of authorities().
 */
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
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <stdexcept>

namespace qbk::test {

namespace {

// A long, as X509_gmtime_adj takes its offset in seconds as one: -90 days become -7776000.
constexpr long kDay = 86400L;

// Stops the fixture at the failing step with an exception naming it, rather than letting a
// half-made image reach a test. The argument is evaluated in every build, unlike that of assert,
// so callers put the OpenSSL call itself in it.
void must(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Plain pointers without a destructor: copies share the same OpenSSL objects. Those in Authorities
// are kept until the process ends; cmsFor frees the two it makes for a single image.
struct Identity {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
};

// Picks the extensions in issue(): authority makes a CA, the other three make end certificates
// that differ in their extended key usage alone.
enum class Use { authority, codeSigning, mail, timestamping };

// An extension by its dotted name, its value DER NULL.
void addMarker(X509 *cert, const char *oid, bool critical)
{
    // The 1 accepts dotted numbers only, so the text is not looked up among OpenSSL's names.
    ASN1_OBJECT *object = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
    const unsigned char null[] = {0x05, 0x00};
    ASN1_OCTET_STRING_set(value, null, 2);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, object, critical ? 1 : 0, value);
    // X509_add_ext stores a copy at the end of the list (-1), so the extension is still ours to
    // free.
    must(ext && X509_add_ext(cert, ext, -1) == 1, "marker");
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(object);
}

// A certificate for a new key, valid from `fromDays` to `toDays` around
// now, with the given markers. Self-signed without an issuer.
Identity issue(const char *cn, const char *ou, Use use, const Identity *issuer, long fromDays = -1, long toDays = 30,
               const QList<const char *> &criticalMarkers = {})
{
    Identity id;
    id.key = EVP_EC_gen("P-256");
    must(id.key, "key");
    id.cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the one that may carry extensions.
    X509_set_version(id.cert, 2);
    // Random from 1 to 2^30 - 1. A CMS signer is named by issuer and serial number, so
    // certificates of one issuer need different ones.
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), long(QRandomGenerator::global()->bounded(1, 1 << 30)));
    // Both offsets count from now and may be negative: -60 and -30 give a certificate that ended a
    // month ago.
    X509_gmtime_adj(X509_getm_notBefore(id.cert), fromDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), toDays * kDay);
    // This name belongs to the certificate: entries added through it change the certificate
    // directly, and it must not be freed.
    X509_NAME *name = X509_get_subject_name(id.cert);
    auto add = [name](const char *field, const char *value) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char *>(value), -1, -1,
                                   0);
    };
    add("O", "Quillbrook Test Signing");
    if (ou)
        add("OU", ou);
    add("CN", cn);
    // Without an issuer the certificate stands in as its own. The issuer name is copied here, so
    // the subject must be complete by now or a self-signed certificate would name someone else.
    X509 *issuerCert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuerCert));
    X509_set_pubkey(id.cert, id.key);
    switch (use) {
    case Use::authority:
        addX509Extension(id.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addX509Extension(id.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Use::codeSigning:
    case Use::mail:
    case Use::timestamping:
        addX509Extension(id.cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addX509Extension(id.cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        // OpenSSL's timestamp code takes a signer certificate only if timeStamping is its sole
        // extended usage and marked critical; the other two usages need no such mark.
        addX509Extension(id.cert, issuerCert, NID_ext_key_usage,
                         use == Use::codeSigning ? "codeSigning"
                             : use == Use::mail  ? "emailProtection"
                                                 : "critical,timeStamping");
        break;
    }
    for (const char *oid : criticalMarkers)
        addMarker(id.cert, oid, true);
    // A hash of the public key, which therefore has to be set first. The authority key identifier
    // below copies this value from the issuer, and that works because issue() gives one to each
    // certificate it makes.
    addX509Extension(id.cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer)
        addX509Extension(id.cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    // Last, since the signature covers every field and extension above. X509_sign returns the
    // signature's length, or 0 on failure.
    must(X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256()) > 0, "sign");
    return id;
}

// Made once per process and kept for its lifetime.
struct Authorities {
    // Two trees: anchor issues intermediate, which issues team, otherTeam, mailOnly, expired and
    // timestamps; otherRoot issues otherRootLeaf and otherTimestamps.
    Identity anchor, intermediate, team, otherTeam, otherRoot, otherRootLeaf, mailOnly, expired, timestamps,
        otherTimestamps;
    Authorities()
    {
        // Issuers come before what they issue, as issue() reads their key and certificate. The
        // authorities start 90 days back so that the expired leaf (from day -60) and a timestamp
        // of 45 days ago fall within their validity.
        anchor = issue("Quillbrook Test Anchor", nullptr, Use::authority, nullptr, -90, 30);
        intermediate = issue("Quillbrook Test Developer CA", nullptr, Use::authority, &anchor, -90, 30);
        team = issue("Developer ID: Quillbrook", kTestTeam, Use::codeSigning, &intermediate);
        otherTeam = issue("Developer ID: Someone Else", kOtherTeam, Use::codeSigning, &intermediate);
        otherRoot = issue("Another Root", nullptr, Use::authority, nullptr, -90, 30);
        // Same common name and team as `team`: only the chain tells the two apart.
        otherRootLeaf = issue("Developer ID: Quillbrook", kTestTeam, Use::codeSigning, &otherRoot);
        mailOnly = issue("Quillbrook Mail", kTestTeam, Use::mail, &intermediate);
        // The default timestamp, 45 days ago, lies inside this window of 60 to 30 days ago, so
        // this leaf can be paired with a timestamp from when it was still valid.
        expired = issue("Developer ID: Quillbrook", kTestTeam, Use::codeSigning, &intermediate, -60, -30);
        timestamps = issue("Quillbrook Test Timestamps", nullptr, Use::timestamping, &intermediate, -80, 30);
        otherTimestamps = issue("Other Timestamps", nullptr, Use::timestamping, &otherRoot, -80, 30);
    }
};

// The lock is released on return, so cmsFor and signDetached may both call this in turn. The
// constructor of Authorities must not: QMutex is not recursive, and it would wait for itself.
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

// The result is as long as the hash: 20 bytes for SHA-1, 32 for SHA-256. Empty input is hashed
// like any other.
QByteArray digest(const QByteArray &bytes, const EVP_MD *md)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    must(EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &n, md, nullptr) == 1, "digest");
    return QByteArray(reinterpret_cast<const char *>(out), int(n));
}

// Runs one of the three encoders below on a memory BIO. The void pointer hides the type, so
// encoder and object must be paired by hand: the compiler will not notice a mismatch.
QByteArray derOf(int (*encode)(BIO *, void *), void *object)
{
    BIO *out = BIO_new(BIO_s_mem());
    must(encode(out, object) == 1, "der");
    char *data = nullptr;
    const long len = BIO_get_mem_data(out, &data);
    // `data` points into the BIO, so the bytes are copied before it is freed.
    QByteArray der(data, int(len));
    BIO_free(out);
    return der;
}

int encodeCms(BIO *out, void *cms) { return i2d_CMS_bio(out, static_cast<CMS_ContentInfo *>(cms)); }
int encodeToken(BIO *out, void *token) { return i2d_PKCS7_bio(out, static_cast<PKCS7 *>(token)); }
int encodeRequest(BIO *out, void *request) { return i2d_TS_REQ_bio(out, static_cast<TS_REQ *>(request)); }

// Gives the token the time its caller chose instead of the system clock's; returning 1 tells
// OpenSSL that the time is valid.
int stampTime(TS_RESP_CTX *, void *data, long *sec, long *usec)
{
    *sec = *static_cast<long *>(data);
    *usec = 0;
    return 1;
}

// A timestamp token over `imprint` (a SHA-256 digest) stating `at`.
QByteArray timestampToken(const QByteArray &imprint, const Identity &authority, X509 *chain, long at)
{
    // OpenSSL issues tokens only in answer to an encoded request, so one is built here and read
    // back below. The setters of imprint, request and policy copy their arguments, hence the frees
    // at the end.
    TS_REQ *request = TS_REQ_new();
    TS_REQ_set_version(request, 1);
    TS_MSG_IMPRINT *message = TS_MSG_IMPRINT_new();
    X509_ALGOR *algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(message, algorithm);
    TS_MSG_IMPRINT_set_msg(message, reinterpret_cast<unsigned char *>(const_cast<char *>(imprint.constData())),
                           int(imprint.size()));
    TS_REQ_set_msg_imprint(request, message);
    // Asks for the certificates in the token; without it the signer's certificate and `chain`
    // would be left out.
    TS_REQ_set_cert_req(request, 1);
    const QByteArray requestDer = derOf(encodeRequest, request);

    TS_RESP_CTX *context = TS_RESP_CTX_new();
    must(TS_RESP_CTX_set_signer_cert(context, authority.cert) == 1, "tsa cert");
    must(TS_RESP_CTX_set_signer_key(context, authority.key) == 1, "tsa key");
    ASN1_OBJECT *policy = OBJ_txt2obj("1.3.6.1.4.1.55555.2", 1);
    TS_RESP_CTX_set_def_policy(context, policy);
    // The digests accepted for an imprint. Without SHA-256 in this list the request would be
    // rejected.
    TS_RESP_CTX_add_md(context, EVP_sha256());
    STACK_OF(X509) *certs = sk_X509_new_null();
    sk_X509_push(certs, chain);
    TS_RESP_CTX_set_certs(context, certs);
    // The context keeps the address of the parameter `at`, so the response must be made before
    // this function returns.
    TS_RESP_CTX_set_time_cb(context, stampTime, &at);
    BIO *in = BIO_new_mem_buf(requestDer.constData(), int(requestDer.size()));
    TS_RESP *response = TS_RESP_create_response(context, in);
    // A rejected request also yields a response, but one without a token, so both are checked.
    must(response && TS_RESP_get_token(response), "timestamp");
    const QByteArray token = derOf(encodeToken, TS_RESP_get_token(response));
    TS_RESP_free(response);
    BIO_free(in);
    sk_X509_free(certs);
    ASN1_OBJECT_free(policy);
    TS_RESP_CTX_free(context);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(message);
    TS_REQ_free(request);
    return token;
}

// hashType is 1 for SHA-1 and 2 for SHA-256, the same number codeDirectory writes into the bytes.
struct Directory {
    QByteArray bytes;
    int hashType = 2;
};

// The code-directory-hash attributes over `directories`.
void attest(CMS_SignerInfo *signer, const QList<Directory> &directories, Attest what)
{
    if (what == Attest::None)
        return;
    if (what == Attest::Both || what == Attest::TruncatedOnly) {
        QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>cdhashes</key>\n\t<array>\n";
        for (const Directory &d : directories) {
            // A SHA-1 hash keeps its 20 bytes; a SHA-256 hash loses its last 12.
            const QByteArray hash = digest(d.bytes, d.hashType == 1 ? EVP_sha1() : EVP_sha256()).left(20);
            plist += "\t\t<data>\n\t\t" + hash.toBase64() + "\n\t\t</data>\n";
        }
        plist += "\t</array>\n</dict>\n</plist>\n";
        must(CMS_signed_add1_attr_by_txt(signer, "1.2.840.113635.100.9.1", V_ASN1_OCTET_STRING, plist.constData(),
                                         int(plist.size()))
                 == 1,
             "plist attribute");
    }
    // Both goes on to the pairs as well; FullOnly and WrongFull come here without having written
    // the plist.
    if (what == Attest::TruncatedOnly)
        return;
    ASN1_OBJECT *type = OBJ_txt2obj("1.2.840.113635.100.9.2", 1);
    X509_ATTRIBUTE *attribute = X509_ATTRIBUTE_new();
    X509_ATTRIBUTE_set1_object(attribute, type);
    for (const Directory &d : directories) {
        QByteArray hash = digest(d.bytes, d.hashType == 1 ? EVP_sha1() : EVP_sha256());
        // One flipped bit is enough for a mismatch. The pair of a SHA-1 directory stays right, so
        // the SHA-256 one alone is contradicted.
        if (what == Attest::WrongFull && d.hashType == 2)
            hash[0] = char(hash[0] ^ 1);
        // SEQUENCE { OBJECT IDENTIFIER, OCTET STRING }
        const QByteArray oid
            = d.hashType == 1 ? QByteArray::fromHex("06052b0e03021a") : QByteArray::fromHex("0609608648016503040201");
        // One length byte is enough, as all lengths stay below 128: a SHA-1 pair holds 7 + 22 = 29
        // bytes, a SHA-256 pair 11 + 34 = 45.
        const QByteArray octets = QByteArray("\x04", 1) + char(hash.size()) + hash;
        const QByteArray sequence = QByteArray("\x30", 1) + char(oid.size() + octets.size()) + oid + octets;
        // Each call adds one more value to the same attribute, so two directories give one
        // attribute with two pairs.
        must(X509_ATTRIBUTE_set1_data(attribute, V_ASN1_SEQUENCE, sequence.constData(), int(sequence.size())) == 1,
             "pair");
    }
    must(CMS_signed_add1_attr(signer, attribute) == 1, "pairs attribute");
    X509_ATTRIBUTE_free(attribute);
    ASN1_OBJECT_free(type);
}

QByteArray signDetached(const QList<Directory> &directories, const Identity &leaf, const QList<X509 *> &chain,
                        const SignOptions &options)
{
    STACK_OF(X509) *certs = sk_X509_new_null();
    for (X509 *c : chain)
        sk_X509_push(certs, c);
    // Only the first directory is the signed content, so the list must not be empty. A second one
    // is covered through the attributes of attest() alone.
    const QByteArray &content = directories.front().bytes;
    BIO *in = BIO_new_mem_buf(content.constData(), int(content.size()));
    // CMS_PARTIAL keeps the structure open for a signer and attributes until CMS_final,
    // CMS_DETACHED leaves the content out, and CMS_BINARY prevents line ends from being
    // translated.
    CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, certs, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL);
    must(cms, "cms");
    CMS_SignerInfo *signer = CMS_add1_signer(cms, leaf.cert, leaf.key, EVP_sha256(), CMS_BINARY | CMS_PARTIAL);
    must(signer, "signer");
    // Before CMS_final: these are signed attributes, and the signature is computed over them
    // there.
    attest(signer, directories, options.attest);
    must(CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY) == 1, "final");
    // Possible only now, as the token stamps the signature value that CMS_final made. It goes in
    // as an unsigned attribute, which leaves that signature valid.
    if (options.timestamp != Timestamp::None) {
        Authorities &a = authorities();
        const ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(signer);
        QByteArray signature(reinterpret_cast<const char *>(value->data), value->length);
        // The longer text has another digest, so the token is sound in itself but belongs to a
        // different signature.
        if (options.timestamp == Timestamp::OtherImprint)
            signature += "another";
        const bool other = options.timestamp == Timestamp::OtherRoot;
        const QByteArray token = timestampToken(
            digest(signature, EVP_sha256()), other ? a.otherTimestamps : a.timestamps,
            other ? a.otherRoot.cert : a.intermediate.cert, long(std::time(nullptr)) - options.timestampDaysAgo * kDay);
        must(CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.constData(),
                                           int(token.size()))
                 == 1,
             "token attribute");
    }
    const QByteArray der = derOf(encodeCms, cms);
    BIO_free(in);
    CMS_ContentInfo_free(cms);
    sk_X509_free(certs);
    return der;
}

// The CMS over the directories by the signer the options name.
QByteArray cmsFor(const QList<Directory> &directories, const SignOptions &options)
{
    Authorities &a = authorities();
    // One marker list is enough to get here: both certificates are then made anew and
    // options.signer is not consulted.
    if (!options.leafCritical.isEmpty() || !options.intermediateCritical.isEmpty()) {
        // The pointers lead into the byte arrays of `options`, which stay in place for the whole
        // call.
        auto names = [](const QList<QByteArray> &oids) {
            QList<const char *> out;
            for (const QByteArray &oid : oids)
                out.append(oid.constData());
            return out;
        };
        const Identity ca = issue("Quillbrook Test Marked CA", nullptr, Use::authority, &a.anchor, -90, 30,
                                  names(options.intermediateCritical));
        const Identity leaf
            = issue("Developer ID: Quillbrook", kTestTeam, Use::codeSigning, &ca, -1, 30, names(options.leafCritical));
        const QByteArray cms = signDetached(directories, leaf, {ca.cert}, options);
        for (const Identity &id : {ca, leaf}) {
            X509_free(id.cert);
            EVP_PKEY_free(id.key);
        }
        return cms;
    }
    switch (options.signer) {
    case Signer::Team: return signDetached(directories, a.team, {a.intermediate.cert}, options);
    case Signer::OtherTeam: return signDetached(directories, a.otherTeam, {a.intermediate.cert}, options);
    case Signer::OtherRoot: return signDetached(directories, a.otherRootLeaf, {a.otherRoot.cert}, options);
    case Signer::TeamWithoutCodeSigning: return signDetached(directories, a.mailOnly, {a.intermediate.cert}, options);
    case Signer::ExpiredTeam: return signDetached(directories, a.expired, {a.intermediate.cert}, options);
    // No CMS at all: the caller then wraps zero bytes, and the wrapper consists of its 8-byte
    // header.
    case Signer::AdHoc: break;
    }
    return {};
}

// Newer versions have longer headers, so the highest bound is tested first: 0x20200 gives 52,
// 0x20600 gives 108. The added fields are left zero.
quint32 headerSize(quint32 version)
{
    if (version >= 0x20600)
        return 108;
    if (version >= 0x20500)
        return 96;
    if (version >= 0x20400)
        return 88;
    if (version >= 0x20300)
        return 64;
    return 52;
}

// A code directory (version 0x20200 or later) over `content`: header,
// identifier, team, special slots (requirements 2, trailer 6), code slots.
QByteArray codeDirectory(const QByteArray &content, const SignOptions &options, int hashType,
                         const QByteArray &requirements, const QByteArray &trailer, const QByteArray &team)
{
    const EVP_MD *md = hashType == 1 ? EVP_sha1() : EVP_sha256();
    const quint32 hashSize = hashType == 1 ? 20 : 32;
    const qint64 dataSize = content.size();
    // The literal's size counts the written \0, so the terminator is part of `ident`: 22
    // characters and a zero, 23 bytes.
    const QByteArray ident = QByteArrayLiteral("com.quillbrook.desktop\0");
    const QByteArray teamText = team.isEmpty() ? QByteArray() : team + '\0';
    const int nSpecial = 7;
    // Zero means one page as long as the content. With pageSizeLog2 = 8, 600 bytes give pages of
    // 256, 256 and 88, thus three hashes; empty content gives none.
    const qint64 page = options.pageSizeLog2 == 0 ? dataSize : qint64(1) << options.pageSizeLog2;
    QList<QByteArray> codeHashes;
    for (qint64 start = 0; start < dataSize; start += page)
        codeHashes.append(digest(content.mid(start, std::min(page, dataSize - start)), md));
    const quint32 header = headerSize(options.codeDirectoryVersion);
    // Example with version 0x20200, SHA-256, kTestTeam and one page: identifier at 52, team at 75,
    // special slots from 86, code slots at 310, 342 bytes in all.
    const quint32 identOffset = header;
    const quint32 teamOffset = identOffset + quint32(ident.size());
    const quint32 hashOffset = teamOffset + quint32(teamText.size()) + nSpecial * hashSize;
    const quint32 cdLength = hashOffset + quint32(codeHashes.size()) * hashSize;
    QByteArray cd(cdLength, '\0');
    putBe32(cd, 0, 0xfade0c02);
    putBe32(cd, 4, cdLength);
    putBe32(cd, 8, options.codeDirectoryVersion);
    putBe32(cd, 16, hashOffset);
    putBe32(cd, 20, identOffset);
    putBe32(cd, 24, nSpecial);
    putBe32(cd, 28, quint32(codeHashes.size()));
    putBe32(cd, 32, quint32(dataSize));
    cd[36] = char(hashSize);
    cd[37] = char(hashType);
    cd[39] = char(options.pageSizeLog2);
    // Without a team the offset stays zero, which differs from pointing at an empty string.
    if (!teamText.isEmpty())
        putBe32(cd, 48, teamOffset);
    cd.replace(identOffset, ident.size(), ident);
    cd.replace(teamOffset, teamText.size(), teamText);
    // Special slots are counted backwards from hashOffset: with 310 and 32-byte hashes, slot 2 is
    // at 246 and slot 6 at 118. The five not written stay zero.
    cd.replace(hashOffset - 2 * hashSize, hashSize, digest(requirements, md));
    cd.replace(hashOffset - 6 * hashSize, hashSize, digest(trailer, md));
    for (int i = 0; i < codeHashes.size(); ++i)
        cd.replace(hashOffset + i * hashSize, hashSize, codeHashes[i]);
    return cd;
}

} // namespace

// Overwrites four bytes in place, highest first: 0x20200 becomes 00 02 02 00. The array must
// already reach to at + 4.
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

// The same anchor for the life of the process, so images made before or after this call chain up
// to it.
QByteArray testAnchorPem() { return pemOf(authorities().anchor.cert); }

QByteArray otherRootPem() { return pemOf(authorities().otherRoot.cert); }

// Repeatable: the same seed gives the same bytes, and a longer content begins with the shorter one
// of that seed.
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
    SignOptions options;
    options.signer = signer;
    options.pageSizeLog2 = pageSizeLog2;
    return makeSignedImage(content, options);
}

SignedImage makeSignedImage(const QByteArray &content, const SignOptions &options)
{
    const qint64 dataSize = content.size();
    // The trailer, its signature size written last (the code directories
    // hash it with that field zeroed).
    QByteArray trailer(512, '\0');
    trailer.replace(0, 4, "koly");
    putBe32(trailer, 4, options.trailerVersion);
    putBe32(trailer, 8, 512);
    // The blob follows the content directly, so its offset equals the content's size.
    putBe64(trailer, 296, quint64(dataSize));

    const QByteArray requirements = be32(0xfade0c01) + be32(12) + be32(0);
    // Only an unset team falls back to the signer's OU; one set to "" is kept and leaves the
    // directory without a team.
    const QByteArray team
        = options.team ? *options.team : QByteArray(options.signer == Signer::OtherTeam ? kOtherTeam : kTestTeam);

    QList<Directory> directories;
    // The SHA-1 directory goes first, which makes it the one signDetached signs and the one in
    // slot 0.
    if (options.sha1Primary)
        directories.append({codeDirectory(content, options, 1, requirements, trailer, team), 1});
    directories.append({codeDirectory(content, options, 2, requirements, trailer, team), 2});

    const QByteArray cms = cmsFor(directories, options);
    const QByteArray wrapper = be32(0xfade0b01) + be32(quint32(8 + cms.size())) + cms;

    // Index: the code directories, the requirement set, the signature.
    const quint32 entries = quint32(directories.size()) + 2;
    // Offsets count from the start of the blob, past a 12-byte head and 8 bytes for each entry: 36
    // with one directory, 44 with two.
    const quint32 indexEnd = 12 + entries * 8;
    // The second word is the blob's total length, filled in once the parts are known.
    QByteArray index = be32(0xfade0cc0) + be32(0) + be32(entries);
    QByteArray parts;
    qint64 sha256At = 0;
    for (int i = 0; i < directories.size(); ++i) {
        const bool alternate = options.sha1Primary && i == 1;
        // Read before the part is appended, parts.size() is where that part will begin.
        index += be32(alternate ? options.alternateSlot : 0) + be32(indexEnd + quint32(parts.size()));
        if (directories[i].hashType == 2)
            sha256At = indexEnd + parts.size();
        parts += directories[i].bytes;
    }
    const qint64 reqAt = indexEnd + parts.size();
    index += be32(2) + be32(quint32(reqAt));
    parts += requirements;
    index += be32(0x10000) + be32(indexEnd + quint32(parts.size()));
    parts += wrapper;
    QByteArray superblob = index + parts;
    putBe32(superblob, 4, quint32(superblob.size()));

    // Written after the directories were hashed, so whoever checks slot 6 has to zero these eight
    // bytes first.
    putBe64(trailer, 304, quint64(superblob.size()));
    SignedImage image;
    image.bytes = content + superblob + trailer;
    image.dataSize = dataSize;
    image.signatureOffset = dataSize;
    image.signatureSize = superblob.size();
    // sha256At and reqAt count from the start of the blob; adding dataSize makes them positions in
    // the file.
    image.codeDirectoryOffset = dataSize + sha256At;
    image.requirementsOffset = dataSize + reqAt;
    return image;
}

} // namespace qbk::test
