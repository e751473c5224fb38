// libFuzzer target: the disk-image signature parser and check on arbitrary
// bytes, as an image and as a signature superblob alone. Every offset and
// length must be tested before it is read; the sanitizers catch any read
// outside the input.
//
// The first policy trusts a real anchor (signature-anchor.pem, under which
// the seed corpus is signed: see tests/update/signature_seeds.cpp), so the
// CMS checks, the chain and the timestamp token run on every input that
// gets that far. The second trusts the vendor's root at a time inside the
// life of the real disk image's leaf, so that the real signatures among the
// seeds (scripts/fuzz.sh adds the update tests' fixtures) get as far.
#include "update/byte_source.h"
#include "update/image_signature.h"
#include "update/image_signature_check.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray readAnchor(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs("fuzz_image_signature: no anchor\n", stderr);
        std::abort();
    }
    return file.readAll();
}

struct Fixed {
    qbk::SigningPolicy policy;
    qbk::SigningPolicy vendor{readAnchor(QBK_FUZZ_VENDOR_ANCHOR), QStringLiteral("WZX9877Q59"),
                              QDateTime::fromSecsSinceEpoch(1717200000)}; // 2024-06-01 00:00 UTC
    Fixed()
    {
        policy.anchorPem = readAnchor(QBK_FUZZ_SIGNATURE_ANCHOR);
        policy.teamIdentifier = QStringLiteral("QBKTEST123");
        // The seeds' certificates were made 90 days into the anchor's life.
        BIO *bio = BIO_new_mem_buf(policy.anchorPem.constData(), int(policy.anchorPem.size()));
        X509 *anchor = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        struct tm start { };
        if (!anchor || ASN1_TIME_to_tm(X509_get0_notBefore(anchor), &start) != 1)
            std::abort();
        policy.time = QDateTime::fromSecsSinceEpoch(qint64(timegm(&start)) + 91 * 86400);
        X509_free(anchor);
        BIO_free(bio);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Fixed fixed;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qbk::MemoryByteSource image(bytes);
    if (const std::optional<qbk::ImageSignature> sig = qbk::parseImageSignature(image)) {
        // What the parser hands on must lie inside the input.
        if (sig->signatureOffset + sig->signatureSize + qbk::ImageSignatureFormat::kTrailerSize != qint64(size))
            __builtin_trap();
    }
    for (const qbk::SigningPolicy *policy : {&fixed.policy, &fixed.vendor}) {
        qbk::checkImageSignature(image, *policy);
        qbk::checkSignatureBlob(bytes, *policy);
    }
    return 0;
}
