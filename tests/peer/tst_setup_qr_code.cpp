// The loopback office service's setup and sign-in QR codes are real ones: the
// picture the client decodes (as the pairing and station sign-in screens
// do) scans, with a QR decoder (zbar), to the code's text, which carries
// its token.
#include "office_peer.h"
#include "server/call_helpers.h"

#include "platform/bundle_info.h"
#include "server/api_client.h"
#include "server/app_check.h"
#include "store/setup_qr.h"

#include <QtTest/QtTest>

#include <zbar.h>

using namespace qbk;
using namespace qbk::test;

namespace {

// The texts of the QR codes zbar finds in `image`.
QStringList scanQrCodes(const QImage &image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // Scan lines of a QImage are padded to a multiple of four bytes, while zbar reads the rows
    // back to back. Only the pixels are copied: a row 174 wide takes 176 bytes in the image but
    // 174 here.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
    // Every symbology is switched off first and QR alone switched on after it; in the reverse
    // order nothing would be left enabled.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t *frame = zbar::zbar_image_create();
    zbar::zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(frame, unsigned(gray.width()), unsigned(gray.height()));
    // With no cleanup handler zbar neither copies nor frees the pixels, so `pixels` must outlive
    // `frame`.
    zbar::zbar_image_set_data(frame, pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList found;
    // Zero means nothing was found and a negative result is an error; both leave the list empty.
    if (zbar::zbar_scan_image(scanner, frame) > 0) {
        for (const zbar::zbar_symbol_t *symbol = zbar::zbar_image_first_symbol(frame); symbol;
             symbol = zbar::zbar_symbol_next(symbol))
            found.append(QString::fromUtf8(zbar::zbar_symbol_get_data(symbol),
                                           qsizetype(zbar::zbar_symbol_get_data_length(symbol))));
    }
    // The symbols belong to the frame, so their texts are copied into `found` before it goes.
    zbar::zbar_image_destroy(frame);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}

} // namespace

class TstSetupQrCode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void codeScansToItsToken_data();
    void codeScansToItsToken();
};

void TstSetupQrCode::initTestCase()
{
    // This peer lives only for this statement; the trust it leaves behind serves the peers that
    // the test rows create later.
    ServerTrust::setCaCertificates(OfficePeer().caCertificates());
    BundleInfo::setMain(BundleInfo(QHash<QString, QString>{}));
}

void TstSetupQrCode::codeScansToItsToken_data()
{
    QTest::addColumn<bool>("setup");
    QTest::addColumn<QString>("kind");
    QTest::newRow("setup") << true << QStringLiteral("pair");
    QTest::newRow("station sign-in") << false << QStringLiteral("signin");
}

void TstSetupQrCode::codeScansToItsToken()
{
    QFETCH(bool, setup);
    QFETCH(QString, kind);
    OfficePeer peer;
    QVERIFY(peer.isListening());
    APIClient session(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
    QStringList seen;
    // Two rounds against the same peer give two codes to compare at the end.
    for (int round = 0; round < 2; ++round) {
        // The pairing request is static and carries no token, while the station request goes
        // through the session that holds the bearer token.
        const auto answer = setup ? finishCall(APIClient::requestPairing(peer.baseUrl(), QStringLiteral("Desk"),
                                                                         QStringLiteral("PC"), QStringLiteral("1.0.0")))
                                  : finishCall(session.requestStationSignInQr());
        QVERIFY(answer && answer->ok());
        const QrTokenResponse code = answer->value();
        QVERIFY(!code.token.isEmpty());
        QCOMPARE(code.qrData, QStringLiteral("quillbrook://%1?token=%2").arg(kind, code.token));
        const QImage image = decodeSetupQrImage(code.qrPng);
        QVERIFY(!image.isNull());
        // Comparing whole lists also fails when the picture holds a second code.
        QCOMPARE(scanQrCodes(image), QStringList{code.qrData});
        seen.append(code.qrData);
    }
    // Each answer is a code of its own.
    QVERIFY(seen.at(0) != seen.at(1));
}

QTEST_GUILESS_MAIN(TstSetupQrCode)
#include "tst_setup_qr_code.moc"
