/*
 * Turns the desktop portal's color-scheme setting into preferenceChanged signals. The constructor
 * subscribes to later changes, while the current value is read only when refresh() is called. Both
 * paths pass the received value through preferenceOf(), which strips the variants and maps the
 * number. Nothing is cached, so a listener may be told the same preference twice.
 */
#include "platform/freedesktop_appearance_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <optional>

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
    // Read's answer takes two rounds: the outer variant, then the inner one, then the number. The
    // limit of four keeps a deeply nested value from holding the loop; what is still wrapped after
    // that fails the conversion below.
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

ColorSchemePreference preferenceOf(const QVariant &value)
{
    const auto v = unwrapUInt(value);
    // A value that is not a number counts as no preference, so the signal is still emitted for it.
    return v ? FreedesktopAppearancePortal::preferenceFromValue(*v) : ColorSchemePreference::none;
}
} // namespace

FreedesktopAppearancePortal::FreedesktopAppearancePortal(QObject *parent) : AppearancePortal(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QDBusMessage)));
}

ColorSchemePreference FreedesktopAppearancePortal::preferenceFromValue(uint value)
{
    switch (value) {
    case 1: return ColorSchemePreference::dark;
    case 2: return ColorSchemePreference::light;
    default: return ColorSchemePreference::none;
    }
}

void FreedesktopAppearancePortal::refresh()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    // The call does not block; the answer gets 2000 ms. The watcher is a child of this object, so
    // destroying the object drops the pending answer too.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return; // no portal: nothing to say
        Q_EMIT preferenceChanged(preferenceOf(reply.arguments().constFirst()));
    });
}

void FreedesktopAppearancePortal::onSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The signal is sent for every portal setting, with namespace, key and value as its arguments,
    // so others are filtered out here.
    if (args.size() < 3 || args.at(0).toString() != kAppearanceNamespace || args.at(1).toString() != kColorSchemeKey)
        return;
    Q_EMIT preferenceChanged(preferenceOf(args.at(2)));
}

} // namespace qbk
