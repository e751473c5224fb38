#include "update/image_signature.h"

#include <QSet>

#include <algorithm>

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

// The code directory's fixed header size for its version: every offset in
// it points past the header.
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
    if (version < 0x20500)
        return 88; // + execSegBase, execSegLimit, execSegFlags
    if (version < 0x20600)
        return 96; // + runtime, preEncryptOffset
    return 108; // + linkage hash type, application type and subtype, offset, size
}

// A range [offset, offset + size) that is either absent (offset 0) or lies
// between the header and the end of the blob.
bool rangeInside(quint64 offset, quint64 size, quint64 headerSize, quint64 length)
{
    return offset == 0 || (offset >= headerSize && offset <= length && size <= length - offset);
}

std::optional<CodeDirectory> parseCodeDirectory(quint32 slot, const QByteArray &cd)
{
    // The caller has checked the blob's magic and that its length field
    // equals its size.
    const quint64 length = quint64(cd.size());
    if (length < 44)
        return std::nullopt;
    CodeDirectory out;
    out.slot = slot;
    out.version = be32(cd, 8);
    if (out.version < kEarliestCodeDirectoryVersion || out.version > kLatestCodeDirectoryVersion)
        return std::nullopt;
    const quint64 headerSize = headerSizeFor(out.version);
    if (length < headerSize)
        return std::nullopt;
    const quint64 hashOffset = be32(cd, 16);
    const quint64 identOffset = be32(cd, 20);
    const quint64 nSpecial = be32(cd, 24);
    const quint64 nCode = be32(cd, 28);
    out.codeLimit = be32(cd, 32);
    out.hashSize = quint8(cd[36]);
    out.hashType = quint8(cd[37]);
    out.pageSizeLog2 = quint8(cd[39]);
    if (out.version >= 0x20100 && be32(cd, 44) != 0)
        return std::nullopt; // scattered code is not a disk image's layout
    if (out.version >= 0x20200 && be32(cd, 48) != 0) {
        out.teamIdentifier = textAt(cd, be32(cd, 48), headerSize);
        if (!out.teamIdentifier)
            return std::nullopt;
    }
    if (out.version >= 0x20300 && be64(cd, 56) != 0)
        out.codeLimit = be64(cd, 56);

    if (out.hashSize == 0 || out.hashSize > 64 || out.pageSizeLog2 > 32)
        return std::nullopt;
    // All slots lie between the header and the end of the blob (64-bit
    // arithmetic: every factor is below 2^32).
    if (nSpecial * out.hashSize > hashOffset || hashOffset - nSpecial * out.hashSize < headerSize)
        return std::nullopt;
    if (hashOffset + nCode * out.hashSize > length)
        return std::nullopt;
    // The newer versions' own tables, when they have them.
    if (out.version >= 0x20500 && !rangeInside(be32(cd, 92), nCode * out.hashSize, headerSize, length))
        return std::nullopt; // pre-encryption hashes
    if (out.version >= 0x20600 && !rangeInside(be32(cd, 100), be32(cd, 104), headerSize, length))
        return std::nullopt; // linkage
    std::optional<QString> ident = textAt(cd, identOffset, headerSize);
    if (!ident)
        return std::nullopt;
    out.identifier = *ident;
    // One slot a page; page size 0 means a single slot over the whole range.
    const quint64 expectedSlots = out.pageSizeLog2 == 0
        ? (out.codeLimit > 0 ? 1 : 0)
        : (out.codeLimit >> out.pageSizeLog2) + ((out.codeLimit & ((quint64(1) << out.pageSizeLog2) - 1)) ? 1 : 0);
    if (nCode != expectedSlots)
        return std::nullopt;

    for (quint64 i = 0; i < nCode; ++i)
        out.codeHashes.append(cd.mid(qsizetype(hashOffset + i * out.hashSize), out.hashSize));
    for (quint64 k = 1; k <= nSpecial; ++k)
        out.specialHashes.append(cd.mid(qsizetype(hashOffset - k * out.hashSize), out.hashSize));
    out.bytes = cd;
    return out;
}

} // namespace

const CodeDirectory *SignatureBlob::sha256Directory() const
{
    for (const CodeDirectory &cd : codeDirectories) {
        if (cd.hashType == kHashTypeSha256)
            return &cd;
    }
    return nullptr;
}

std::optional<SignatureBlob> parseSignatureBlob(const QByteArray &blob)
{
    const quint64 size = quint64(blob.size());
    if (size < 12 || be32(blob, 0) != kEmbeddedSignatureMagic)
        return std::nullopt;
    const quint64 length = be32(blob, 4);
    const quint64 count = be32(blob, 8);
    if (length != size || 12 + count * 8 > length)
        return std::nullopt;
    const quint64 indexEnd = 12 + count * 8;

    SignatureBlob out;
    QSet<quint32> seen;
    std::optional<CodeDirectory> primary;
    QList<CodeDirectory> alternates;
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
        auto expect = [magic](quint32 wanted) { return magic == wanted; };
        if (type == kCodeDirectorySlot
            || (type >= kFirstAlternateCodeDirectorySlot && type <= kLastAlternateCodeDirectorySlot)) {
            if (!expect(kCodeDirectoryMagic))
                return std::nullopt;
            std::optional<CodeDirectory> cd = parseCodeDirectory(type, part);
            if (!cd)
                return std::nullopt;
            if (type == kCodeDirectorySlot)
                primary = std::move(cd);
            else
                alternates.append(std::move(*cd));
        } else if (type == kRequirementsSlot) {
            if (!expect(kRequirementsMagic))
                return std::nullopt;
            out.requirements = part;
        } else if (type == kEntitlementsSlot) {
            if (!expect(kEntitlementsMagic))
                return std::nullopt;
            out.entitlements = part;
        } else if (type == kDerEntitlementsSlot) {
            if (!expect(kDerEntitlementsMagic))
                return std::nullopt;
            out.derEntitlements = part;
        } else if (type == kSignatureSlot) {
            if (!expect(kBlobWrapperMagic))
                return std::nullopt;
            out.cms = part.mid(8);
        }
        // Other slots (launch constraints and the like) are not read.
    }
    if (!primary)
        return std::nullopt;
    std::sort(alternates.begin(), alternates.end(),
              [](const CodeDirectory &a, const CodeDirectory &b) { return a.slot < b.slot; });
    out.codeDirectories.append(std::move(*primary));
    out.codeDirectories.append(alternates);
    return out;
}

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
    if (!sig.trailer.startsWith("koly") || be32(sig.trailer, 4) != kTrailerVersion
        || be32(sig.trailer, 8) != quint32(kTrailerSize))
        return std::nullopt;

    // The superblob lies right before the trailer; everything before it is
    // covered by the code directories, so no byte of the image goes
    // unsigned.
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
    std::optional<SignatureBlob> parsed = parseSignatureBlob(blob);
    if (!parsed)
        return std::nullopt;
    for (const CodeDirectory &cd : parsed->codeDirectories) {
        if (cd.codeLimit != offset)
            return std::nullopt;
    }
    sig.blob = std::move(*parsed);
    return sig;
}

} // namespace qbk
