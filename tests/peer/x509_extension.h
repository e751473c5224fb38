#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qbk::test {

// Adds the extension `nid` with its configuration text `value` ("critical,CA:TRUE",
// "keyid:always") to `cert`, issued by `issuer` (the certificate itself when
// self-signed). Throws when OpenSSL refuses the text.
inline void addX509Extension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

} // namespace qbk::test
