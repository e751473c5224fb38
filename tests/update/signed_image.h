#pragma once

// Test fixtures of the update image signature, made at test time with
// OpenSSL: a signing anchor with an intermediate under it, code-signing
// certificates for the team and for another team, one under another root,
// timestamp authorities, and disk images with an embedded signature made by
// any of them, in the formats a real signature takes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qbk::test {

inline constexpr char kTestTeam[] = "QBKTEST123";
inline constexpr char kOtherTeam[] = "OTHERTEAM9";

enum class Signer {
    Team, // leaf OU = kTestTeam, under the anchor's intermediate
    OtherTeam, // leaf OU = kOtherTeam, same chain
    OtherRoot, // leaf OU = kTestTeam, under a root nobody trusts
    TeamWithoutCodeSigning, // leaf OU = kTestTeam, for e-mail protection only
    ExpiredTeam, // as Team, valid from 60 to 30 days ago
    AdHoc, // a signature blob with no CMS data
};

// Which code-directory-hash attributes the CMS carries.
enum class Attest {
    Both, // the plist of truncated hashes and the (digest, hash) pairs, for every code directory
    None,
    TruncatedOnly,
    FullOnly,
    WrongFull, // the pairs name another hash for the SHA-256 directory
};

enum class Timestamp {
    None,
    Valid, // by a timestamp authority under the anchor, at `timestampDaysAgo`
    OtherRoot, // by a timestamp authority under another root
    OtherImprint, // valid, but over another signature's hash
};

struct SignOptions {
    Signer signer = Signer::Team;
    int pageSizeLog2 = 0; // 0 is a single slot over everything
    quint32 codeDirectoryVersion = 0x20200;
    std::optional<QByteArray> team; // in the code directories; the signer's OU when unset; "" for none
    bool sha1Primary = false; // slot 0 SHA-1, the SHA-256 directory in `alternateSlot`
    quint32 alternateSlot = 0x1000;
    Attest attest = Attest::Both;
    quint32 trailerVersion = 4;
    Timestamp timestamp = Timestamp::None;
    int timestampDaysAgo = 45;
    // Critical extensions (dotted names, each valued DER NULL) of a leaf for
    // the team and of its intermediate under the anchor, both made for this
    // image; when either is given, they sign in place of `signer`.
    QList<QByteArray> leafCritical;
    QList<QByteArray> intermediateCritical;
};

struct SignedImage {
    QByteArray bytes;
    qint64 dataSize = 0; // the covered bytes: [0, dataSize)
    qint64 signatureOffset = 0;
    qint64 signatureSize = 0;
    qint64 codeDirectoryOffset = 0; // inside the file: the SHA-256 directory
    qint64 requirementsOffset = 0; // inside the file
};

// The anchor of the certificates above, as PEM.
QByteArray testAnchorPem();
// The root of Signer::OtherRoot, as PEM.
QByteArray otherRootPem();
SignedImage makeSignedImage(const QByteArray &content, const SignOptions &options);
SignedImage makeSignedImage(const QByteArray &content, Signer signer = Signer::Team, int pageSizeLog2 = 0);
// `size` pseudo-random bytes from `seed`.
QByteArray imageContent(qint64 size, quint32 seed = 1);

// Big-endian writers for patching fixtures.
void putBe32(QByteArray &b, qint64 at, quint32 v);
void putBe64(QByteArray &b, qint64 at, quint64 v);

} // namespace qbk::test
