#pragma once

#include <QObject>

#include <optional>

namespace qbk {

class AppearancePortal;
enum class ColorSchemePreference;

// The two appearances every appearance-dependent colour knows.
enum class ColorScheme { light, dark };

// Whether the interface is drawn light or dark. The desktop's choice comes
// from its appearance portal (the freedesktop one for the shared instance),
// read at start and followed as it changes; while the portal is missing or
// has no preference, the application palette's window
// colour decides (a dark window colour means dark). Tests and the gallery set
// an override, which wins over both.
//
// Colours resolve against scheme() when they are painted, so a change only
// needs a repaint: every widget is asked to update when the scheme changes.
class Appearance : public QObject {
    Q_OBJECT
public:
    // The process-wide instance (created on first use, on the main thread).
    static Appearance &shared();

    ColorScheme scheme() const;
    bool isDark() const { return scheme() == ColorScheme::dark; }

    // Forces a scheme; std::nullopt returns to the desktop's choice.
    void setOverride(std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> overrideScheme() const { return m_override; }

    // What the portal last said: nullopt when it did not answer or has no
    // preference.
    std::optional<ColorScheme> portalScheme() const { return m_portal; }

    // Maps the portal's color-scheme value (0 no preference, 1 prefer dark,
    // 2 prefer light) to a scheme; anything else has no preference.
    static std::optional<ColorScheme> schemeFromPortalValue(uint value);

Q_SIGNALS:
    void schemeChanged(qbk::ColorScheme scheme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Appearance(AppearancePortal *portal); // takes ownership
    void onPortalPreference(ColorSchemePreference preference);
    void update(); // recomputes, emits and repaints when the scheme changed
    ColorScheme paletteScheme() const;

    std::optional<ColorScheme> m_override;
    std::optional<ColorScheme> m_portal;
    ColorScheme m_current = ColorScheme::light;
    AppearancePortal *m_portalSource = nullptr;
};

} // namespace qbk
