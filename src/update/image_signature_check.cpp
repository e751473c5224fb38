#include "update/image_signature_check.h"

#include "update/image_signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qbk {

namespace {

template <class T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
void freeCertRefs(STACK_OF(X509) * s) { sk_X509_free(s); }
using CertRefs = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertRefs>>;

constexpr qint64 kChunk = 1024 * 1024;

QByteArray sha256(const QByteArray &bytes) { return Sha256::of(bytes); }

// SHA-256 of bytes [offset, offset + length) of the image, in 1 MiB reads.
QByteArray sha256OfRange(ByteSource &image, qint64 offset, qint64 length)
{
    Sha256 md;
    if (!image.covers(offset, length))
        return {};
    QByteArray buffer(int(std::min(length, kChunk)), Qt::Uninitialized);
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(kChunk, length - done);
        if (!image.readAt(offset + done, n, buffer.data()) || !md.update(buffer.constData(), n))
            return {};
        done += n;
    }
    return md.result();
}

// Every code slot matches the bytes of its page, the trailer slot matches
// the trailer, and the requirement slot matches the requirement set.
bool hashesMatch(ByteSource &image, const ImageSignature &sig)
{
    using namespace ImageSignatureFormat;
    if (sig.hashType != kHashTypeSha256 || sig.hashSize != 32)
        return false;
    const qint64 limit = qint64(sig.codeLimit);
    const qint64 page = sig.pageSizeLog2 == 0 ? limit : qint64(1) << sig.pageSizeLog2;
    for (qsizetype i = 0; i < sig.codeHashes.size(); ++i) {
        const qint64 start = qint64(i) * page;
        const qint64 length = std::min(page, limit - start);
        if (sha256OfRange(image, start, length) != sig.codeHashes[i])
            return false;
    }
    // The trailer says where the signature is: it must be signed too.
    if (sig.specialHash(kTrailerSpecialSlot) != sha256(sig.trailerForHash()))
        return false;
    const QByteArray requirementsSlot = sig.specialHash(kRequirementsSpecialSlot);
    if (sig.requirements)
        return requirementsSlot == sha256(*sig.requirements);
    return requirementsSlot.isEmpty() || requirementsSlot.count('\0') == requirementsSlot.size();
}

// The first organisational unit of the subject, when there is exactly one.
std::optional<QString> onlyOrganizationalUnit(X509 *cert)
{
    X509_NAME *subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (at < 0 || X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, at) >= 0)
        return std::nullopt;
    ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0)
        return std::nullopt;
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

// The CMS signature over the code directory is valid, has one signer, and
// chains to one of the policy's anchors (and nothing else) at the policy's
// time (which must be given); the signer is a code-signing certificate issued to the team.
bool cmsSignedByTeam(const ImageSignature &sig, const SigningPolicy &policy)
{
    if (!sig.cms || sig.cms->isEmpty() || !policy.isUsable())
        return false;
    Bio in(BIO_new_mem_buf(sig.cms->constData(), int(sig.cms->size())));
    Cms cms(in ? d2i_CMS_bio(in.get(), nullptr) : nullptr);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return false;
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return false;

    Store store(X509_STORE_new());
    Bio anchors(BIO_new_mem_buf(policy.anchorPem.constData(), int(policy.anchorPem.size())));
    if (!store || !anchors)
        return false;
    int anchorCount = 0;
    while (X509 *cert = PEM_read_bio_X509(anchors.get(), nullptr, nullptr, nullptr)) {
        const bool added = X509_STORE_add_cert(store.get(), cert) == 1;
        X509_free(cert);
        if (!added)
            return false;
        ++anchorCount;
    }
    if (anchorCount == 0)
        return false;
    // The anchor may be a root or an intermediate: whatever it is, it is the
    // only certificate trusted.
    X509_VERIFY_PARAM *param = X509_STORE_get0_param(store.get());
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
    if (!policy.time.isValid())
        return false;
    X509_VERIFY_PARAM_set_time(param, time_t(policy.time.toSecsSinceEpoch()));

    Bio content(BIO_new_mem_buf(sig.codeDirectory.constData(), int(sig.codeDirectory.size())));
    if (!content || CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
        return false;

    CertRefs signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return false;
    X509 *leaf = sk_X509_value(signers.get(), 0);
    if ((X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN))
        return false;
    return onlyOrganizationalUnit(leaf) == policy.teamIdentifier;
}

} // namespace

bool SigningPolicy::isUsable() const { return !anchorPem.isEmpty() && teamIdentifier.size() == 10; }

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) { m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) == 1; }

Sha256::~Sha256() { EVP_MD_CTX_free(m_ctx); }

bool Sha256::update(const char *data, qint64 length)
{
    m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, size_t(length)) == 1;
    return m_ok;
}

QByteArray Sha256::result()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_ctx, out, &n) != 1) {
        m_ok = false;
        return {};
    }
    m_ok = false;
    return QByteArray(reinterpret_cast<const char *>(out), int(n));
}

QByteArray Sha256::of(const QByteArray &bytes)
{
    Sha256 md;
    md.update(bytes.constData(), bytes.size());
    return md.result();
}

SignatureVerdict checkImageSignature(ByteSource &image, const SigningPolicy &policy)
{
    const std::optional<ImageSignature> sig = parseImageSignature(image);
    if (!sig)
        return SignatureVerdict::noCodeObject;
    if (!hashesMatch(image, *sig) || !cmsSignedByTeam(*sig, policy))
        return SignatureVerdict::notSignedByMaker;
    return SignatureVerdict::signedByMaker;
}

} // namespace qbk
