#pragma once

// The code signature embedded in a disk image. The image ends with a
// 512-byte "koly" trailer (big-endian) that gives the offset and size of a
// signature superblob; the superblob indexes a code directory (the hashes of
// the image's bytes and of the trailer), a requirement set and a CMS
// signature over the code directory.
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
inline constexpr qint64 kTrailerSignatureOffsetField = 296; // u64: superblob offset
inline constexpr qint64 kTrailerSignatureSizeField = 304; // u64: superblob size
inline constexpr qint64 kMaxSignatureSize = 16 * 1024 * 1024;
inline constexpr quint32 kEmbeddedSignatureMagic = 0xfade0cc0;
inline constexpr quint32 kCodeDirectoryMagic = 0xfade0c02;
inline constexpr quint32 kRequirementsMagic = 0xfade0c01;
inline constexpr quint32 kBlobWrapperMagic = 0xfade0b01;
inline constexpr quint32 kCodeDirectorySlot = 0;
inline constexpr quint32 kRequirementsSlot = 2;
inline constexpr quint32 kSignatureSlot = 0x10000;
inline constexpr int kRequirementsSpecialSlot = 2; // hash of the requirement set
inline constexpr int kTrailerSpecialSlot = 6; // hash of the trailer, signature size zeroed
inline constexpr quint8 kHashTypeSha256 = 2;
} // namespace ImageSignatureFormat

struct ImageSignature {
    qint64 signatureOffset = 0; // where the superblob starts (= end of the covered bytes)
    qint64 signatureSize = 0;
    QByteArray trailer; // the 512 bytes as read

    QByteArray codeDirectory; // the whole code directory blob (what the CMS signs)
    quint32 codeDirectoryVersion = 0;
    quint8 hashType = 0;
    quint8 hashSize = 0;
    quint8 pageSizeLog2 = 0; // 0: one slot covers everything
    quint64 codeLimit = 0;
    QList<QByteArray> codeHashes; // slot i covers page i
    QList<QByteArray> specialHashes; // [k - 1] is special slot k (stored before the code hashes)
    QString identifier;
    std::optional<QString> teamIdentifier;

    std::optional<QByteArray> requirements; // the requirement set blob, when present
    std::optional<QByteArray> cms; // the DER CMS inside the signature wrapper, when present

    // The hash in special slot k (1-based), empty when absent.
    QByteArray specialHash(int k) const
    {
        return k >= 1 && k <= specialHashes.size() ? specialHashes[k - 1] : QByteArray();
    }
    // The trailer as its special slot hashes it: the signature size zeroed.
    QByteArray trailerForHash() const;
};

// Parses the trailer, superblob and code directory. Nothing when any of them
// is missing or malformed (the image has no readable code signature).
std::optional<ImageSignature> parseImageSignature(ByteSource &image);

} // namespace qbk
