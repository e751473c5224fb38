#include "views/appearance.h"

#include "platform/freedesktop_appearance_portal.h"
#include "views/application_style.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace qbk {

Appearance &Appearance::shared()
{
    // Never destroyed: widgets may repaint during application teardown.
    static Appearance *instance = new Appearance(new FreedesktopAppearancePortal);
    return *instance;
}

Appearance::Appearance(AppearancePortal *portal) : m_portalSource(portal)
{
    m_current = paletteScheme();
    if (qApp)
        qApp->installEventFilter(this);
    m_portalSource->setParent(this);
    connect(m_portalSource, &AppearancePortal::preferenceChanged, this, &Appearance::onPortalPreference);
    m_portalSource->refresh();
}

namespace {
std::optional<ColorScheme> schemeOf(ColorSchemePreference preference)
{
    switch (preference) {
    case ColorSchemePreference::dark: return ColorScheme::dark;
    case ColorSchemePreference::light: return ColorScheme::light;
    case ColorSchemePreference::none: break;
    }
    return std::nullopt;
}
} // namespace

std::optional<ColorScheme> Appearance::schemeFromPortalValue(uint value)
{
    return schemeOf(FreedesktopAppearancePortal::preferenceFromValue(value));
}

void Appearance::onPortalPreference(ColorSchemePreference preference)
{
    m_portal = schemeOf(preference);
    update();
}

ColorScheme Appearance::schemeOfPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme Appearance::paletteScheme() const
{
    if (m_styleInstalled)
        return m_desktopPalette; // the application palette is our own
    if (!qApp)
        return ColorScheme::light;
    return schemeOfPalette(QGuiApplication::palette());
}

void Appearance::installApplicationStyle()
{
    if (m_styleInstalled || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_applying = true;
    m_desktopPalette = schemeOfPalette(QGuiApplication::palette());
    QApplication::setStyle(new ApplicationStyle);
    m_styleInstalled = true;
    m_applying = false;
    update(true);
}

void Appearance::applyPalette()
{
    m_applying = true;
    QApplication::setPalette(applicationPalette(m_current));
    // Qt tells windows through their platform windows: a window not shown
    // yet (the tray panel, the settings window) hears of it here.
    QEvent changed(QEvent::ApplicationPaletteChange);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (!window->windowHandle())
            QCoreApplication::sendEvent(window, &changed);
    m_applying = false;
}

void Appearance::rereadDesktopPalette()
{
    m_themeCheckPending = false;
    // The application palette covers the theme's: set an empty one for a
    // moment, which leaves the theme's palette, and read that.
    m_applying = true;
    QApplication::setPalette(QPalette());
    m_desktopPalette = schemeOfPalette(QGuiApplication::palette());
    m_applying = false;
    update(true);
}

ColorScheme Appearance::scheme() const { return m_current; }

void Appearance::setOverride(std::optional<ColorScheme> scheme)
{
    m_override = scheme;
    update();
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_applying) {
        if (m_styleInstalled) {
            // Someone else's palette replaced ours: it speaks for the
            // desktop, and ours goes back.
            m_desktopPalette = schemeOfPalette(QGuiApplication::palette());
            update(true);
        } else {
            update();
        }
    } else if (event->type() == QEvent::ThemeChange && m_styleInstalled && !m_themeCheckPending) {
        // Every window hears of it: one look at the desktop's palette.
        m_themeCheckPending = true;
        QTimer::singleShot(0, this, &Appearance::rereadDesktopPalette);
    }
    return QObject::eventFilter(watched, event);
}

void Appearance::update(bool reapply)
{
    const ColorScheme next = m_override ? *m_override : m_portal ? *m_portal : paletteScheme();
    const bool changed = next != m_current;
    m_current = next;
    // The palette first, so that what reacts to the change reads the new one.
    if (m_styleInstalled && (changed || reapply))
        applyPalette();
    if (!changed)
        return;
    Q_EMIT schemeChanged(next);
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto widgets = QApplication::allWidgets();
        for (QWidget *w : widgets)
            w->update();
    }
}

} // namespace qbk
