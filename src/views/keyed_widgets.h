#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

namespace qbk {

// The widgets of a list kept by key across rebuilds, so that a widget whose
// item stays keeps its state (focus, timers) and only items that left lose
// theirs. One pass: take() each item's old widget (or make a new one),
// keep() it in the new order, then finish() with the list's layout.
template <class W>
class KeyedWidgets {
public:
    // The widget the key had before this pass; null when it is new.
    W *take(const QString &key) { return m_widgets.take(key); }
    void keep(const QString &key, W *widget)
    {
        m_next.insert(key, widget);
        m_nextOrder.append(widget);
    }
    // Removes the widgets no item kept (later: one of them may hold the
    // button whose press led here) and puts the rest in order in `layout`.
    void finish(QBoxLayout *layout)
    {
        for (W *gone : std::as_const(m_widgets)) {
            gone->hide();
            gone->deleteLater();
        }
        m_widgets = std::move(m_next);
        m_next.clear();
        if (m_nextOrder != m_order) {
            for (W *w : std::as_const(m_nextOrder))
                layout->removeWidget(w);
            for (int i = 0; i < m_nextOrder.size(); ++i) {
                layout->insertWidget(i, m_nextOrder[i]);
                m_nextOrder[i]->show();
            }
            m_order = m_nextOrder;
        }
        m_nextOrder.clear();
    }

    W *value(const QString &key) const { return m_widgets.value(key); }
    const QList<W *> &order() const { return m_order; }

private:
    QHash<QString, W *> m_widgets;
    QHash<QString, W *> m_next;
    QList<W *> m_order;
    QList<W *> m_nextOrder;
};

} // namespace qbk
