#pragma once

// For the demo only (its build settings name a folder): a picture of the
// tray panel and one of the main window every few seconds, and beside them
// state.json with what the store holds (paired, the office, the counts), so
// a run without a desktop can be followed afterwards.

#include "platform/owned_sleep.h"

#include <QPointer>
#include <QString>

namespace qbk {

class AppStore;
class Clock;
class TrayController;

class DemoScreenshots {
public:
    static constexpr Millis firstAfter{1500};
    static constexpr Millis interval{4000};

    DemoScreenshots(QString folder, AppStore *store, TrayController *tray, Clock *clock = nullptr);
    // Ends the loop (its frame goes with the sleep).
    ~DemoScreenshots() = default;

    // Writes one set now: panel-NNN.png, window-NNN.png (while the window
    // exists) and state.json. False when the folder cannot be written.
    bool takeOne();
    int taken() const { return m_taken; }

private:
    QString m_folder;
    QPointer<AppStore> m_store;
    QPointer<TrayController> m_tray;
    Clock *m_clock;
    int m_taken = 0;
    OwnedSleep m_sleep; // last: the loop ends before the fields it reads
};

} // namespace qbk
