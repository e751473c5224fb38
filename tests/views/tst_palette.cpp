/*
 * Exercises the colour code from hex text to finished colours: strict parsing, the lookup of known
 * type colours, the clamping and contrast steps for other ones, the picker's wrap-around and the
 * named colours. Slots ending in _data fill a table, and Qt Test runs the slot of the same name
 * once for each row. Results are compared as upper-case hex text after resolving a colour for
 * light or dark, or as contrast ratios where only a lower bound matters. The slots share no state,
 * so their order does not matter.
 */
#include "support/test_main.h"
#include "views/palette.h"

using namespace qbk;

// Lets an optional colour travel through a test table column. The macro specialises a Qt template,
// so it has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(std::optional<qbk::Rgb>)

namespace {
// Takes channels as 0 to 255 and stores fractions, the form the parser's result is compared in:
// 0x12 is 18, so it becomes 18 / 255, about 0.071.
std::optional<Rgb> rgb(int r, int g, int b) { return Rgb{r / 255.0, g / 255.0, b / 255.0}; }
// Expected texts must be upper case to match. HexRgb drops the alpha, so translucency never shows
// here and has to be checked through alphaF().
QString hexOf(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }
double luminance(const QColor &c) { return relativeLuminance(Rgb{c.redF(), c.greenF(), c.blueF()}); }
} // namespace

class TestPalette : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseHex_data();
    void parseHex();
    void colorFromHexFallsBackToOrange();
    void knownTypeColors_data();
    void knownTypeColors();
    void unparsableTypeColorIsInk();
    void customTypeColorClamps_data();
    void customTypeColorClamps();
    void ensureContrastReachesTarget_data();
    void ensureContrastReachesTarget();
    void ensureContrastLeavesAGoodColourAlone();
    void pickerColorWraps_data();
    void pickerColorWraps();
    void namedColours();
    void opacityMultiplies();
};

void TestPalette::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Rgb>>("expected");
    // Typed as the column's own type, because a streamed value must match the type given to
    // addColumn; a bare std::nullopt would not.
    const std::optional<Rgb> none;
    QTest::newRow("hash upper") << "#FFE14D" << rgb(0xFF, 0xE1, 0x4D);
    QTest::newRow("hash lower") << "#ffe14d" << rgb(0xFF, 0xE1, 0x4D);
    QTest::newRow("no hash") << "FFFFFF" << rgb(255, 255, 255);
    QTest::newRow("black") << "#000000" << rgb(0, 0, 0);
    QTest::newRow("blanks and newline") << " \t#12A594\n" << rgb(0x12, 0xA5, 0x94);
    // Trimming covers Unicode blanks too: a no-break space in front and a line separator behind.
    QTest::newRow("no-break space") << QString::fromUtf8("\u00A0#12A594\u2028") << rgb(0x12, 0xA5, 0x94);
    QTest::newRow("short") << "#ABC" << none;
    QTest::newRow("seven") << "#FFE14D0" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("hash only") << "#" << none;
    QTest::newRow("two hashes") << "##FFE14D" << none;
    // Blanks are dropped at the ends only. The inner one stays and makes seven characters after
    // the hash.
    QTest::newRow("inner blank") << "#FF E14D" << none;
    QTest::newRow("not hex") << "#GGGGGG" << none;
    // A leading sign is accepted and takes one of the six places: the five digits left, 000FF, are
    // 255, which is pure blue.
    QTest::newRow("plus sign") << "+000FF" << rgb(0, 0, 255);
    QTest::newRow("plus after hash") << "#+000FF" << rgb(0, 0, 255);
    // A minus passes only when the value is zero; the next row, minus 255, is refused.
    QTest::newRow("minus zeros") << "-00000" << rgb(0, 0, 0);
    QTest::newRow("minus value") << "-000FF" << none;
    QTest::newRow("sign inside") << "00+0FF" << none;
    QTest::newRow("sign at end") << "0000F+" << none;
    QTest::newRow("sign only") << "+" << none;
    // Six characters that count as digits or letters in Unicode but are not ASCII hex digits; this
    // row and the next keep the parser from accepting them.
    QTest::newRow("fullwidth digits") << QString::fromUtf8("ＦＦＦＦＦＦ") << none;
    QTest::newRow("arabic digits") << QString::fromUtf8("١٢٣٤٥٦") << none;
    // Six hex digits and a combining accent are seven UTF-16 units, though a reader sees six
    // characters. The next row is the reverse: five digits and the accent make six units, so the
    // length fits and the digit check has to refuse it.
    QTest::newRow("combining mark") << QString::fromUtf8("FFE14D\u0301") << none;
    QTest::newRow("combining makes six") << QString::fromUtf8("FFE14\u0301") << none;
    // Exactly six characters long, so the length check alone lets it through. A number parser for
    // base 16 that skips the 0x prefix would read it as 65535.
    QTest::newRow("0x prefix") << "0xFFFF" << none;
}

void TestPalette::parseHex()
{
    QFETCH(QString, text);
    QFETCH(std::optional<Rgb>, expected);
    // The qualifier is needed: inside the class, the plain name finds this test slot and not the
    // function under test.
    const auto got = qbk::parseHex(text);
    // Has to come before the channel checks. QCOMPARE leaves the slot on a mismatch, so got is
    // dereferenced below only when it holds a value.
    QCOMPARE(got.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(got->red, expected->red);
        QCOMPARE(got->green, expected->green);
        QCOMPARE(got->blue, expected->blue);
    }
}

void TestPalette::colorFromHexFallsBackToOrange()
{
    // Three digits do not parse, so the fixed orange comes back, the same in both appearances.
    QCOMPARE(hexOf(Color::fromHex(u"#ABC").resolve(ColorScheme::light)), QStringLiteral("#FF8C28"));
    QCOMPARE(hexOf(Color::fromHex(u"#ABC").resolve(ColorScheme::dark)), QStringLiteral("#FF8C28"));
    QCOMPARE(hexOf(Color::fromHex(u"#12a594").resolve(ColorScheme::dark)), QStringLiteral("#12A594"));
    // A colour made from one hex text has a single value for both appearances, unlike the type
    // colours below.
    QVERIFY(!Color::fromHex(u"#12a594").isDynamic());
}

void TestPalette::knownTypeColors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    // The signal's own colour is only the key here; light and dark come from a fixed pair. The
    // rows vary case, blanks and the hash to show that the lookup works on the parsed colour
    // rather than on the raw text.
    QTest::newRow("yellow") << "#FFE14D"
                            << "#765B00"
                            << "#FFE14D";
    QTest::newRow("yellow lower, blanks") << " #ffe14d\n"
                                          << "#765B00"
                                          << "#FFE14D";
    QTest::newRow("orange no hash") << "ff8c28"
                                    << "#9E5405"
                                    << "#FFA85C";
    QTest::newRow("teal mixed case") << "#12a594"
                                     << "#0B7A6E"
                                     << "#3FC9B8";
    QTest::newRow("blue") << "#5789F2"
                          << "#3457C4"
                          << "#8FB0F7";
    QTest::newRow("violet") << "#7c5CD6"
                            << "#6647C0"
                            << "#A78BF0";
    QTest::newRow("red") << "#E21833"
                         << "#C41230"
                         << "#FF6B7E";
    QTest::newRow("green") << "#2fa24f"
                           << "#1E7A38"
                           << "#57C077";
}

void TestPalette::knownTypeColors()
{
    QFETCH(QString, text);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    const Color c = Palette::signalTypeColor(text);
    QCOMPARE(hexOf(c.resolve(ColorScheme::light)), light);
    QCOMPARE(hexOf(c.resolve(ColorScheme::dark)), dark);
}

void TestPalette::unparsableTypeColorIsInk()
{
    // Text that does not parse, the null string included, gives the ink pair that namedColours()
    // expects from Palette::ink(), not the orange of Color::fromHex().
    for (const QString &text : {QStringLiteral("##FFE14D"), QStringLiteral("#ABC"), QString()}) {
        const Color c = Palette::signalTypeColor(text);
        QCOMPARE(hexOf(c.resolve(ColorScheme::light)), QStringLiteral("#1A1206"));
        QCOMPARE(hexOf(c.resolve(ColorScheme::dark)), QStringLiteral("#F3EFE6"));
    }
}

void TestPalette::customTypeColorClamps_data()
{
    QTest::addColumn<QString>("text");
    // Inputs at the edges of the clamps: too bright for light, too dark for dark, and greys, which
    // have no saturation of their own.
    QTest::newRow("pale yellow") << "#FFF7C0";
    QTest::newRow("white") << "#FFFFFF";
    QTest::newRow("black") << "#000000";
    QTest::newRow("navy") << "#101060";
    QTest::newRow("grey") << "#808080";
    QTest::newRow("vivid magenta") << "#FF00FF";
    QTest::newRow("lime") << "#7FFF00";
}

void TestPalette::customTypeColorClamps()
{
    QFETCH(QString, text);
    // A precondition of the test: a known colour would return its fixed pair and never reach the
    // clamping.
    QVERIFY(!Palette::knownTypeColor(text));
    const auto parsed = qbk::parseHex(text);
    QVERIFY(parsed);
    const Color c = Palette::signalTypeColor(text);
    QVERIFY(c.isDynamic());
    // Whatever the colour, the result stands out from the card in both
    // appearances.
    const double darkCard = luminance(Palette::cardBackground().resolve(ColorScheme::dark));
    // Light is measured against 1.0, the luminance of white, and dark against the dark card. The
    // 1e-3 leaves room for rounding in the colour channels.
    QVERIFY(Palette::contrastRatio(luminance(c.resolve(ColorScheme::light)), 1.0) >= 4.5 - 1e-3);
    QVERIFY(Palette::contrastRatio(luminance(c.resolve(ColorScheme::dark)), darkCard) >= 4.5 - 1e-3);
    // Before the contrast step: never brighter than 0.58 and never less
    // saturated than 0.75 in light, never darker than 0.92 and never more
    // saturated than 0.7 in dark. The blend only moves towards black (light)
    // or white (dark), so the brightness bounds still hold after it.
    float h, s, v;
    // getHsvF() fills all three values, but only v is checked. White, for instance, starts at v =
    // 1 and must come down to 0.58 or less here, while black must rise from 0 to at least 0.92 in
    // dark.
    c.resolve(ColorScheme::light).getHsvF(&h, &s, &v);
    QVERIFY(v <= 0.58f + 1e-3f);
    c.resolve(ColorScheme::dark).getHsvF(&h, &s, &v);
    QVERIFY(v >= 0.92f - 1e-3f);
}

void TestPalette::ensureContrastReachesTarget_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("dark");
    // Each row starts below 4.5 against its background, so the function has to change it. Grey
    // #999999 on white, for example, has a ratio of about 2.85.
    QTest::newRow("light: yellow") << QColor("#FFE14D") << false;
    QTest::newRow("light: white") << QColor("#FFFFFF") << false;
    QTest::newRow("light: mid grey") << QColor("#999999") << false;
    QTest::newRow("dark: navy") << QColor("#101060") << true;
    QTest::newRow("dark: black") << QColor("#000000") << true;
    QTest::newRow("dark: dark red") << QColor("#5A0010") << true;
}

void TestPalette::ensureContrastReachesTarget()
{
    QFETCH(QColor, color);
    QFETCH(bool, dark);
    const QColor out = Palette::ensureContrast(color, dark);
    // The dark literal is the card background that namedColours() pins down. If that colour
    // changes, this one has to follow.
    const double background = dark ? luminance(QColor("#1E1B24")) : 1.0;
    QVERIFY2(Palette::contrastRatio(luminance(out), background) >= 4.5 - 1e-3, qPrintable(hexOf(out)));
    QCOMPARE(out.alphaF(), 1.0f);
}

void TestPalette::ensureContrastLeavesAGoodColourAlone()
{
    // Already 4.5 or more: the first step returns it unchanged.
    QCOMPARE(hexOf(Palette::ensureContrast(QColor("#1A1206"), false)), QStringLiteral("#1A1206"));
    QCOMPARE(hexOf(Palette::ensureContrast(QColor("#F3EFE6"), true)), QStringLiteral("#F3EFE6"));
    // Already adjusted in saturation and brightness, reaching 4.5 at once.
    const QColor adjusted = Palette::adjustedTypeColor(*qbk::parseHex(u"#0000AA"), ColorScheme::light);
    // Pure blue 0000AA has hue 240, saturation 1 and brightness 170 / 255, about 0.67. Only the
    // brightness is out of range and drops to 0.58; that blue is already far above 4.5 on white,
    // so no blend towards black follows.
    QCOMPARE(hexOf(adjusted), hexOf(QColor::fromHsvF(240.0f / 360.0f, 1.0f, 0.58f)));
}

void TestPalette::pickerColorWraps_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    QTest::newRow("0") << qint64(0) << "#3457C4"
                       << "#8FB0F7";
    QTest::newRow("5") << qint64(5) << "#1E7A38"
                       << "#57C077";
    QTest::newRow("6") << qint64(6) << "#3457C4"
                       << "#8FB0F7";
    // The remainder in C++ keeps the sign, so -1 % 6 is -1 and needs shifting to 5, the last
    // entry. Likewise -7 lands on 5 and -6 on 0.
    QTest::newRow("-1") << qint64(-1) << "#1E7A38"
                        << "#57C077";
    QTest::newRow("-7") << qint64(-7) << "#1E7A38"
                        << "#57C077";
    QTest::newRow("-6") << qint64(-6) << "#3457C4"
                        << "#8FB0F7";
    // 1,000,000,005 leaves 3 when divided by 6, so this is the fourth entry.
    QTest::newRow("large") << qint64(1'000'000'005) << "#9E5405"
                           << "#FFA85C";
    // The smallest value leaves -2, which wraps to 4. It has no positive counterpart in 64 bits,
    // so wrapping by negating n first would overflow.
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << "#A63D8F"
                               << "#E07BC4";
    // The largest value leaves 1, so adding 6 before taking the remainder would overflow here.
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << "#0B7A6E"
                               << "#3FC9B8";
}

void TestPalette::pickerColorWraps()
{
    QFETCH(qint64, n);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    // The table's expected colours are worked out modulo 6; adding a picker colour means redoing
    // them.
    QCOMPARE(Palette::pickerColors().size(), 6);
    QCOMPARE(hexOf(Palette::color(n).resolve(ColorScheme::light)), light);
    QCOMPARE(hexOf(Palette::color(n).resolve(ColorScheme::dark)), dark);
}

void TestPalette::namedColours()
{
    QCOMPARE(hexOf(Palette::waitingYellow().resolve(ColorScheme::dark)), QStringLiteral("#FFE14D"));
    QCOMPARE(hexOf(Palette::brandYellow().resolve(ColorScheme::light)), QStringLiteral("#FFE14D"));
    QCOMPARE(hexOf(Palette::cardBackground().resolve(ColorScheme::dark)), QStringLiteral("#1E1B24"));
    QCOMPARE(hexOf(Palette::ink().resolve(ColorScheme::light)), QStringLiteral("#1A1206"));
    QCOMPARE(hexOf(Palette::ink().resolve(ColorScheme::dark)), QStringLiteral("#F3EFE6"));
    QCOMPARE(hexOf(Palette::overdueRed().resolve(ColorScheme::dark)), QStringLiteral("#FF6B7E"));
    // The hairline is the only translucent one.
    QCOMPARE(qRound(Palette::hairline().resolve(ColorScheme::light).alphaF() * 100), 8);
    // Rounded to whole percent because QColor stores alpha in limited precision, so 0.14 does not
    // come back exactly.
    QCOMPARE(qRound(Palette::hairline().resolve(ColorScheme::dark).alphaF() * 100), 14);
    for (const Color *c : {&Palette::brandYellow(), &Palette::alertRed(), &Palette::background(), &Palette::mutedInk(),
                           &Palette::sidebarBackground()}) {
        QCOMPARE(c->resolve(ColorScheme::light).alphaF(), 1.0f);
        QCOMPARE(c->resolve(ColorScheme::dark).alphaF(), 1.0f);
    }
    // Same value, two colours.
    QVERIFY(&Palette::brandYellow() != &Palette::waitingYellow());
}

void TestPalette::opacityMultiplies()
{
    // The factor scales the alpha already there: 0.14 times 0.5 is 0.07. Replacing the alpha would
    // give 50 here; the opaque red below cannot show that difference, as 1 times 0.28 is 0.28
    // either way.
    const Color c = Palette::hairline().opacity(0.5);
    QCOMPARE(qRound(c.resolve(ColorScheme::dark).alphaF() * 100), 7);
    QCOMPARE(qRound(Palette::alertRed().opacity(0.28).resolve(ColorScheme::light).alphaF() * 100), 28);
}

// No GUI application is needed, because colours are only computed here and nothing is drawn.
QTEST_GUILESS_MAIN(TestPalette)
#include "tst_palette.moc"
