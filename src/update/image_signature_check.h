#pragma once

// Checks the code signature embedded in a disk image (see image_signature.h)
// with OpenSSL: every code slot matches its page of the image, the trailer
// and requirement slots match, the CMS signature over the code directory is
// valid and chains to the policy's anchor only, and its one signer is a
// code-signing certificate whose subject OU is the policy's team.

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

// `policy.time` must be valid: certificates are judged at that moment.
SignatureVerdict checkImageSignature(ByteSource &image, const SigningPolicy &policy);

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
