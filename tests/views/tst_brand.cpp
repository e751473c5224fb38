/*
 * Checks the brand mark, its tile and wordmark, the tray icon with its count, and the bundled
 * symbols. Geometry is compared with worked numbers; drawing is checked by rendering into images
 * and then reading single pixels, collecting colours or counting pixels near a given ink. The tray
 * tests that take a count from a table get their rows from the _data method of the same name. The
 * tests share no state of their own.
 */
#include "support/test_main.h"
#include "views/brand.h"
#include "views/symbols.h"
#include "views/typography.h"

#include <QPainter>

using namespace qbk;

class TestBrand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markKeepsItsProportions();
    void tileGeometry();
    void wordmarkGeometry();
    void menuBarFigureIsBlackOnly();
    void trayBadgeText_data();
    void trayBadgeText();
    void trayCountIsLegible_data();
    void trayCountIsLegible();
    void trayIconSuitsTheAppearance();
    void symbolsAreShippedAndTinted();
};

void TestBrand::markKeepsItsProportions()
{
    // The mark is 5 wide to 6 high. In a 120 square the height fills the side, the width is 120 *
    // 5 / 6 = 100, and the 20 left over is split into 10 on each side.
    const QRectF fit = brandMarkFit(QRectF(0, 0, 120, 120));
    QCOMPARE(fit.height(), 120.0);
    QCOMPARE(fit.width(), 100.0);
    QCOMPARE(fit.left(), 10.0);
    BrandMark mark;
    QVERIFY(mark.hasHeightForWidth());
    // The same ratio from the width: 50 * 6 / 5 = 60.
    QCOMPARE(mark.heightForWidth(50), 60);
}

void TestBrand::tileGeometry()
{
    BrandTile tile(100);
    QCOMPARE(tile.size(), QSize(100, 100));
    QVERIFY(qAbs(tile.cornerRadius() - 21.33) < 0.001);
    // An inset of 19 on each side of the 100 tile leaves 62.
    QCOMPARE(tile.markSquare(), QRectF(19, 19, 62, 62));
    const QRectF mark = brandMarkFit(tile.markSquare());
    QVERIFY(qAbs(mark.height() - 62) < 1e-9);
    // 62 * 5 / 6 is 51.6667; the height is again the side that limits the fit.
    QVERIFY(qAbs(mark.width() - 51.6667) < 0.001);
}

void TestBrand::wordmarkGeometry()
{
    BrandWordmark mark(15);
    // For 15 the radius is 0.37 times the argument and the padding 0.32 times, hence 5.55 and 4.8.
    QVERIFY(qAbs(mark.tileRadius() - 5.55) < 1e-9);
    QVERIFY(qAbs(mark.tilePadding() - 4.8) < 1e-9);
    QCOMPARE(mark.accessibleName(), QStringLiteral("Quillbrook"));
    QVERIFY(BrandWordmark(24).sizeHint().height() > mark.sizeHint().height());
}

void TestBrand::menuBarFigureIsBlackOnly()
{
    const QImage img = menuBarTemplateImage(2.0).convertToFormat(QImage::Format_ARGB32);
    // Device pixels at scale 2, which makes the figure 14.5 by 17 at scale 1.
    QCOMPARE(img.size(), QSize(29, 34));
    int opaque = 0;
    int transparent = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 0) {
                ++transparent;
                continue;
            }
            // Partly covered edge pixels have to be black as well, so that alpha alone carries the
            // shape.
            QCOMPARE(std::tuple(c.red(), c.green(), c.blue()), std::tuple(0, 0, 0));
            if (c.alpha() == 255)
                ++opaque;
        }
    // A blank image and a solid black one would both pass the colour check, so some of each kind
    // of pixel is required.
    QVERIFY(opaque > 50);
    QVERIFY(transparent > 50);
}

void TestBrand::trayBadgeText_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("tip");
    // Zero and negative counts give no badge text, and a tip with the name alone.
    QTest::newRow("0") << qint64(0) << ""
                       << "Quillbrook";
    QTest::newRow("negative") << qint64(-2) << ""
                              << "Quillbrook";
    QTest::newRow("1") << qint64(1) << "1" << QString::fromUtf8("Quillbrook · 1 active signal");
    QTest::newRow("12") << qint64(12) << "12" << QString::fromUtf8("Quillbrook · 12 active signals");
    QTest::newRow("99") << qint64(99) << "99" << QString::fromUtf8("Quillbrook · 99 active signals");
    // 99 is the last count shown as it is. Above it the badge is capped, while the tip still gives
    // the full 140.
    QTest::newRow("140") << qint64(140) << "99+" << QString::fromUtf8("Quillbrook · 140 active signals");
}

void TestBrand::trayBadgeText()
{
    QFETCH(qint64, count);
    QFETCH(QString, badge);
    QFETCH(QString, tip);
    QCOMPARE(TrayIcon::badgeText(count), badge);
    QCOMPARE(TrayIcon::toolTip(count), tip);
}

namespace {
// Pixels of `img` drawn in `ink` (at least half covered).
int inkPixels(const QImage &img, const QColor &ink)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The colour read back is not premultiplied, so a half transparent edge pixel still
            // shows the full ink; the tolerance of 40 a channel also lets in slight blends with
            // what lies beneath.
            if (c.alpha() >= 128 && std::abs(c.red() - ink.red()) < 40 && std::abs(c.green() - ink.green()) < 40
                && std::abs(c.blue() - ink.blue()) < 40)
                ++n;
        }
    return n;
}
} // namespace

void TestBrand::trayCountIsLegible_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("markShown"); // the least part of the mark left to see
    // The sizes trays ask for: a two-digit count is the number itself; more
    // than 99 is "99+" where it fits at a legible size, else "9+". At 16
    // pixels legible digits take most of the icon.
    for (int side : {16, 22, 24, 32}) {
        for (qint64 count : {1, 12, 99, 140}) {
            // For 140 this gives "99+" at 32 pixels and "9+" at 24.
            const QString text = count <= 99 ? QString::number(count) : side >= 32 ? "99+" : "9+";
            // One digit must leave 0.6 of the mark at each size. Two or more characters must leave
            // 0.55, or 0.35 at 16 pixels: 12 at side 16 needs 0.35, at side 22 it needs 0.55.
            const double shown = count < 10 ? 0.6 : side == 16 ? 0.35 : 0.55;
            QTest::addRow("%d px, %lld", side, count) << side << count << text << shown;
        }
    }
    QTest::newRow("48 px, 140") << 48 << qint64(140) << "99+" << 0.55;
    QTest::newRow("64 px, 140") << 64 << qint64(140) << "99+" << 0.55;
}

void TestBrand::trayCountIsLegible()
{
    QFETCH(int, side);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QFETCH(double, markShown);
    const TrayIcon::Badge badge = TrayIcon::badge(side, count);
    QCOMPARE(badge.text, text);
    QVERIFY(badge.pixelSize >= TrayIcon::minimumDigitSize(side));
    QVERIFY(TrayIcon::minimumDigitSize(side) >= 9);
    QVERIFY(badge.squeeze >= 0.8);
    // A pill reaching past the icon would be cut off at its edge.
    QVERIFY(QRectF(0, 0, side, side).contains(badge.pill));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QColor ink = Palette::ink().resolve(scheme);
        // The mark alone where it stands beside the badge.
        QImage mark(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which inkPixels could count as ink.
        mark.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&mark);
            drawBrandMark(p, TrayIcon::markRect(side, true), ink);
        }
        const QImage icon = TrayIcon::render(side, count, scheme);
        if (scheme == ColorScheme::dark) {
            // The mark's light ink differs from the digits' dark ink: what
            // the badge leaves of the mark can be counted.
            const double shown = double(inkPixels(icon, ink)) / inkPixels(mark, ink);
            QVERIFY2(shown >= markShown, qPrintable(QString::number(shown)));
        }
        // The digits in dark ink on the yellow, as tall as their size asks.
        QVERIFY(inkPixels(icon, Palette::inkOnYellow().resolve(scheme)) > 0);
        // A font's pixel size is not the height of its digits, so a zero is measured: it has to be
        // at least 6 pixels tall.
        const QFont font = Typography::systemFont(badge.pixelSize, QFont::Bold);
        QVERIFY(QFontMetricsF(font).tightBoundingRect(QStringLiteral("0")).height() >= 6);
    }
}

void TestBrand::trayIconSuitsTheAppearance()
{
    auto colours = [](const QImage &img) {
        QSet<QRgb> out;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Only opaque pixels are collected, which keeps the shades of soft edges out of
                // the set.
                if (c.alpha() == 255)
                    out.insert(c.rgb());
            }
        return out;
    };
    const auto dark = colours(TrayIcon::render(32, 0, ColorScheme::dark));
    const auto light = colours(TrayIcon::render(32, 0, ColorScheme::light));
    QVERIFY(dark.contains(QColor("#F3EFE6").rgb()));
    QVERIFY(light.contains(QColor("#1A1206").rgb()));
    const QRgb yellow = QColor("#FFE14D").rgb();
    // The yellow belongs to the badge, so it is absent at count 0 and present at 12.
    QVERIFY(!dark.contains(yellow));
    QVERIFY(colours(TrayIcon::render(32, 12, ColorScheme::dark)).contains(yellow));
    const QIcon icon = TrayIcon::icon(3, ColorScheme::light);
    QCOMPARE(icon.availableSizes().size(), TrayIcon::sizes().size());
}

void TestBrand::symbolsAreShippedAndTinted()
{
    // The name doubles as the failure message, so a missing symbol is reported by name.
    for (const char *name :
         {"tray", "plus", "power", "checkmark", "gearshape", "chevron.up.chevron.down", "paperplane", "person.2.fill",
          "person.3.fill", "iphone", "door.left.hand.open", "exclamationmark.triangle.fill", "checkmark.circle",
          "line.3.horizontal", "gearshape.fill", "paperplane.fill"})
        QVERIFY2(Symbols::exists(QString::fromLatin1(name)), name);
    QVERIFY(!Symbols::exists(QStringLiteral("no.such.symbol")));
    // An unknown name gives a null image and no substitute drawing.
    QVERIFY(Symbols::image(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    const QImage plus = Symbols::image(QStringLiteral("plus"), 24, QColor("#2FA24F"));
    QCOMPARE(plus.size(), QSize(24, 24));
    // The centre of the plus is drawn, in the tint.
    QCOMPARE(plus.pixelColor(12, 12).name(), QStringLiteral("#2fa24f"));
    // A pixel near the corner stays clear: the tint colours the shape, not the background.
    QCOMPARE(plus.pixelColor(1, 1).alpha(), 0);
}

QTEST_MAIN(TestBrand)
#include "tst_brand.moc"
