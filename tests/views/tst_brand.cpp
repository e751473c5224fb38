#include "support/test_main.h"
#include "support/tray_badge_pixels.h"
#include "views/appearance.h"
#include "views/brand.h"
#include "views/symbols.h"
#include "views/typography.h"

#include <QPainter>

using namespace qbk;
using namespace qbk::test;

class TestBrand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markKeepsItsProportions();
    void tileGeometry();
    void wordmarkGeometry();
    void menuBarFigureIsBlackOnly();
    void trayBadgeText_data();
    void trayBadgeText();
    void trayBadge_data();
    void trayBadge();
    void trayBadgeScaledTo22_data();
    void trayBadgeScaledTo22();
    void trayMarkStandsOutOnAnyPanel_data();
    void trayMarkStandsOutOnAnyPanel();
    void trayIconIsTheSameInEitherAppearance();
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
    QTest::newRow("0") << qint64(0) << ""
                       << "Quillbrook";
    QTest::newRow("negative") << qint64(-2) << ""
                              << "Quillbrook";
    QTest::newRow("1") << qint64(1) << "1" << QString::fromUtf8("Quillbrook · 1 active signal");
    QTest::newRow("9") << qint64(9) << "9" << QString::fromUtf8("Quillbrook · 9 active signals");
    QTest::newRow("10") << qint64(10) << "10" << QString::fromUtf8("Quillbrook · 10 active signals");
    QTest::newRow("12") << qint64(12) << "12" << QString::fromUtf8("Quillbrook · 12 active signals");
    QTest::newRow("99") << qint64(99) << "99" << QString::fromUtf8("Quillbrook · 99 active signals");
    QTest::newRow("100") << qint64(100) << "99+" << QString::fromUtf8("Quillbrook · 100 active signals");
    QTest::newRow("140") << qint64(140) << "99+" << QString::fromUtf8("Quillbrook · 140 active signals");
    QTest::newRow("1,000") << qint64(1000) << "99+" << QString::fromUtf8("Quillbrook · 1000 active signals");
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

// `icon` as a panel of `panel` shows it.
QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage out(icon.size(), QImage::Format_ARGB32);
    out.fill(panel);
    QPainter p(&out);
    p.drawImage(0, 0, icon);
    return out;
}

// The median of `values`.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

void TestBrand::trayBadge_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Never fewer than the count: the number itself up to 99, "99+" above,
    // at every size.
    for (int side : TrayIcon::sizes())
        for (qint64 count : {1, 9, 10, 99, 100, 1000})
            QTest::addRow("%d px, %lld", side, count) << side << count << (count > 99 ? "99+" : QString::number(count));
}

void TestBrand::trayBadge()
{
    QFETCH(int, side);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    const TrayIcon::Badge badge = TrayIcon::badge(side, count);
    QCOMPARE(badge.text, text);
    QVERIFY(QRectF(0, 0, side, side).contains(badge.pill));
    // The same share of the icon at every size (to the pixel it is rounded
    // to), narrowed a little at the most.
    QVERIFY2(std::abs(badge.pill.height() / side - 0.55) <= 0.5 / side,
             qPrintable(QString::number(badge.pill.height())));
    QVERIFY(badge.squeeze >= 0.6);
    // The digits, measured on the pixels, a third of the icon tall (less
    // a row for the rounded digits' overshoot and one for the edge's
    // antialiasing): 7 or more at 22 pixels.
    const QImage icon = TrayIcon::render(side, count);
    const int digits = badgeDigitRows(icon, badge.pill);
    QVERIFY2(digits >= TrayIcon::digitHeight(side) - 2 && digits <= TrayIcon::digitHeight(side) + 1,
             qPrintable(QStringLiteral("%1 rows, %2 asked").arg(digits).arg(TrayIcon::digitHeight(side))));
    QVERIFY2(digits >= side * 7 / 22, qPrintable(QString::number(digits)));
}

void TestBrand::trayBadgeScaledTo22_data()
{
    QTest::addColumn<int>("side");
    for (int side : TrayIcon::sizes())
        if (side >= 22)
            QTest::addRow("from %d px", side) << side;
}

void TestBrand::trayBadgeScaledTo22()
{
    // Whichever of the larger pictures a tray scales down to 22 pixels (the
    // icon offers one of 22 itself), the digits come out at least 7 pixels
    // tall.
    QFETCH(int, side);
    const QImage scaled = onPanel(TrayIcon::render(side, 38), Qt::white)
                              .scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRectF pill = TrayIcon::badge(side, 38).pill;
    const qreal f = 22.0 / side;
    const int digits = badgeDigitRows(scaled, QRectF(pill.topLeft() * f, pill.size() * f));
    QVERIFY2(digits >= 7, qPrintable(QString::number(digits)));
}

void TestBrand::trayMarkStandsOutOnAnyPanel_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QColor>("panel");
    const struct {
        const char *name;
        QColor colour;
    } panels[] = {{"white", QColor(255, 255, 255)},
                  {"light grey", QColor(0xEC, 0xEA, 0xE6)},
                  {"xfce dark", QColor(37, 37, 37)},
                  {"black", QColor(0, 0, 0)}};
    for (int side : {16, 22, 24, 32})
        for (qint64 count : {0, 3, 42})
            for (const auto &[name, colour] : panels)
                QTest::addRow("%d px, count %lld, %s panel", side, count, name) << side << count << colour;
}

void TestBrand::trayMarkStandsOutOnAnyPanel()
{
    // The figure against what surrounds it on the panel, measured on the
    // pixels: at least 3:1 on light and dark panels alike.
    QFETCH(int, side);
    QFETCH(qint64, count);
    QFETCH(QColor, panel);
    const QImage shown = onPanel(TrayIcon::render(side, count), panel);
    // Where the figure is: the mark alone, as opaque as it is drawn.
    QImage mask(side, side, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        drawBrandMark(p, TrayIcon::markRect(side, count > 0), Qt::black);
    }
    // The badge and its ring cover part of it; that part is not counted.
    const TrayIcon::Badge badge = TrayIcon::badge(side, count);
    const qreal ring = TrayIcon::ringWidth(side) + 1;
    const QRectF hidden = badge.isEmpty() ? QRectF() : badge.pill.adjusted(-ring, -ring, ring, ring);
    const auto covered = [&](int x, int y) { return hidden.intersects(QRectF(x, y, 1, 1)); };
    QList<double> figure;
    QList<double> around;
    int whole = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int alpha = mask.pixelColor(x, y).alpha();
            whole += alpha >= 192 ? 1 : 0;
            if (covered(x, y))
                continue;
            if (alpha >= 192) {
                figure.append(luminance(shown.pixelColor(x, y)));
                continue;
            }
            if (alpha > 0)
                continue;
            // Outside the figure, within 2 pixels of it.
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = mask.rect().contains(x + dx, y + dy) && mask.pixelColor(x + dx, y + dy).alpha() > 0;
            if (near)
                around.append(luminance(shown.pixelColor(x, y)));
        }
    // The figure's head and raised arm, at least a quarter of it, are left
    // to see beside the count.
    QVERIFY2(figure.size() * 4 >= whole, qPrintable(QStringLiteral("%1 of %2").arg(figure.size()).arg(whole)));
    QVERIFY(!around.isEmpty());
    const double contrast = Palette::contrastRatio(median(figure), median(around));
    QVERIFY2(contrast >= 3, qPrintable(QString::number(contrast, 'f', 2)));
}

void TestBrand::trayIconIsTheSameInEitherAppearance()
{
    // The panel's colour is not the client's: the icon does not follow the
    // client's appearance, and keeps the badge's yellow and dark digits.
    Appearance::shared().setOverride(ColorScheme::light);
    const QImage light = TrayIcon::render(32, 12);
    Appearance::shared().setOverride(ColorScheme::dark);
    const QImage dark = TrayIcon::render(32, 12);
    Appearance::shared().setOverride(std::nullopt);
    QCOMPARE(light, dark);
    const QRectF pill = TrayIcon::badge(32, 12).pill;
    QCOMPARE(light.pixelColor(pill.toRect().center().x(), int(pill.top()) + 1).rgb(),
             Palette::brandYellow().resolve().rgb());
    QVERIFY(badgeDigitRows(light, pill) > 0);
    const QIcon icon = TrayIcon::icon(3);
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
