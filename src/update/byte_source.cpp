/*
 * Reads exact byte ranges from a file or from memory, checking each range against the source's
 * size first, so a read gives all its bytes or fails.
 */
#include "update/byte_source.h"

#include <cstring>

namespace qbk {

bool ByteSource::readAt(qint64 offset, qint64 length, QByteArray &out)
{
    out.clear();
    // With 100 bytes, offset 90 and length 20 fail here, as 20 exceeds the 10 left, before any
    // memory is taken.
    if (!covers(offset, length) || length > qint64(INT_MAX))
        return false;
    out.resize(qsizetype(length));
    if (!readAt(offset, length, out.data())) {
        out.clear();
        return false;
    }
    return true;
}

FileByteSource::FileByteSource(const QString &path) : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly))
        m_size = m_file.size();
}

bool FileByteSource::readAt(qint64 offset, qint64 length, char *out)
{
    if (!m_file.isOpen() || !covers(offset, length) || !m_file.seek(offset))
        return false;
    qint64 done = 0;
    while (done < length) {
        const qint64 n = m_file.read(out + done, length - done);
        // An early end of file counts as failure, too.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool MemoryByteSource::readAt(qint64 offset, qint64 length, char *out)
{
    if (!covers(offset, length))
        return false;
    if (length > 0)
        std::memcpy(out, m_bytes.constData() + offset, size_t(length));
    return true;
}

} // namespace qbk
