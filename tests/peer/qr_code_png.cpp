/*
 * Turns text into PNG bytes held in memory: libqrencode computes the module grid, each dark module
 * is painted as a square of black pixels on a white image, and Qt encodes the result.
 */
#include "qr_code_png.h"

#include <QBuffer>
#include <QImage>

#include <qrencode.h>

#include <memory>

namespace qbk::test {

QByteArray qrCodePng(const QByteArray &text)
{
    constexpr int quietZone = 4; // modules of white around the code, as scanners expect
    constexpr int scale = 6; // pixels per module
    // Version 0 lets the library pick the smallest symbol that fits. The text is read as a C
    // string, so it ends at the first zero byte.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    // A 21-module code gives (21 + 8) * 6 = 174 pixels a side.
    const int side = (code->width + 2 * quietZone) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) // bit 0: a dark module
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *row = image.scanLine((quietZone + y) * scale + dy);
                std::fill_n(row + (quietZone + x) * scale, scale, uchar(0));
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace qbk::test
