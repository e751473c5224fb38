/*
 * Checks a CMS signature over the content it is given and hands back what the signature states:
 * the hashes in its signed attributes, the verified time if there is one, and the signer's
 * organisational unit. The work runs in a fixed order: parse, read the attributes, settle the time
 * to judge at, verify the chain and the content, then inspect the signer's certificate. Attributes
 * are read before the signature is verified, so they count only because the result is returned
 * after every later step has passed. The timestamp token and the signature are each checked
 * against their own store, built from the same policy anchors but judged at different times.
 */
#include "update/code_signature_cms.h"

#include <QTimeZone>
#include <QXmlStreamReader>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace qbk {

namespace {

// Turns a free function into a unique_ptr deleter, so every early return below releases its
// OpenSSL objects.
template <class T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using Pkcs7 = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using TstInfo = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;
using VerifyContext = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
// Frees the stack but not the certificates in it: they still belong to the CMS, so they may be
// used only while that is alive.
void freeCertRefs(STACK_OF(X509) * s) { sk_X509_free(s); }
using CertRefs = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertRefs>>;
// Unlike the certificate stack, a decoded sequence owns its elements, so they are freed along with
// it.
void freeSequence(ASN1_SEQUENCE_ANY *s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, Deleter<ASN1_SEQUENCE_ANY, freeSequence>>;

// The code-directory-hash attributes of the vendor's signatures.
constexpr char kTruncatedHashesAttribute[] = "1.2.840.113635.100.9.1"; // a plist of "cdhashes"
constexpr char kFullHashesAttribute[] = "1.2.840.113635.100.9.2"; // (digest, hash) pairs

// The dotted numeric form of an object identifier. OBJ_obj2txt returns the full length even when
// it had to truncate, so a text of 128 characters or more comes back empty, and an empty text
// matches no marker.
QByteArray textOf(const ASN1_OBJECT *object)
{
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 && n < int(sizeof buffer) ? QByteArray(buffer, n) : QByteArray();
}

// Every critical extension of the certificate that OpenSSL does not handle
// is a marker of its place in the chain (and there is one).
bool onlyMarkersUnhandled(X509 *cert, bool onLeaf)
{
    bool any = false;
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert, i);
        // Extensions that are not critical, or that OpenSSL processes itself, never raise the
        // error being judged here.
        if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext))
            continue;
        if (!isAcceptedCriticalMarker(textOf(X509_EXTENSION_get_object(ext)), onLeaf))
            return false;
        any = true;
    }
    return any;
}

// The verify callback, shared by the signer's chain and the timestamp authority's. It overrules
// one error only, the unhandled critical extension; every other verdict passes through unchanged.
int acceptMarkers(int ok, X509_STORE_CTX *ctx)
{
    if (ok || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION)
        return ok;
    X509 *cert = X509_STORE_CTX_get_current_cert(ctx);
    // Depth 0 is the end certificate, so it is held to the leaf markers and all others to the
    // intermediate ones.
    if (!cert || !onlyMarkersUnhandled(cert, X509_STORE_CTX_get_error_depth(ctx) == 0))
        return 0;
    // The error is reset because it would otherwise remain in the context as the outcome.
    // Returning 1 lets the remaining checks of the chain go on.
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

// A store that trusts the policy's anchors and nothing else, judging at
// `at`. The anchor may be a root or an intermediate: whatever it is, it is
// the only certificate trusted.
Store anchorStore(const SigningPolicy &policy, time_t at)
{
    Store store(X509_STORE_new());
    Bio anchors(BIO_new_mem_buf(policy.anchorPem.constData(), int(policy.anchorPem.size())));
    if (!store || !anchors)
        return nullptr;
    int anchorCount = 0;
    while (X509 *cert = PEM_read_bio_X509(anchors.get(), nullptr, nullptr, nullptr)) {
        const bool added = X509_STORE_add_cert(store.get(), cert) == 1;
        // The store holds its own reference to an added certificate, so this one is released
        // whether or not the adding worked.
        X509_free(cert);
        if (!added)
            return nullptr;
        ++anchorCount;
    }
    if (anchorCount == 0)
        return nullptr;
    X509_VERIFY_PARAM *param = X509_STORE_get0_param(store.get());
    // Lets a chain end at an anchor that is not self-signed; without it an intermediate as anchor
    // would never complete a chain.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // Validity periods are compared with this time instead of the current clock.
    X509_VERIFY_PARAM_set_time(param, at);
    X509_STORE_set_verify_cb(store.get(), acceptMarkers);
    return store;
}

// The time of the signer's timestamp token when the token is valid: signed
// by a timestamp authority chained to the anchors (judged at the time it
// states), over the hash of this signature.
std::optional<time_t> verifiedTimestamp(CMS_SignerInfo *signer, const SigningPolicy &policy)
{
    const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    // A second token would leave open which time counts, so exactly one is required; the same
    // search pattern is used for the other attributes.
    if (at < 0 || CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, at) >= 0)
        return std::nullopt;
    X509_ATTRIBUTE *attribute = CMS_unsigned_get_attr(signer, at);
    if (X509_ATTRIBUTE_count(attribute) != 1)
        return std::nullopt;
    const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (!value || value->type != V_ASN1_SEQUENCE)
        return std::nullopt;
    const unsigned char *p = value->value.sequence->data;
    const long length = value->value.sequence->length;
    Pkcs7 token(d2i_PKCS7(nullptr, &p, length));
    // Decoding moves `p` past what it read, so this refuses bytes left over after the token.
    if (!token || p != value->value.sequence->data + length)
        return std::nullopt;
    TstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
    const ASN1_GENERALIZEDTIME *stated = info ? TS_TST_INFO_get_time(info.get()) : nullptr;
    struct tm tm { };
    if (!stated || ASN1_TIME_to_tm(stated, &tm) != 1)
        return std::nullopt;
    // The stated time is UTC, hence timegm and not mktime. It is only a claim until the token
    // verifies below.
    const time_t time = timegm(&tm);

    ASN1_OCTET_STRING *signature = CMS_SignerInfo_get0_signature(signer);
    Store store = anchorStore(policy, time);
    VerifyContext context(TS_VERIFY_CTX_new());
    BIO *data = signature ? BIO_new_mem_buf(signature->data, signature->length) : nullptr;
    if (!store || !context || !data) {
        BIO_free(data);
        return std::nullopt;
    }
    // TS_VFY_DATA hashes the signature bytes and compares them with the imprint in the token,
    // which ties the token to this very signature.
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    TS_VERIFY_CTX_set_store(context.get(), store.release()); // the context owns both now
    TS_VERIFY_CTX_set_data(context.get(), data);
    if (TS_RESP_verify_token(context.get(), token.get()) != 1)
        return std::nullopt;
    return time;
}

// The hashes of the plist attribute: <plist><dict><key>cdhashes</key>
// <array><data>…</data>…</array></dict></plist>.
std::optional<QList<QByteArray>> plistHashes(const QByteArray &xml)
{
    // `keyed` holds while the last key read was "cdhashes", and `done` admits a single array. An
    // array under another key, a second array or an unknown element fails the whole parse.
    QXmlStreamReader reader(xml);
    QList<QByteArray> hashes;
    bool inArray = false;
    bool keyed = false;
    bool done = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"key") {
                keyed = reader.readElementText() == u"cdhashes";
            } else if (name == u"array" && keyed && !done) {
                inArray = true;
            } else if (name == u"data" && inArray) {
                // The base64 may be wrapped and indented, and the strict decoder refuses blanks,
                // so they go first: "AAEC", a line break and "AwQ=" become "AAECAwQ=", the five
                // bytes 0 to 4.
                const QByteArray text = reader.readElementText().toLatin1().simplified().replace(' ', "");
                QByteArray::FromBase64Result decoded
                    = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return std::nullopt;
                hashes.append(*decoded);
            } else if (name != u"plist" && name != u"dict") {
                return std::nullopt;
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"array" && inArray) {
            inArray = false;
            keyed = false;
            done = true;
        }
    }
    // Truncated XML ends the loop with an error. An empty array is valid and gives an empty list,
    // which differs from no result.
    if (reader.hasError() || !done)
        return std::nullopt;
    return hashes;
}

// The (digest, hash) pairs of the other attribute: each value a SEQUENCE of
// an OBJECT IDENTIFIER and an OCTET STRING.
std::optional<QList<std::pair<int, QByteArray>>> digestPairs(X509_ATTRIBUTE *attribute)
{
    QList<std::pair<int, QByteArray>> out;
    for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, i);
        if (!value || value->type != V_ASN1_SEQUENCE)
            return std::nullopt;
        const unsigned char *p = value->value.sequence->data;
        const long length = value->value.sequence->length;
        Sequence items(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
        if (!items || p != value->value.sequence->data + length || sk_ASN1_TYPE_num(items.get()) != 2)
            return std::nullopt;
        const ASN1_TYPE *digest = sk_ASN1_TYPE_value(items.get(), 0);
        const ASN1_TYPE *hash = sk_ASN1_TYPE_value(items.get(), 1);
        if (digest->type != V_ASN1_OBJECT || hash->type != V_ASN1_OCTET_STRING)
            return std::nullopt;
        // A digest OpenSSL does not know becomes NID_undef; the pair is kept, not refused.
        out.append({OBJ_obj2nid(digest->value.object),
                    QByteArray(reinterpret_cast<const char *>(hash->value.octet_string->data),
                               hash->value.octet_string->length)});
    }
    return out;
}

// Reads the two code-directory-hash attributes when present; false when one
// is there but malformed or given twice.
bool readHashAttributes(CMS_SignerInfo *signer, CodeDirectorySignature &out)
{
    for (const char *oid : {kTruncatedHashesAttribute, kFullHashesAttribute}) {
        Object object(OBJ_txt2obj(oid, 1));
        if (!object)
            return false;
        const int at = CMS_signed_get_attr_by_OBJ(signer, object.get(), -1);
        // An absent attribute is no failure; its field is simply not filled.
        if (at < 0)
            continue;
        if (CMS_signed_get_attr_by_OBJ(signer, object.get(), at) >= 0)
            return false;
        X509_ATTRIBUTE *attribute = CMS_signed_get_attr(signer, at);
        // Compares addresses, not text: the loop runs over these same two arrays, so the pointer
        // tells which one it is at.
        if (oid == kFullHashesAttribute) {
            out.fullHashes = digestPairs(attribute);
            if (!out.fullHashes)
                return false;
            continue;
        }
        const ASN1_TYPE *value
            = X509_ATTRIBUTE_count(attribute) == 1 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
        if (!value || value->type != V_ASN1_OCTET_STRING)
            return false;
        out.truncatedHashes = plistHashes(QByteArray(reinterpret_cast<const char *>(value->value.octet_string->data),
                                                     value->value.octet_string->length));
        if (!out.truncatedHashes)
            return false;
    }
    return true;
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
    // The buffer was allocated by OpenSSL and must go back to its allocator, after the text has
    // been copied out.
    OPENSSL_free(utf8);
    return text;
}

} // namespace

bool isAcceptedCriticalMarker(const QByteArray &oid, bool onLeaf)
{
    const QByteArray arc = QByteArray(onLeaf ? kLeafMarkerArc : kIntermediateMarkerArc) + '.';
    return oid.size() > arc.size() && oid.startsWith(arc);
}

// Any failed step yields nullopt, never a partly filled result.
std::optional<CodeDirectorySignature> verifyCodeDirectorySignature(const QByteArray &der, const QByteArray &content,
                                                                   const SigningPolicy &policy)
{
    if (der.isEmpty() || !policy.isUsable())
        return std::nullopt;
    Bio in(BIO_new_mem_buf(der.constData(), int(der.size())));
    Cms cms(in ? d2i_CMS_bio(in.get(), nullptr) : nullptr);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return std::nullopt;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    // With a single signer, the attributes read here and the certificate inspected at the end
    // belong to the same signature.
    if (sk_CMS_SignerInfo_num(signers) != 1)
        return std::nullopt;
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);

    CodeDirectorySignature out;
    if (!readHashAttributes(signer, out))
        return std::nullopt;
    const std::optional<time_t> stamped = verifiedTimestamp(signer, policy);
    if (stamped)
        out.timestamp = QDateTime::fromSecsSinceEpoch(qint64(*stamped), QTimeZone::utc());
    else if (!policy.time.isValid())
        return std::nullopt;
    // A verified timestamp takes precedence, so a certificate that has expired since signing can
    // still pass; otherwise the policy's time decides.
    const time_t at = stamped ? *stamped : time_t(policy.time.toSecsSinceEpoch());

    Store store = anchorStore(policy, at);
    if (!store)
        return std::nullopt;
    // CMS_verify would by default demand an e-mail signing purpose. The purpose is opened here,
    // and the code-signing usage is tested on the leaf below.
    X509_VERIFY_PARAM_set_purpose(X509_STORE_get0_param(store.get()), X509_PURPOSE_ANY);
    // CMS_verify copies a memory BIO it is given and, when the CMS names a
    // digest it cannot make, returns without freeing the copy (OpenSSL
    // 3.0's own leak). Behind a null filter the content is no memory BIO
    // to it, so it reads through the filter and copies nothing.
    Bio data(BIO_new(BIO_f_null()));
    BIO *bytes = BIO_new_mem_buf(content.constData(), int(content.size()));
    if (!data || !bytes) {
        BIO_free(bytes);
        return std::nullopt;
    }
    // From here `data` frees the whole chain, `bytes` included; until this point `bytes` had to be
    // freed by hand.
    BIO_push(data.get(), bytes);
    // No extra certificates are passed in, so the signer's must be inside the CMS itself.
    if (CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY) != 1)
        return std::nullopt;

    // The signers' certificates are known only after a successful CMS_verify, so this cannot move
    // up.
    CertRefs signerCerts(CMS_get0_signers(cms.get()));
    if (!signerCerts || sk_X509_num(signerCerts.get()) != 1)
        return std::nullopt;
    X509 *leaf = sk_X509_value(signerCerts.get(), 0);
    // A leaf without the extended key usage extension passes; one that has it must list code
    // signing.
    if ((X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN))
        return std::nullopt;
    const std::optional<QString> unit = onlyOrganizationalUnit(leaf);
    if (!unit)
        return std::nullopt;
    // The unit is reported, not compared with anything here; that is left to the caller.
    out.organizationalUnit = *unit;
    return out;
}

} // namespace qbk
