#pragma once

#include "views/appearance.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace qbk {

// Red, green and blue in 0...1 (sRGB).
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb &) const = default;
};

// A display colour: either the same in both appearances, or a light and a
// dark value (or a function of the appearance), resolved when it is painted.
class Color {
public:
    Color() = default; // opaque black
    Color(const QColor &fixed); // NOLINT: implicit on purpose, a fixed colour
    static Color dynamic(const QColor &light, const QColor &dark);
    static Color provider(std::function<QColor(ColorScheme)> resolve);

    // The colour made from a "#RRGGBB" text (see parseHex); a text that does
    // not parse gives Palette::fallbackOrange.
    static Color fromHex(QStringView hex);

    QColor resolve(ColorScheme scheme) const;
    // Resolved for the current appearance.
    QColor resolve() const;
    // The same colour with its alpha multiplied by `opacity`.
    Color opacity(double opacity) const;

    bool isDynamic() const { return m_provider || m_light != m_dark; }

private:
    QColor m_light{Qt::black};
    QColor m_dark{Qt::black};
    std::shared_ptr<const std::function<QColor(ColorScheme)>> m_provider;
    double m_opacity = 1.0;
};

// Reads "#RRGGBB" (or "RRGGBB"): blanks and newlines at both ends are
// trimmed and one leading "#" is dropped; the rest must be exactly six
// characters read as a hexadecimal number. A first character of "+" is taken
// as the sign of the following five digits, and "-" only before five zeros
// (the value zero); any other sign, or a sign elsewhere, fails.
std::optional<Rgb> parseHex(QStringView text);

// WCAG 2 relative luminance of an sRGB colour.
double relativeLuminance(const Rgb &rgb);

// The named colours of the interface and the colour helpers. No instances.
struct Palette {
    Palette() = delete;

    // Fixed colours.
    static const Color &brandYellow();
    static const Color &brandYellowLight();
    static const Color &highlightGold();
    static const Color &inkOnYellow();
    static const Color &fallbackOrange();
    static const Color &waitingYellow();
    static const Color &acknowledgedBlue();
    static const Color &alertRed();
    static const Color &doneGreen();
    static const Color &dndGray();

    // Appearance-dependent colours.
    static const Color &acknowledgedText();
    static const Color &overdueRed();
    static const Color &doneText();
    static const Color &neutralStatusText();
    static const Color &background();
    static const Color &cardBackground();
    static const Color &hairline();
    static const Color &sidebarBackground();
    static const Color &ink();
    static const Color &secondaryInk();
    static const Color &mutedInk();

    // The six colours of the recipient picker.
    static const QList<Color> &pickerColors();
    // pickerColors()[((n % 6) + 6) % 6]: negative indexes wrap as well.
    static const Color &color(qint64 n);

    // A signal type's colour text as a display colour: the seven known
    // service colours have tuned light and dark pairs; any other colour is
    // adjusted for each appearance until it stands out from the card
    // background; a text that does not parse gives ink().
    static Color signalTypeColor(const QString &hex);
    // The known pair for a type colour key, if any.
    static std::optional<std::pair<QColor, QColor>> knownTypeColor(const QString &hex);

    // The adjustment of a custom type colour for one appearance: saturation
    // and brightness clamped, then ensureContrast().
    static QColor adjustedTypeColor(const Rgb &rgb, ColorScheme scheme);
    // Blends `color` towards white (dark) or black (light) in twenty steps
    // until its contrast against the card background reaches 4.5; falls back
    // to the ink of that appearance.
    static QColor ensureContrast(const QColor &color, bool dark);
    // Contrast ratio of two luminances.
    static double contrastRatio(double l1, double l2);
};

} // namespace qbk
