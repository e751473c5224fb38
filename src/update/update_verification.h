#pragma once

// Checks a downloaded update image before it is kept: its SHA-256 digest
// against the announced one, then its embedded code signature against the
// maker's signing anchor and team identifier. Pure operations, no state.

#include "update/image_signature_check.h"
#include "update/signing_policy.h"

#include <QString>

#include <optional>

namespace qbk {

// Why a downloaded image was refused, in the order the checks run.
enum class UpdateVerificationError {
    checksumMismatch, // no digest could be computed, or it differs from the expected one
    notSignedByKnownDeveloper, // no code signature could be read from the image at all
    notSignedByMaker, // a signature is there, but not one of the maker's
};

// The text shown to the user for a refusal.
QString message(UpdateVerificationError error);

namespace UpdateVerifier {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in 1 MiB
// pieces into an incremental hash (memory does not grow with the file).
// Nothing when the file cannot be opened; a read that fails part way gives
// the digest of the bytes read before it.
std::optional<QString> sha256Hex(const QString &path);

// What the embedded signature of the file comes to, with certificates
// judged at the time of its timestamp token, else at the policy's time, or
// now when it has none.
using SignatureVerdict = qbk::SignatureVerdict;
SignatureVerdict checkSignature(const QString &path, const SigningPolicy &policy);

// True only when the image's signature is the maker's under `policy`.
bool isSignedByMaker(const QString &path, const SigningPolicy &policy);

// Verifies a staged download, first failing step decides: the digest
// (compared without regard to letter case, lengths first), then the
// signature. Nothing when the image may be kept.
std::optional<UpdateVerificationError> verifyDownload(const QString &path, const QString &expectedSha256,
                                                      const SigningPolicy &policy);

} // namespace UpdateVerifier

} // namespace qbk
