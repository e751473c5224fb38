#pragma once

// Where the keyboard goes when the control it was on goes away: a screen
// replaced, a composer opened or closed, a part hidden. Qt leaves the focus
// on nothing when the focused widget is deleted, and moves it along the Tab
// chain when it is hidden, wherever that leads (the quit button of the
// footer, the gear of the header). A FocusKeeper brings it back to the first
// control of what now shows.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qbk {

// The control the keyboard starts on in `scope` (a screen and what it
// holds), in the order of its window's Tab chain: the first that shows, is
// enabled and takes Tab focus. A scroll area is no control; the quit button
// and a destructive button never take it; a back button or "Sign out" take
// it only when nothing else does. Null when there is none.
QWidget *firstControl(QWidget *scope);

// Whether firstControl() would start on `widget` in `scope` (anything but
// the last resorts it takes only when nothing else does).
bool isFirstControlCandidate(QWidget *widget, QWidget *scope);

// Watches the keyboard focus in `root`'s window. When the focused widget is
// hidden or deleted, it waits for the next turn of the event loop, so that
// whoever removed it may place the focus first, and then acts only when the
// focus is really lost: on nothing, on a hidden widget, on the window
// itself, or still where Qt moved it and that is no control of `scope()`
// (the screen that now shows: a queue's next row is one, the quit button is
// not). It then gives the focus to firstControl(scope()).
class FocusKeeper : public QObject {
    Q_OBJECT
public:
    // A child of `root`; its filter goes with it.
    FocusKeeper(QWidget *root, std::function<QWidget *()> scope);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
    void schedule();
    void check();

    QWidget *m_root;
    std::function<QWidget *()> m_scope;
    // The focused widget (or one holding it) is being hidden: the next
    // change of focus is Qt's own move along the Tab chain.
    bool m_hiding = false;
    // Where that move put the focus, until the focus moves again.
    QPointer<QWidget> m_movedTo;
    bool m_checkPending = false;
};

} // namespace qbk
