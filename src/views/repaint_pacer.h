#pragma once

// Paints each window at most once per beat of the animation ticker (sixty a
// second). A window asks to be painted after every change; a burst of
// changes (a hundred signals arriving, each handled on its own turn) would
// repaint the whole window once per change. A request that comes sooner
// than a beat after the window's last paint is held, and goes out on the
// next beat, as one paint for everything that changed meanwhile.
//
// Installed once on the application by the program; what a window shows
// after the last change is always painted (at most a beat later).

#include "platform/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace qbk {

class RepaintPacer final : public QObject {
public:
    explicit RepaintPacer(QObject *parent = nullptr);
    ~RepaintPacer() override;

    // The paints held for the next beat (for tests).
    int heldCount() const { return int(m_held.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hold(QWidget *window);
    void release();
    // Lets go of what is held: each live held window gets its paint request
    // back, and the ticker no longer beats for the pacer.
    void postHeld();

    Clock *m_clock = Clock::shared();
    QHash<const QObject *, Millis> m_lastPaint; // on m_clock's monotonic time
    QHash<const QObject *, QPointer<QWidget>> m_held;
};

} // namespace qbk
