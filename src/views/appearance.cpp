#include "views/appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace qbk {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The portal's Read wraps the value in one variant more than ReadOne does;
// unwrap whatever nesting arrives.
std::optional<uint> unwrapUInt(QVariant v)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) {
            v = v.value<QDBusVariant>().variant();
            continue;
        }
        break;
    }
    bool ok = false;
    const uint value = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

Appearance &Appearance::shared()
{
    // Never destroyed: widgets may repaint during application teardown.
    static Appearance *instance = new Appearance;
    return *instance;
}

Appearance::Appearance()
{
    m_current = paletteScheme();
    if (qApp)
        qApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QDBusMessage)));
        refreshFromPortal();
    }
}

std::optional<ColorScheme> Appearance::schemeFromPortalValue(uint value)
{
    switch (value) {
    case 1: return ColorScheme::dark;
    case 2: return ColorScheme::light;
    default: return std::nullopt;
    }
}

void Appearance::refreshFromPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return; // no portal: the palette decides
        const auto value = unwrapUInt(reply.arguments().constFirst());
        m_portal = value ? schemeFromPortalValue(*value) : std::nullopt;
        update();
    });
}

void Appearance::onPortalSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != kAppearanceNamespace || args.at(1).toString() != kColorSchemeKey)
        return;
    const auto v = unwrapUInt(args.at(2));
    m_portal = v ? schemeFromPortalValue(*v) : std::nullopt;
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
