#pragma once

// The code signature embedded in a disk image. The image ends with a
// 512-byte "koly" trailer (big-endian) that gives the offset and size of a
// signature superblob; the superblob indexes one or more code directories
// (the hashes of the image's bytes and of the trailer: SHA-1 in slot 0 and
// SHA-256 in an alternate slot when both are given), a requirement set,
// entitlements and a CMS signature over the slot-0 code directory. The
// superblob is the same in a signed program, so it can be checked alone.
//
// The parser reads nothing it has not first checked against the image's
// size: every offset and length is tested before its bytes are read.

#include "update/byte_source.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace qbk {

namespace ImageSignatureFormat {
inline constexpr qint64 kTrailerSize = 512;
inline constexpr quint32 kTrailerVersion = 4;
inline constexpr qint64 kTrailerSignatureOffsetField = 296; // u64: superblob offset
inline constexpr qint64 kTrailerSignatureSizeField = 304; // u64: superblob size
inline constexpr qint64 kMaxSignatureSize = 16 * 1024 * 1024;
inline constexpr quint32 kEmbeddedSignatureMagic = 0xfade0cc0;
inline constexpr quint32 kCodeDirectoryMagic = 0xfade0c02;
inline constexpr quint32 kRequirementsMagic = 0xfade0c01;
inline constexpr quint32 kEntitlementsMagic = 0xfade7171;
inline constexpr quint32 kDerEntitlementsMagic = 0xfade7172;
inline constexpr quint32 kBlobWrapperMagic = 0xfade0b01;
inline constexpr quint32 kCodeDirectorySlot = 0;
inline constexpr quint32 kRequirementsSlot = 2;
inline constexpr quint32 kEntitlementsSlot = 5;
inline constexpr quint32 kDerEntitlementsSlot = 7;
inline constexpr quint32 kFirstAlternateCodeDirectorySlot = 0x1000;
inline constexpr quint32 kLastAlternateCodeDirectorySlot = 0x1004;
inline constexpr quint32 kSignatureSlot = 0x10000;
inline constexpr int kRequirementsSpecialSlot = 2; // hash of the requirement set
inline constexpr int kEntitlementsSpecialSlot = 5;
inline constexpr int kTrailerSpecialSlot = 6; // hash of the trailer, signature size zeroed
inline constexpr int kDerEntitlementsSpecialSlot = 7;
inline constexpr quint8 kHashTypeSha1 = 1;
inline constexpr quint8 kHashTypeSha256 = 2;
inline constexpr quint32 kEarliestCodeDirectoryVersion = 0x20001;
inline constexpr quint32 kLatestCodeDirectoryVersion = 0x20600; // later versions are not known
} // namespace ImageSignatureFormat

struct CodeDirectory {
    quint32 slot = 0; // 0, or an alternate slot
    QByteArray bytes; // the whole blob (what its hash is taken of)
    quint32 version = 0;
    quint8 hashType = 0;
    quint8 hashSize = 0;
    quint8 pageSizeLog2 = 0; // 0: one slot covers everything
    quint64 codeLimit = 0;
    QList<QByteArray> codeHashes; // slot i covers page i
    QList<QByteArray> specialHashes; // [k - 1] is special slot k (stored before the code hashes)
    QString identifier;
    std::optional<QString> teamIdentifier;

    // The hash in special slot k (1-based), empty when absent.
    QByteArray specialHash(int k) const
    {
        return k >= 1 && k <= specialHashes.size() ? specialHashes[k - 1] : QByteArray();
    }
};

// A signature superblob, parsed.
struct SignatureBlob {
    QList<CodeDirectory> codeDirectories; // slot 0 first, then the alternates in slot order
    std::optional<QByteArray> requirements; // the requirement set blob, when present
    std::optional<QByteArray> entitlements;
    std::optional<QByteArray> derEntitlements;
    std::optional<QByteArray> cms; // the DER CMS inside the signature wrapper, when present

    // The code directory the CMS signs (slot 0).
    const CodeDirectory &primary() const { return codeDirectories.front(); }
    // The SHA-256 code directory, the one whose hashes are checked; null
    // when there is none.
    const CodeDirectory *sha256Directory() const;
};

// Parses a superblob whose own length is exactly its size. Nothing when it,
// a code directory or one of its parts is malformed, when slot 0 holds no
// code directory, or when a code directory's version is not known.
std::optional<SignatureBlob> parseSignatureBlob(const QByteArray &superblob);

struct ImageSignature {
    qint64 signatureOffset = 0; // where the superblob starts (= end of the covered bytes)
    qint64 signatureSize = 0;
    QByteArray trailer; // the 512 bytes as read
    SignatureBlob blob;

    // The trailer as its special slot hashes it: the signature size zeroed.
    QByteArray trailerForHash() const;
};

// Parses the trailer (version 4), the superblob it points to (right before
// it, exactly the size it gives) and its code directories (each covering
// every byte before the superblob). Nothing when any of them is missing or
// malformed (the image has no readable code signature).
std::optional<ImageSignature> parseImageSignature(ByteSource &image);

} // namespace qbk
