#include "views/appearance.h"

#include "platform/freedesktop_appearance_portal.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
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

ColorScheme Appearance::paletteScheme() const
{
    if (!qApp)
        return ColorScheme::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme Appearance::scheme() const { return m_current; }

void Appearance::setOverride(std::optional<ColorScheme> scheme)
{
    m_override = scheme;
    update();
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void Appearance::update()
{
    const ColorScheme next = m_override ? *m_override : m_portal ? *m_portal : paletteScheme();
    if (next == m_current)
        return;
    m_current = next;
    Q_EMIT schemeChanged(next);
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto widgets = QApplication::allWidgets();
        for (QWidget *w : widgets)
            w->update();
    }
}

} // namespace qbk
