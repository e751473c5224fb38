/*
 * Decides whether a downloaded image may be kept. verifyDownload hashes the file and compares
 * digests, and only on a match goes on to checkSignature, whose verdict it maps to a refusal or to
 * nothing.
 */
#include "update/update_verification.h"

#include "platform/clock.h"
#include "platform/localization.h"
#include "update/byte_source.h"

#include <QFile>

#include "update/image_signature_check.h"

namespace qbk {

QString message(UpdateVerificationError error)
{
    switch (error) {
    case UpdateVerificationError::checksumMismatch:
        return L(QStringLiteral("The download did not match the expected checksum."));
    case UpdateVerificationError::notSignedByKnownDeveloper:
        return L(QStringLiteral("The download is not signed by a known developer."));
    case UpdateVerificationError::notSignedByMaker:
        return L(QStringLiteral("The download is not signed by Quillbrook."));
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new one is not handled.
    return {};
}

std::optional<QString> UpdateVerifier::sha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kChunk = 1024 * 1024;
    Sha256 md;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n <= 0)
            break; // end of file, or a read error: the digest of what was read
        // The result can go unchecked: a failed update is remembered in the hash, and result()
        // then returns empty.
        md.update(buffer.constData(), n);
    }
    const QByteArray digest = md.result();
    if (digest.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(digest.toHex());
}

SignatureVerdict UpdateVerifier::checkSignature(const QString &path, const SigningPolicy &policy)
{
    FileByteSource image(path);
    if (!image.isOpen())
        return SignatureVerdict::noCodeObject;
    // Works on a copy, as the caller's policy is const. A policy from
    // UpdateSettings::signingPolicy() carries no valid time, so it gets the clock's now on each
    // check.
    SigningPolicy now = policy;
    if (!now.time.isValid())
        now.time = Clock::shared()->now();
    return checkImageSignature(image, now);
}

bool UpdateVerifier::isSignedByMaker(const QString &path, const SigningPolicy &policy)
{
    return checkSignature(path, policy) == SignatureVerdict::signedByMaker;
}

std::optional<UpdateVerificationError>
UpdateVerifier::verifyDownload(const QString &path, const QString &expectedSha256, const SigningPolicy &policy)
{
    const std::optional<QString> digest = sha256Hex(path);
    // Only the expected text is lowered, since toHex already gives lower case. An empty expected
    // digest never matches, 0 characters against 64.
    if (!digest || digest->size() != expectedSha256.size() || *digest != expectedSha256.toLower())
        return UpdateVerificationError::checksumMismatch;
    switch (checkSignature(path, policy)) {
    case SignatureVerdict::signedByMaker: return std::nullopt;
    // A file that cannot be opened for the signature check ends here too, as checkSignature
    // reports it as noCodeObject.
    case SignatureVerdict::noCodeObject: return UpdateVerificationError::notSignedByKnownDeveloper;
    case SignatureVerdict::notSignedByMaker: return UpdateVerificationError::notSignedByMaker;
    }
    return UpdateVerificationError::notSignedByMaker;
}

} // namespace qbk
