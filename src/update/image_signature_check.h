#pragma once

// Checks the code signature embedded in a disk image (see image_signature.h)
// with OpenSSL: every code slot of the SHA-256 code directory matches its
// page of the image, the trailer, requirement and entitlement slots match,
// the CMS signature over the slot-0 code directory is valid, attests the
// SHA-256 one and chains to the policy's anchor only (see
// code_signature_cms.h), and its one signer is a code-signing certificate
// whose subject OU is the policy's team and every code directory's team.

#include "update/byte_source.h"
#include "update/signing_policy.h"

#include <QByteArray>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace qbk {

enum class SignatureVerdict {
    signedByMaker, // valid, chained to the anchor, issued to the team
    noCodeObject, // trailer, signature or code directory missing or malformed
    notSignedByMaker, // readable, but invalid, altered, ad hoc or someone else's
};

// Without a valid timestamp token certificates are judged at `policy.time`,
// which must then be valid.
SignatureVerdict checkImageSignature(ByteSource &image, const SigningPolicy &policy);
// The same for a signature superblob alone (a signed program's, say): all
// but the code slots, whose bytes are not at hand.
SignatureVerdict checkSignatureBlob(const QByteArray &superblob, const SigningPolicy &policy);

// An incremental SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    bool update(const char *data, qint64 length);
    QByteArray result(); // the 32-byte digest; empty after a failure
    static QByteArray of(const QByteArray &bytes);

private:
    EVP_MD_CTX *m_ctx;
    bool m_ok;
};

} // namespace qbk
