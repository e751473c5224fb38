/*
 * Turns colour texts into display colours that can differ between the light and dark appearance,
 * and holds the interface's named colours. Text enters through parseHex(), whose result becomes a
 * QColor and then a Color: one fixed value, a light and dark pair, or a function of the
 * appearance. The appearance is chosen in resolve(), so a stored Color follows a later change of
 * scheme. Signal-type colours go through the table of known pairs first, and otherwise through a
 * provider that clamps saturation and brightness and then blends until the contrast is sufficient.
 */
#include "views/palette.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace qbk {

// ---- Color -------------------------------------------------------------

Color::Color(const QColor &fixed) : m_light(fixed), m_dark(fixed) { }

Color Color::dynamic(const QColor &light, const QColor &dark)
{
    Color c;
    c.m_light = light;
    c.m_dark = dark;
    return c;
}

// The function sits behind a shared pointer, so copies of the Color share it instead of copying
// it. It must hold a callable, because resolve() tests the pointer and not the function inside.
Color Color::provider(std::function<QColor(ColorScheme)> resolve)
{
    Color c;
    c.m_provider = std::make_shared<const std::function<QColor(ColorScheme)>>(std::move(resolve));
    return c;
}

namespace {
QColor fromRgb(const Rgb &rgb, double alpha = 1.0)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), float(alpha));
}

// A fixed colour from a hex text known to parse.
QColor hexColor(QStringView hex, double alpha = 1.0)
{
    const auto rgb = parseHex(hex);
    return rgb ? fromRgb(*rgb, alpha) : QColor(Qt::black);
}

// An appearance-dependent colour declared by two hex texts; a side that does
// not parse becomes black (light) or white (dark).
Color dynamicHex(QStringView light, QStringView dark, double lightAlpha = 1.0, double darkAlpha = 1.0)
{
    const auto l = parseHex(light);
    const auto d = parseHex(dark);
    return Color::dynamic(l ? fromRgb(*l, lightAlpha) : QColor(Qt::black),
                          d ? fromRgb(*d, darkAlpha) : QColor(Qt::white));
}

bool isAsciiHexDigit(QChar c, uint *digit)
{
    // Matches code units directly, so digits of other scripts, such as full-width ones, are
    // refused. On false, *digit is left unwritten.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        *digit = u - u'0';
    else if (u >= u'a' && u <= u'f')
        *digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        *digit = u - u'A' + 10;
    else
        return false;
    return true;
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // Counts the steps between boundaries, so a letter followed by a combining accent is one step
    // although it takes two code units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
} // namespace

Color Color::fromHex(QStringView hex)
{
    const auto rgb = parseHex(hex);
    if (!rgb)
        return Palette::fallbackOrange();
    return Color(fromRgb(*rgb));
}

QColor Color::resolve(ColorScheme scheme) const
{
    // A provider wins over the stored pair. The opacity is applied after the choice, so it works
    // the same way for all three kinds of colour.
    QColor c = m_provider ? (*m_provider)(scheme) : scheme == ColorScheme::dark ? m_dark : m_light;
    if (m_opacity != 1.0)
        c.setAlphaF(float(c.alphaF() * m_opacity));
    return c;
}

QColor Color::resolve() const { return resolve(Appearance::shared().scheme()); }

Color Color::opacity(double opacity) const
{
    Color c = *this;
    // Factors multiply: opacity(0.5) called on the result of opacity(0.5) gives 0.25. The clamp
    // means a call can't make a colour more opaque than it was.
    c.m_opacity = m_opacity * std::clamp(opacity, 0.0, 1.0);
    return c;
}

// ---- parseHex ----------------------------------------------------------

std::optional<Rgb> parseHex(QStringView text)
{
    // Trimming comes before the "#" is dropped, so blanks around the text are accepted but a blank
    // just after the "#" counts as a character and makes a six-digit text fail.
    QStringView s = text.trimmed();
    if (s.startsWith(u'#'))
        s = s.mid(1);
    if (graphemeCount(s) != 6)
        return std::nullopt;
    // Six characters; they must be six ASCII code units to be digits at all.
    if (s.size() != 6)
        return std::nullopt;

    bool negative = false;
    QStringView digits = s;
    // The sign uses up one of the six characters, leaving five digits: "+12345" reads as 0x012345,
    // that is red 1, green 35 and blue 69 out of 255.
    if (s.front() == u'+' || s.front() == u'-') {
        negative = s.front() == u'-';
        digits = s.mid(1);
    }
    quint64 value = 0;
    for (QChar c : digits) {
        uint d = 0;
        if (!isAsciiHexDigit(c, &d))
            return std::nullopt;
        value = value * 16 + d; // at most six digits: no overflow
    }
    if (negative && value != 0)
        return std::nullopt; // an unsigned value cannot be negative
    return Rgb{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0, double(value & 255) / 255.0};
}

double relativeLuminance(const Rgb &rgb)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light. The weights
    // add up to 1, so white gives 1.0 and black 0.0.
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.red) + 0.7152 * linear(rgb.green) + 0.0722 * linear(rgb.blue);
}

// ---- Named colours -----------------------------------------------------

#define QBK_FIXED(name, hex)                                                                                           \
    const Color &Palette::name()                                                                                       \
    {                                                                                                                  \
        static const Color c(hexColor(u"" hex));                                                                       \
        return c;                                                                                                      \
    }
// The static is built on first call, so a named colour can be used during the start-up of other
// statics, and the returned reference stays valid afterwards. It stores both sides, not a resolved
// colour, so it needs no rebuilding when the appearance changes.
#define QBK_DYNAMIC(name, light, dark)                                                                                 \
    const Color &Palette::name()                                                                                       \
    {                                                                                                                  \
        static const Color c = dynamicHex(u"" light, u"" dark);                                                        \
        return c;                                                                                                      \
    }

QBK_FIXED(brandYellow, "#FFE14D")
QBK_FIXED(brandYellowLight, "#FFEA6B")
QBK_FIXED(highlightGold, "#F2C94C")
QBK_FIXED(inkOnYellow, "#1A1206")
QBK_FIXED(fallbackOrange, "#FF8C28")
QBK_FIXED(waitingYellow, "#FFE14D")
QBK_FIXED(acknowledgedBlue, "#5789F2")
QBK_FIXED(alertRed, "#E21833")
QBK_FIXED(doneGreen, "#2FA24F")
QBK_FIXED(dndGray, "#8A8170")

QBK_DYNAMIC(acknowledgedText, "#3457C4", "#8FB0F7")
QBK_DYNAMIC(overdueRed, "#C41230", "#FF6B7E")
QBK_DYNAMIC(doneText, "#1E7A38", "#57C077")
QBK_DYNAMIC(neutralStatusText, "#6E6553", "#A29A8B")
QBK_DYNAMIC(background, "#FFFFFF", "#141018")
QBK_DYNAMIC(cardBackground, "#FFFFFF", "#1E1B24")
QBK_DYNAMIC(sidebarBackground, "#F7F2E4", "#191521")
QBK_DYNAMIC(ink, "#1A1206", "#F3EFE6")
QBK_DYNAMIC(secondaryInk, "#5C5142", "#C9C4BB")
QBK_DYNAMIC(mutedInk, "#8A8170", "#8F8A80")

#undef QBK_FIXED
#undef QBK_DYNAMIC

const Color &Palette::hairline()
{
    // Translucent on both sides, so the line tints whatever lies beneath it instead of covering
    // it.
    static const Color c = dynamicHex(u"#1A1206", u"#FFFFFF", 0.08, 0.14);
    return c;
}

const QList<Color> &Palette::pickerColors()
{
    // color() wraps with a literal 6, so this list must keep six entries or that number must
    // change with it.
    static const QList<Color> colors{
        dynamicHex(u"#3457C4", u"#8FB0F7"), dynamicHex(u"#0B7A6E", u"#3FC9B8"), dynamicHex(u"#6647C0", u"#A78BF0"),
        dynamicHex(u"#9E5405", u"#FFA85C"), dynamicHex(u"#A63D8F", u"#E07BC4"), dynamicHex(u"#1E7A38", u"#57C077"),
    };
    return colors;
}

const Color &Palette::color(qint64 n)
{
    // C++ keeps the sign of the dividend in %, so this wraps negatives too.
    return pickerColors().at(qsizetype(((n % 6) + 6) % 6));
}

// ---- Signal-type colours -----------------------------------------------

namespace {
struct KnownTypeColor {
    const char16_t *key;
    const char16_t *light;
    const char16_t *dark;
};
// Keys are upper case without "#", the form knownTypeColor() brings its input to; a key written
// otherwise would not be found.
constexpr std::array<KnownTypeColor, 7> kKnownTypeColors{{
    {u"FFE14D", u"#765B00", u"#FFE14D"},
    {u"FF8C28", u"#9E5405", u"#FFA85C"},
    {u"12A594", u"#0B7A6E", u"#3FC9B8"},
    {u"5789F2", u"#3457C4", u"#8FB0F7"},
    {u"7C5CD6", u"#6647C0", u"#A78BF0"},
    {u"E21833", u"#C41230", u"#FF6B7E"},
    {u"2FA24F", u"#1E7A38", u"#57C077"},
}};

const Rgb kDarkFallback{0.95294118, 0.9372549, 0.90196078}; // #F3EFE6
const Rgb kLightFallback{0.10196078, 0.07058824, 0.02352941}; // #1A1206
} // namespace

std::optional<std::pair<QColor, QColor>> Palette::knownTypeColor(const QString &hex)
{
    QStringView key = QStringView(hex).trimmed();
    if (key.startsWith(u'#'))
        key = key.mid(1);
    // Only case, outer blanks and one leading "#" are evened out, so " #ffe14d" finds the first
    // entry.
    const QString upper = key.toString().toUpper();
    for (const auto &known : kKnownTypeColors) {
        if (upper == QStringView(known.key))
            return std::pair{hexColor(known.light), hexColor(known.dark)};
    }
    return std::nullopt;
}

Color Palette::signalTypeColor(const QString &hex)
{
    // The known pairs are used as they stand and skip the contrast adjustment.
    if (const auto known = knownTypeColor(hex))
        return Color::dynamic(known->first, known->second);
    const auto rgb = parseHex(hex);
    if (!rgb)
        return ink();
    const Rgb components = *rgb;
    // Captures the components by value because the returned Color outlives this call. The
    // adjustment is worked out again at each resolve().
    return Color::provider([components](ColorScheme scheme) { return adjustedTypeColor(components, scheme); });
}

QColor Palette::adjustedTypeColor(const Rgb &rgb, ColorScheme scheme)
{
    const QColor srgb = fromRgb(rgb);
    float hue = 0, saturation = 0, brightness = 0, alpha = 0;
    srgb.getHsvF(&hue, &saturation, &brightness, &alpha);
    // Qt reports a hue of -1 for greys, which fromHsvF() would reject as out of range.
    if (hue < 0)
        hue = 0; // achromatic
    const bool dark = scheme == ColorScheme::dark;
    if (dark) {
        saturation = std::min(saturation, 0.7f);
        brightness = std::max(brightness, 0.92f);
    } else {
        saturation = std::max(saturation, 0.75f);
        brightness = std::min(brightness, 0.58f);
    }
    // Clamping alone may not reach the contrast. Pure yellow in the light appearance is clamped to
    // (0.58, 0.58, 0), about 3.2 against white, so the blending still has to darken it.
    return ensureContrast(QColor::fromHsvF(hue, saturation, brightness, 1.0f), dark);
}

// The order of the arguments doesn't matter. The 0.05 keeps the divisor above zero for black;
// white against black gives 1.05 / 0.05 = 21.
double Palette::contrastRatio(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

QColor Palette::ensureContrast(const QColor &color, bool dark)
{
    const Rgb fallback = dark ? kDarkFallback : kLightFallback;
    const QColor rgbColor = color.toRgb();
    if (!rgbColor.isValid())
        return fromRgb(fallback);
    const Rgb start{rgbColor.redF(), rgbColor.greenF(), rgbColor.blueF()};
    const double target = dark ? 1.0 : 0.0;
    // Computed once. This text and the 1.0 for light repeat the two sides of cardBackground(), so
    // they have to change together with it.
    static const double darkCard = relativeLuminance(*parseHex(u"#1E1B24"));
    const double background = dark ? darkCard : 1.0;
    for (int i = 0; i < 20; ++i) {
        // f runs from 0 to 0.95, so a colour that already passes comes back unblended. For (0.58,
        // 0.58, 0) in light, f = 0.15 still falls short and f = 0.20 passes, giving (0.464, 0.464,
        // 0). The result is opaque whatever alpha came in.
        const double f = i / 20.0;
        const Rgb blended{start.red + (target - start.red) * f, start.green + (target - start.green) * f,
                          start.blue + (target - start.blue) * f};
        if (contrastRatio(relativeLuminance(blended), background) >= 4.5)
            return fromRgb(blended);
    }
    return fromRgb(fallback);
}

} // namespace qbk
