/*
 * Feeds decodeSetupQrImage() texts built from freshly encoded pictures and expects either an image
 * of the right size or a null one. The helpers draw a small picture, encode it in a chosen format
 * and wrap the bytes as a data URL; the table rows then spoil one thing at a time, from the marker
 * and the Base64 to the image format and its sides. The last case takes the text length across its
 * cap.
 */
#include "store/setup_qr.h"
#include "support/test_main.h"

#include <QBuffer>

using namespace qbk;

namespace {
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save() needs an open device, and the format must be named because there is no file
    // name to take it from.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    return image;
}

QString dataUrl(const QByteArray &bytes) { return QStringLiteral("data:image/png;base64,") + bytes.toBase64(); }
} // namespace

class TestSetupQrImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoding_data();
    void decoding();
    void textOverTheCapIsRefusedUnread();
};

void TestSetupQrImage::decoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size"); // invalid: no image

    const QByteArray png = encoded(picture(29, 29), "PNG");
    const QString b64 = QString::fromLatin1(png.toBase64());
    QTest::newRow("data url") << dataUrl(png) << QSize(29, 29);
    QTest::newRow("anything before the marker") << QStringLiteral("xyz base64,") + b64 << QSize(29, 29);
    // What follows the first marker is the picture's Base64 plus a second "base64,", whose comma
    // is outside the alphabet.
    QTest::newRow("first marker counts") << QStringLiteral("base64,") + b64 + QStringLiteral("base64,") << QSize();
    QTest::newRow("no marker") << b64 << QSize();
    QTest::newRow("marker only") << QStringLiteral("data:image/png;base64,") << QSize();
    // QByteArray::fromBase64() skips foreign characters by default and would accept this row, so
    // the decoder has to be strict.
    QTest::newRow("line break inside") << QStringLiteral("base64,") + b64.left(8) + QLatin1Char('\n') + b64.mid(8)
                                       << QSize();
    QTest::newRow("trailing blank") << QStringLiteral("base64,") + b64 + QLatin1Char(' ') << QSize();
    QTest::newRow("url-safe alphabet") << QStringLiteral("base64,")
            + QString::fromLatin1(png.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                       << QSize();
    QTest::newRow("padding inside") << QStringLiteral("base64,") + b64.left(4) + QStringLiteral("====") + b64.mid(4)
                                    << QSize();
    // Five characters are one full group and a lone one, whose six bits cannot make a byte.
    QTest::newRow("length not a multiple of four") << QStringLiteral("base64,") + b64.left(5) << QSize();
    // Replaces the ninth character instead of adding one, so the length stays right and only the
    // alphabet is broken.
    QTest::newRow("character outside the alphabet")
        << QStringLiteral("base64,") + b64.left(8) + QLatin1Char('*') + b64.mid(9) << QSize();
    QTest::newRow("non-Latin-1 character")
        << QStringLiteral("base64,") + b64.left(8) + QChar(0x0410) + b64.mid(9) << QSize();
    QTest::newRow("three padding characters") << QStringLiteral("base64,") + b64 + QStringLiteral("===") << QSize();
    QTest::newRow("not an image") << dataUrl("hello world, not a picture") << QSize();
    // Half the file still starts with a valid PNG signature, so checking the first bytes is not
    // enough.
    QTest::newRow("truncated png") << dataUrl(png.left(png.size() / 2)) << QSize();
    // Other formats Qt can read are refused: the bytes must be a PNG.
    QTest::newRow("jpeg") << dataUrl(encoded(picture(29, 29), "JPG")) << QSize();
    QTest::newRow("bmp") << dataUrl(encoded(picture(29, 29), "BMP")) << QSize();
    // The limit is inclusive and holds for each side by itself; the other side is 1, so the area
    // plays no part.
    QTest::newRow("largest side") << dataUrl(encoded(picture(kMaxQrImageSide, 1), "PNG")) << QSize(kMaxQrImageSide, 1);
    QTest::newRow("too wide") << dataUrl(encoded(picture(kMaxQrImageSide + 1, 1), "PNG")) << QSize();
    QTest::newRow("too tall") << dataUrl(encoded(picture(1, kMaxQrImageSide + 1), "PNG")) << QSize();
}

void TestSetupQrImage::decoding()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    const QImage image = decodeSetupQrImage(text);
    QCOMPARE(image.isNull(), !size.isValid());
    if (size.isValid())
        QCOMPARE(image.size(), size);
}

void TestSetupQrImage::textOverTheCapIsRefusedUnread()
{
    const QByteArray png = encoded(picture(29, 29), "PNG");
    QString text = dataUrl(png);
    QVERIFY(!decodeSetupQrImage(text).isNull());
    // Padding in front keeps the Base64 valid; only the length is over.
    text.prepend(QString(kMaxQrPngTextLength - text.size(), QLatin1Char('x')));
    QVERIFY(!decodeSetupQrImage(text).isNull());
    text.prepend(QLatin1Char('x'));
    QVERIFY(decodeSetupQrImage(text).isNull());
}

QTEST_GUILESS_MAIN(TestSetupQrImage)
#include "tst_setup_qr_image.moc"
