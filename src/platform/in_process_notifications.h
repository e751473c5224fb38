#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>

namespace qbk {

// Names of the client's in-process notifications.
namespace NotificationName {
// The one-time registration of the login item reported it enabled.
inline constexpr QLatin1String launchAtLoginStatusDidChange{"QuillbrookLaunchAtLoginStatusDidChange"};
// A tray now shows the client's icon (it was missing at start).
inline constexpr QLatin1String trayAvailabilityDidChange{"QuillbrookTrayAvailabilityDidChange"};
// Opens the compose sheet of the main window (nothing in the client posts it).
inline constexpr QLatin1String debugOpenCompose{"QuillbrookDebugOpenCompose"};
} // namespace NotificationName

// A process-wide board of named notifications without payload: posting emits
// `posted(name)` to whoever listens. Main thread.
class InProcessNotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static InProcessNotificationCenter *defaultCenter();

    void post(const QString &name) { Q_EMIT posted(name); }

Q_SIGNALS:
    void posted(const QString &name);
};

} // namespace qbk
