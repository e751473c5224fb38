#pragma once

// The CMS signature over a code directory, checked with OpenSSL against the
// signing policy's anchors only.
//
// The chain is judged at the time of the signature's RFC 3161 timestamp
// token when the token is valid and chains to the same anchors (a timestamp
// authority's certificate); otherwise at the policy's time. A signature
// made while its certificate was valid thus stays valid after the
// certificate expires, as on the platform whose images these are.
//
// The vendor's code-signing certificates carry markers of their kind
// (development, distribution, Developer ID, …) as critical extensions
// OpenSSL does not know: those of the leaf arc on the leaf, those of the
// intermediate arc above it are accepted; any other unknown critical
// extension still refuses the chain.

#include "update/signing_policy.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// What a valid signature attests.
struct CodeDirectorySignature {
    QString organizationalUnit; // the signer's only subject OU
    // The code-directory-hash attributes: the truncated hashes of the plist
    // form and the (digest NID, full hash) pairs of the other.
    std::optional<QList<QByteArray>> truncatedHashes;
    std::optional<QList<std::pair<int, QByteArray>>> fullHashes;
    std::optional<QDateTime> timestamp; // the verified time of signing, when there is one
};

// `cms` is a valid detached signature over `content` with one signer, a
// code-signing certificate (when it names uses) chained to the policy's
// anchors and nothing else; its attributes are well formed.
std::optional<CodeDirectorySignature> verifyCodeDirectorySignature(const QByteArray &cms, const QByteArray &content,
                                                                   const SigningPolicy &policy);

// The arcs of the vendor's code-signing markers: every extension beneath
// one (not the arc itself) is a marker.
inline constexpr char kLeafMarkerArc[] = "1.2.840.113635.100.6.1";
inline constexpr char kIntermediateMarkerArc[] = "1.2.840.113635.100.6.2";

// Whether the extension `oid` (dotted) is accepted when critical on a
// leaf certificate, or on one above the leaf.
bool isAcceptedCriticalMarker(const QByteArray &oid, bool onLeaf);

} // namespace qbk
