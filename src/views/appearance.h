#pragma once

#include <QObject>

#include <optional>

class QPalette;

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

    // Forces a scheme; std::nullopt returns to the desktop's choice.
    void setOverride(std::optional<ColorScheme> scheme);

    // What the portal last said: nullopt when it did not answer or has no
    // preference.
    std::optional<ColorScheme> portalScheme() const { return m_portal; }

    // Maps the portal's color-scheme value (0 no preference, 1 prefer dark,
    // 2 prefer light) to a scheme; anything else has no preference.
    static std::optional<ColorScheme> schemeFromPortalValue(uint value);

    // Gives Qt's own widgets the interface's look: ApplicationStyle as the
    // application's style and, now and on every change of the appearance,
    // the application palette built from the named colours. The desktop's
    // own palette is still read (while the portal has no preference): as it
    // was before, when another palette is set, and when the desktop's theme
    // changes.
    void installApplicationStyle();
    bool applicationStyleInstalled() const { return m_styleInstalled; }

Q_SIGNALS:
    void schemeChanged(qbk::ColorScheme scheme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Appearance(AppearancePortal *portal); // takes ownership
    void onPortalPreference(ColorSchemePreference preference);
    // Recomputes; emits and repaints when the scheme changed. With the
    // style installed the palette follows (and is set again on `reapply`).
    void update(bool reapply = false);
    ColorScheme paletteScheme() const;
    static ColorScheme schemeOfPalette(const QPalette &palette);
    void applyPalette();
    void rereadDesktopPalette();

    std::optional<ColorScheme> m_override;
    std::optional<ColorScheme> m_portal;
    ColorScheme m_current = ColorScheme::light;
    AppearancePortal *m_portalSource = nullptr;
    bool m_styleInstalled = false;
    bool m_applying = false; // our own palette is being set
    bool m_themeCheckPending = false;
    // The desktop's palette as last read, once ours covers it.
    ColorScheme m_desktopPalette = ColorScheme::light;
};

} // namespace qbk
