#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace qbk {

// Random-access reads from an image: a file, or bytes in memory (tests and
// the fuzzer). Every read names its range; a range outside the source fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Reads exactly `length` bytes at `offset` into `out`; false when the
    // range is not inside the source or the read fails.
    virtual bool readAt(qint64 offset, qint64 length, char *out) = 0;

    bool covers(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }
    // The same into a byte array; empty and false on failure.
    bool readAt(qint64 offset, qint64 length, QByteArray &out);
};

class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    qint64 size() const override { return m_size; }
    bool readAt(qint64 offset, qint64 length, char *out) override;
    using ByteSource::readAt;

private:
    QFile m_file;
    qint64 m_size = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(QByteArray bytes) : m_bytes(std::move(bytes)) { }
    qint64 size() const override { return m_bytes.size(); }
    bool readAt(qint64 offset, qint64 length, char *out) override;
    using ByteSource::readAt;

private:
    QByteArray m_bytes;
};

} // namespace qbk
