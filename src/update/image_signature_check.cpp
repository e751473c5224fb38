#include "update/image_signature_check.h"

#include "update/image_signature.h"

#include "update/code_signature_cms.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <functional>

namespace qbk {

namespace {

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

// Every code slot of the SHA-256 code directory matches the bytes of its
// page and the trailer slot matches the trailer.
bool imageHashesMatch(ByteSource &image, const ImageSignature &sig, const CodeDirectory &cd)
{
    using namespace ImageSignatureFormat;
    if (cd.hashSize != 32)
        return false;
    const qint64 limit = qint64(cd.codeLimit);
    const qint64 page = cd.pageSizeLog2 == 0 ? limit : qint64(1) << cd.pageSizeLog2;
    for (qsizetype i = 0; i < cd.codeHashes.size(); ++i) {
        const qint64 start = qint64(i) * page;
        const qint64 length = std::min(page, limit - start);
        if (sha256OfRange(image, start, length) != cd.codeHashes[i])
            return false;
    }
    // The trailer says where the signature is: it must be signed too.
    return cd.specialHash(kTrailerSpecialSlot) == sha256(sig.trailerForHash());
}

// A special slot of the blob's own parts: the part's hash when it is
// there, else empty or zero.
bool specialSlotMatches(const CodeDirectory &cd, int slot, const std::optional<QByteArray> &part)
{
    const QByteArray hash = cd.specialHash(slot);
    if (part)
        return hash == sha256(*part);
    return hash.count('\0') == hash.size();
}

// The CMS attests the code directory: slot 0's directly (it is the signed
// content), an alternate one through every code-directory-hash attribute
// the CMS carries (it must carry one).
bool attests(const CodeDirectorySignature &signature, const SignatureBlob &blob, const CodeDirectory &cd)
{
    if (&cd == &blob.primary())
        return true;
    if (!signature.truncatedHashes && !signature.fullHashes)
        return false;
    const QByteArray hash = sha256(cd.bytes);
    if (signature.truncatedHashes && !signature.truncatedHashes->contains(hash.left(20)))
        return false;
    return !signature.fullHashes || signature.fullHashes->contains(std::pair<int, QByteArray>(NID_sha256, hash));
}

// What a parsed signature comes to, `coveredBytesMatch` telling whether the
// SHA-256 code directory's code slots match what they cover.
SignatureVerdict blobVerdict(const SignatureBlob &blob, const SigningPolicy &policy,
                             const std::function<bool(const CodeDirectory &)> &coveredBytesMatch)
{
    using namespace ImageSignatureFormat;
    const CodeDirectory *cd = blob.sha256Directory();
    if (!cd || cd->hashSize != 32 || !blob.cms || !coveredBytesMatch(*cd))
        return SignatureVerdict::notSignedByMaker;
    if (!specialSlotMatches(*cd, kRequirementsSpecialSlot, blob.requirements)
        || !specialSlotMatches(*cd, kEntitlementsSpecialSlot, blob.entitlements)
        || !specialSlotMatches(*cd, kDerEntitlementsSpecialSlot, blob.derEntitlements))
        return SignatureVerdict::notSignedByMaker;
    const std::optional<CodeDirectorySignature> signature
        = verifyCodeDirectorySignature(*blob.cms, blob.primary().bytes, policy);
    if (!signature || !attests(*signature, blob, *cd) || signature->organizationalUnit != policy.teamIdentifier)
        return SignatureVerdict::notSignedByMaker;
    // The team the code directories name is the signer's.
    for (const CodeDirectory &each : blob.codeDirectories) {
        if (each.teamIdentifier && *each.teamIdentifier != signature->organizationalUnit)
            return SignatureVerdict::notSignedByMaker;
    }
    return SignatureVerdict::signedByMaker;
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
    return blobVerdict(sig->blob, policy, [&](const CodeDirectory &cd) { return imageHashesMatch(image, *sig, cd); });
}

SignatureVerdict checkSignatureBlob(const QByteArray &superblob, const SigningPolicy &policy)
{
    const std::optional<SignatureBlob> blob = parseSignatureBlob(superblob);
    if (!blob)
        return SignatureVerdict::noCodeObject;
    // The covered bytes are the program's, not at hand: only the signature.
    return blobVerdict(*blob, policy, [](const CodeDirectory &) { return true; });
}

} // namespace qbk
