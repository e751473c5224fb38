#include "views/focus_keeper.h"

#include "views/application_style.h"
#include "views/panel_controls.h"
#include "views/small_controls.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>

namespace qbk {

namespace {

bool neverFirst(const QWidget *w)
{
    return qobject_cast<const QuitButton *>(w) || w->property(ApplicationStyle::destructiveProperty).toBool();
}

bool lastResort(const QWidget *w)
{
    return qobject_cast<const DesktopBackButton *>(w) || w->objectName() == QLatin1String("signOut");
}

bool isControl(QWidget *w, QWidget *scope)
{
    QWidget *window = scope->window();
    return (w == scope || scope->isAncestorOf(w)) && w->isVisibleTo(window) && w->isEnabled()
        && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollArea *>(w) && !neverFirst(w);
}

} // namespace

QWidget *firstControl(QWidget *scope)
{
    if (!scope)
        return nullptr;
    QWidget *window = scope->window();
    QWidget *fallback = nullptr;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!isControl(w, scope))
            continue;
        if (!lastResort(w))
            return w;
        if (!fallback)
            fallback = w;
    }
    return fallback;
}

bool isFirstControlCandidate(QWidget *widget, QWidget *scope)
{
    return widget && scope && isControl(widget, scope) && !lastResort(widget);
}

FocusKeeper::FocusKeeper(QWidget *root, std::function<QWidget *()> scope)
    : QObject(root), m_root(root), m_scope(std::move(scope))
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::focusChanged);
}

bool FocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Hide && type != QEvent::Show) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // A part of the screen, not the window coming or going.
    if (widget->isWindow() || !m_root->isAncestorOf(widget) || widget->window()->isHidden())
        return false;
    QWidget *window = widget->window();
    QWidget *focus = window->focusWidget();
    if (type == QEvent::Hide) {
        if (focus && (focus == widget || widget->isAncestorOf(focus))) {
            m_hiding = true;
            schedule();
        }
    } else if (!focus || focus == window || !focus->isVisible()) {
        // Something shows while the keyboard is on nothing: it may hold
        // the control the keyboard goes to (a screen built in steps).
        schedule();
    }
    return false;
}

void FocusKeeper::focusChanged(QWidget *old, QWidget *now)
{
    QWidget *window = m_root->window();
    if (now && now->window() != window)
        return;
    if (m_hiding) {
        // Qt's move away from the widget being hidden.
        m_hiding = false;
        m_movedTo = now;
        schedule();
        return;
    }
    // Anything else is a choice: the user's, or the code that placed it.
    m_movedTo = nullptr;
    // Focus on nothing: the focused widget may have been deleted. (Old may
    // be in its destructor: only compared, never used.)
    if (!now && old)
        schedule();
}

void FocusKeeper::schedule()
{
    if (m_checkPending)
        return;
    m_checkPending = true;
    QTimer::singleShot(0, this, &FocusKeeper::check);
}

void FocusKeeper::check()
{
    m_checkPending = false;
    m_hiding = false;
    const QPointer<QWidget> movedTo = m_movedTo;
    m_movedTo = nullptr;
    QWidget *window = m_root->window();
    if (!m_root->isVisible())
        return;
    QWidget *scope = m_scope ? m_scope() : nullptr;
    QWidget *focus = window->focusWidget();
    const bool lost = !focus || focus == window || !focus->isVisible()
        || (movedTo && focus == movedTo && !isFirstControlCandidate(focus, scope));
    if (!lost)
        return;
    if (QWidget *first = firstControl(scope); first && first != focus)
        first->setFocus(Qt::OtherFocusReason);
}

} // namespace qbk
