#pragma once

#include <QByteArray>

namespace qbk::test {

// `text` as a QR code (libqrencode, error correction level M), drawn black
// on white with a quiet zone of four modules, in PNG. Empty when the text
// cannot be encoded.
QByteArray qrCodePng(const QByteArray &text);

} // namespace qbk::test
