#pragma once

// Test fixtures of the update image signature, made at test time with
// OpenSSL: a signing anchor with an intermediate under it, code-signing
// certificates for the team and for another team, one under another root,
// and disk images with an embedded signature made by any of them.

#include <QByteArray>
#include <QString>

namespace qbk::test {

inline constexpr char kTestTeam[] = "QBKTEST123";
inline constexpr char kOtherTeam[] = "OTHERTEAM9";

enum class Signer {
    Team, // leaf OU = kTestTeam, under the anchor's intermediate
    OtherTeam, // leaf OU = kOtherTeam, same chain
    OtherRoot, // leaf OU = kTestTeam, under a root nobody trusts
    TeamWithoutCodeSigning, // leaf OU = kTestTeam, for e-mail protection only
    AdHoc, // a signature blob with no CMS data
};

struct SignedImage {
    QByteArray bytes;
    qint64 dataSize = 0; // the covered bytes: [0, dataSize)
    qint64 signatureOffset = 0;
    qint64 signatureSize = 0;
    qint64 codeDirectoryOffset = 0; // inside the file
    qint64 requirementsOffset = 0; // inside the file
};

// The anchor of the certificates above, as PEM.
QByteArray testAnchorPem();
// The root of Signer::OtherRoot, as PEM.
QByteArray otherRootPem();
// Page size (log2; 0 is a single slot over everything).
SignedImage makeSignedImage(const QByteArray &content, Signer signer = Signer::Team, int pageSizeLog2 = 0);
// `size` pseudo-random bytes from `seed`.
QByteArray imageContent(qint64 size, quint32 seed = 1);

// Big-endian writers for patching fixtures.
void putBe32(QByteArray &b, qint64 at, quint32 v);
void putBe64(QByteArray &b, qint64 at, quint64 v);

} // namespace qbk::test
