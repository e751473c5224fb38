#include "views/layout_now.h"

#include <QCoreApplication>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace qbk {

namespace {

void layOutTree(QWidget *widget)
{
    widget->ensurePolished();
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        // The size its parent's layout gave it, not yet told to its own
        // layout (a hidden widget hears of it only when shown).
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resized(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resized);
    }
    if (QLayout *layout = widget->layout())
        layout->activate();
    const QList<QWidget *> children = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (!child->isWindow() && !child->isHidden())
            layOutTree(child);
}

} // namespace

void layOutNow(QWidget *root)
{
    if (!root)
        return;
    // Requests posted by earlier changes first: they may change sizes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layOutTree(root);
}

std::optional<int> scrollOverflow(const QWidget *root)
{
    std::optional<int> overflow;
    const QList<QScrollArea *> areas = root->findChildren<QScrollArea *>();
    for (const QScrollArea *area : areas) {
        if (!area->isVisibleTo(root) || area->minimumHeight() == area->maximumHeight())
            continue; // hidden, or of a fixed height: it never grows
        bool nested = false;
        for (const QWidget *p = area->parentWidget(); p && p != root; p = p->parentWidget())
            nested = nested || qobject_cast<const QScrollArea *>(p);
        const QWidget *content = area->widget();
        if (nested || !content)
            continue;
        // As the scroll area itself decides whether to scroll: the height
        // for the viewport's width, and never less than the minimum.
        const int width = area->viewport()->width();
        const int forWidth
            = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int needed = std::max(forWidth, content->minimumSizeHint().height());
        overflow = overflow.value_or(0) + needed - area->viewport()->height();
    }
    return overflow;
}

} // namespace qbk
