#pragma once

#include <QImage>
#include <QString>

namespace qbk {

// The image of a setup or sign-in QR code as the service sends it: a data
// URL (or any text) holding "base64," followed by standard Base64 of a PNG.
// Decoding is strict: a text over kMaxQrPngTextLength, a missing marker, a
// character outside the Base64 alphabet (line breaks included), a length that
// is not a multiple of four, bytes that are not a PNG (the format is never
// guessed from the content) or a picture wider or taller than
// kMaxQrImageSide all give a null image. Never throws, never crashes.
QImage decodeSetupQrImage(const QString &qrPng);

// A QR code's PNG is a few kilobytes; these bound what one answer may make
// the client decode and hold.
constexpr qsizetype kMaxQrPngTextLength = 1024 * 1024;
constexpr int kMaxQrImageSide = 2048;

// Only the Base64 step, for callers that need the bytes: empty on any fault.
QByteArray decodeStrictBase64(QStringView text, bool *ok);

} // namespace qbk
