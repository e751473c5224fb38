#pragma once

// The main window's content: the pairing screen while unpaired, else the
// computer's role screen beside the settings.

#include "model/device_role.h"
#include "shell/role_content.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace qbk {

class AppStore;

using WindowRoute = ScreenRoute;

class WindowRootView : public QWidget {
    Q_OBJECT
public:
    explicit WindowRootView(AppStore *store, QWidget *parent = nullptr);

    static WindowRoute route(bool paired, DeviceRole role);
    WindowRoute currentRoute() const { return m_route; }
    QWidget *content() const { return m_content; }

private:
    void rebuild(bool force);

    QPointer<AppStore> m_store;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    WindowRoute m_route = WindowRoute::pairing;
    bool m_built = false;
};

} // namespace qbk
