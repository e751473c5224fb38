/*
 * Turns the text of a QR answer into an image in stages, each ending in a null image when its
 * check fails: text length, marker, strict Base64, then a PNG read limited by picture size.
 */
#include "store/setup_qr.h"

#include <QBuffer>
#include <QImageReader>

namespace qbk {

QByteArray decodeStrictBase64(QStringView text, bool *ok)
{
    *ok = false;
    if (text.isEmpty() || text.size() % 4 != 0)
        return {};
    // Once a '=' is counted, any other character ends the decoding. "QQ==" passes and gives one
    // byte; "Q=QQ" fails at i = 1, because 1 < 4 - 2.
    int padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            // Padding only in the last two places, and nothing after it.
            if (i < text.size() - 2)
                return {};
            ++padding;
        } else if (!alphabet || padding > 0) {
            return {};
        }
    }
    // The loop has let only ASCII through, so toLatin1() loses nothing here.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return {};
    *ok = true;
    return result.decoded;
}

QImage decodeSetupQrImage(const QString &qrPng)
{
    static const QString marker = QStringLiteral("base64,");
    if (qrPng.size() > kMaxQrPngTextLength)
        return {};
    const qsizetype at = qrPng.indexOf(marker);
    if (at < 0)
        return {};
    bool ok = false;
    QByteArray bytes = decodeStrictBase64(QStringView(qrPng).mid(at + marker.size()), &ok);
    if (!ok || bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // PNG only: the reader must not pick another decoder from the bytes.
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The size is asked for before read(), so an oversized picture is refused without decoding its
    // pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxQrImageSide || size.height() > kMaxQrImageSide)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace qbk
