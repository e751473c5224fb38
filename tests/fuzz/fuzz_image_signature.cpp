// libFuzzer target: the disk-image signature parser and check on arbitrary
// bytes. Every offset and length must be tested before it is read; the
// sanitizers catch any read outside the input.
#include "update/byte_source.h"
#include "update/image_signature.h"
#include "update/image_signature_check.h"

#include <QByteArray>
#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qbk::MemoryByteSource image(bytes);
    if (const std::optional<qbk::ImageSignature> sig = qbk::parseImageSignature(image)) {
        // What the parser hands on must lie inside the input.
        if (sig->signatureOffset + sig->signatureSize + qbk::ImageSignatureFormat::kTrailerSize != qint64(size))
            __builtin_trap();
    }
    // A non-empty anchor that holds no certificate: the CMS is decoded and
    // then refused.
    const qbk::SigningPolicy policy{QByteArray("-"), QStringLiteral("ABCDE12345"),
                                    QDateTime::fromSecsSinceEpoch(1797638400)};
    if (qbk::checkImageSignature(image, policy) == qbk::SignatureVerdict::signedByMaker)
        __builtin_trap();
    return 0;
}
