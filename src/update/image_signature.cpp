#include "update/image_signature.h"

#include <QSet>

namespace qbk {

using namespace ImageSignatureFormat;

namespace {

quint32 be32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint64 be64(const QByteArray &b, qint64 at) { return quint64(be32(b, at)) << 32 | be32(b, at + 4); }

// A NUL-terminated text at `offset` inside `blob`, starting at or after
// `minimum`; nothing when it runs past the blob.
std::optional<QString> textAt(const QByteArray &blob, quint64 offset, quint64 minimum)
{
    if (offset < minimum || offset >= quint64(blob.size()))
        return std::nullopt;
    const qsizetype end = blob.indexOf('\0', qsizetype(offset));
    if (end < 0)
        return std::nullopt;
    return QString::fromUtf8(blob.constData() + offset, end - qsizetype(offset));
}

// The code directory's fixed header size for its version.
quint64 headerSizeFor(quint32 version)
{
    if (version < 0x20100)
        return 44;
    if (version < 0x20200)
        return 48; // + scatterOffset
    if (version < 0x20300)
        return 52; // + teamOffset
    if (version < 0x20400)
        return 64; // + spare3, codeLimit64
    return 88; // + execSegBase, execSegLimit, execSegFlags
}

bool parseCodeDirectory(const QByteArray &cd, ImageSignature &out)
{
    // The caller has checked the blob's magic and that its length field
    // equals its size.
    const quint64 length = quint64(cd.size());
    if (length < 44)
        return false;
    const quint32 version = be32(cd, 8);
    if (version < 0x20001)
        return false;
    const quint64 headerSize = headerSizeFor(version);
    if (length < headerSize)
        return false;
    const quint64 hashOffset = be32(cd, 16);
    const quint64 identOffset = be32(cd, 20);
    const quint64 nSpecial = be32(cd, 24);
    const quint64 nCode = be32(cd, 28);
    quint64 codeLimit = be32(cd, 32);
    const quint8 hashSize = quint8(cd[36]);
    const quint8 hashType = quint8(cd[37]);
    const quint8 pageSizeLog2 = quint8(cd[39]);
    if (version >= 0x20100 && be32(cd, 44) != 0)
        return false; // scattered code is not a disk image's layout
    std::optional<QString> team;
    if (version >= 0x20200 && be32(cd, 48) != 0) {
        team = textAt(cd, be32(cd, 48), headerSize);
        if (!team)
            return false;
    }
    if (version >= 0x20300 && be64(cd, 56) != 0)
        codeLimit = be64(cd, 56);

    if (hashSize == 0 || hashSize > 64 || pageSizeLog2 > 32)
        return false;
    // All slots lie between the header and the end of the blob (64-bit
    // arithmetic: every factor is below 2^32).
    if (nSpecial * hashSize > hashOffset || hashOffset - nSpecial * hashSize < headerSize)
        return false;
    if (hashOffset + nCode * hashSize > length)
        return false;
    std::optional<QString> ident = textAt(cd, identOffset, headerSize);
    if (!ident)
        return false;
    // One slot a page; page size 0 means a single slot over the whole range.
    const quint64 expectedSlots = pageSizeLog2 == 0
        ? (codeLimit > 0 ? 1 : 0)
        : (codeLimit >> pageSizeLog2) + ((codeLimit & ((quint64(1) << pageSizeLog2) - 1)) ? 1 : 0);
    if (nCode != expectedSlots)
        return false;

    out.codeDirectoryVersion = version;
    out.hashType = hashType;
    out.hashSize = hashSize;
    out.pageSizeLog2 = pageSizeLog2;
    out.codeLimit = codeLimit;
    out.identifier = *ident;
    out.teamIdentifier = team;
    out.codeHashes.clear();
    out.specialHashes.clear();
    for (quint64 i = 0; i < nCode; ++i)
        out.codeHashes.append(cd.mid(qsizetype(hashOffset + i * hashSize), hashSize));
    for (quint64 k = 1; k <= nSpecial; ++k)
        out.specialHashes.append(cd.mid(qsizetype(hashOffset - k * hashSize), hashSize));
    return true;
}

} // namespace

QByteArray ImageSignature::trailerForHash() const
{
    QByteArray t = trailer;
    if (t.size() == kTrailerSize)
        t.replace(kTrailerSignatureSizeField, 8, QByteArray(8, '\0'));
    return t;
}

std::optional<ImageSignature> parseImageSignature(ByteSource &image)
{
    const qint64 fileSize = image.size();
    if (fileSize < kTrailerSize)
        return std::nullopt;
    ImageSignature sig;
    const qint64 trailerAt = fileSize - kTrailerSize;
    if (!image.readAt(trailerAt, kTrailerSize, sig.trailer))
        return std::nullopt;
    if (!sig.trailer.startsWith("koly") || be32(sig.trailer, 8) != quint32(kTrailerSize))
        return std::nullopt;

    // The superblob lies right before the trailer; everything before it is
    // covered by the code directory, so no byte of the image goes unsigned.
    const quint64 offset = be64(sig.trailer, kTrailerSignatureOffsetField);
    const quint64 size = be64(sig.trailer, kTrailerSignatureSizeField);
    if (size < 12 || size > quint64(kMaxSignatureSize) || offset > quint64(trailerAt)
        || size != quint64(trailerAt) - offset)
        return std::nullopt;
    sig.signatureOffset = qint64(offset);
    sig.signatureSize = qint64(size);
    QByteArray blob;
    if (!image.readAt(sig.signatureOffset, sig.signatureSize, blob))
        return std::nullopt;

    if (be32(blob, 0) != kEmbeddedSignatureMagic)
        return std::nullopt;
    const quint64 length = be32(blob, 4);
    const quint64 count = be32(blob, 8);
    if (length < 12 || length > size || 12 + count * 8 > length)
        return std::nullopt;
    const quint64 indexEnd = 12 + count * 8;

    QSet<quint32> seen;
    std::optional<QByteArray> codeDirectory;
    for (quint64 i = 0; i < count; ++i) {
        const quint32 type = be32(blob, qint64(12 + i * 8));
        const quint64 at = be32(blob, qint64(16 + i * 8));
        if (seen.contains(type))
            return std::nullopt;
        seen.insert(type);
        if (at < indexEnd || at + 8 > length)
            return std::nullopt;
        const quint32 magic = be32(blob, qint64(at));
        const quint64 blobLength = be32(blob, qint64(at + 4));
        if (blobLength < 8 || blobLength > length - at)
            return std::nullopt;
        const QByteArray part = blob.mid(qsizetype(at), qsizetype(blobLength));
        switch (type) {
        case kCodeDirectorySlot:
            if (magic != kCodeDirectoryMagic)
                return std::nullopt;
            codeDirectory = part;
            break;
        case kRequirementsSlot:
            if (magic != kRequirementsMagic)
                return std::nullopt;
            sig.requirements = part;
            break;
        case kSignatureSlot:
            if (magic != kBlobWrapperMagic)
                return std::nullopt;
            sig.cms = part.mid(8);
            break;
        default: break; // alternate code directories, entitlements: not read
        }
    }
    if (!codeDirectory || !parseCodeDirectory(*codeDirectory, sig))
        return std::nullopt;
    if (sig.codeLimit != offset)
        return std::nullopt;
    sig.codeDirectory = *codeDirectory;
    return sig;
}

} // namespace qbk
