#include "store/setup_qr.h"

namespace qbk {

QByteArray decodeStrictBase64(QStringView text, bool *ok)
{
    *ok = false;
    if (text.isEmpty() || text.size() % 4 != 0)
        return {};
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
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return {};
    *ok = true;
    return result.decoded;
}

QImage decodeSetupQrImage(const QString &qrPng)
{
    static const QString marker = QStringLiteral("base64,");
    const qsizetype at = qrPng.indexOf(marker);
    if (at < 0)
        return {};
    bool ok = false;
    const QByteArray bytes = decodeStrictBase64(QStringView(qrPng).mid(at + marker.size()), &ok);
    if (!ok || bytes.isEmpty())
        return {};
    return QImage::fromData(bytes);
}

} // namespace qbk
