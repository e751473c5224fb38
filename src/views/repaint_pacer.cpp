#include "views/repaint_pacer.h"

#include "views/ticker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace qbk {

RepaintPacer::RepaintPacer(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    connect(&Ticker::animation(), &Ticker::tick, this, &RepaintPacer::release);
}

RepaintPacer::~RepaintPacer()
{
    // What is held is painted after all: the windows' own requests were
    // taken, and they ask for no other until one is served.
    postHeld();
}

bool RepaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow())
        return false;
    const Millis now = m_clock->monotonic();
    const auto last = m_lastPaint.constFind(window);
    if (last != m_lastPaint.constEnd() && now - *last < Ticker::animation().interval()) {
        hold(window);
        return true;
    }
    if (last == m_lastPaint.constEnd())
        connect(window, &QObject::destroyed, this, [this](QObject *gone) {
            m_lastPaint.remove(gone);
            m_held.remove(gone);
        });
    m_lastPaint.insert(window, now);
    m_held.remove(window);
    return false;
}

void RepaintPacer::hold(QWidget *window)
{
    m_held.insert(window, window);
    Ticker::animation().subscribe(this);
}

void RepaintPacer::release()
{
    if (m_held.isEmpty())
        return;
    // Each held window asks again; one whose beat has not come yet (the
    // ticker beats on its own time) is held for the next.
    postHeld();
}

void RepaintPacer::postHeld()
{
    const auto held = std::exchange(m_held, {});
    Ticker::animation().unsubscribe(this);
    for (const QPointer<QWidget> &window : held) {
        if (window)
            QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
}

} // namespace qbk
