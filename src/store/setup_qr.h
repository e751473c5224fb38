#pragma once

#include <QImage>
#include <QString>

namespace qbk {

// The image of a setup or sign-in QR code as the service sends it: a data
// URL (or any text) holding "base64," followed by standard Base64 of a PNG.
// Decoding is strict: a missing marker, a character outside the Base64
// alphabet, a length that is not a multiple of four or bytes that are no
// image all give a null image. Never throws, never crashes.
QImage decodeSetupQrImage(const QString &qrPng);

// Only the Base64 step, for callers that need the bytes: empty on any fault.
QByteArray decodeStrictBase64(QStringView text, bool *ok);

} // namespace qbk
