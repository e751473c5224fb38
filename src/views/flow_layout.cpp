/*
 * Breaks a list of child sizes into rows and places the children from that result. The static
 * functions do the arithmetic on plain sizes, and the layout overrides feed them the size hints of
 * the children that are not hidden. Measuring and placing both go through rows(), with the margins
 * taken off first, so the height promised for a width matches the rows later laid out in it.
 */
#include "views/flow_layout.h"

#include <QWidget>

#include <cmath>
#include <limits>

namespace qbk {

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt() hands each one over to be deleted. Widgets behind them
// belong to their parent widget and are not deleted here.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QList<FlowLayout::Row> FlowLayout::rows(const QList<QSizeF> &sizes, qreal spacing, qreal maxWidth)
{
    QList<Row> out;
    Row current;
    for (int i = 0; i < sizes.size(); ++i) {
        const qreal w = sizes[i].width();
        const qreal h = sizes[i].height();
        // The first child of a row is accepted whatever its width, so no row is empty and an
        // oversized child stands alone. With a limit of 100 and spacing 10, widths 50, 40 and 30
        // give rows of 100 (exactly full) and 30.
        if (current.items.isEmpty() || current.width + spacing + w <= maxWidth) {
            current.width = current.items.isEmpty() ? w : current.width + spacing + w;
            current.height = std::max(current.height, h);
            current.items.append(i);
        } else {
            out.append(current);
            current = Row{{i}, w, h};
        }
    }
    if (!current.items.isEmpty())
        out.append(current);
    return out;
}

QSizeF FlowLayout::sizeThatFits(const QList<QSizeF> &sizes, qreal spacing, qreal lineSpacing,
                                std::optional<qreal> proposedWidth)
{
    // Infinity keeps everything in one row, which is what sizeHint() asks for.
    const qreal maxWidth = proposedWidth ? *proposedWidth : std::numeric_limits<qreal>::infinity();
    const QList<Row> broken = rows(sizes, spacing, maxWidth);
    qreal widest = 0;
    qreal height = 0;
    for (const Row &r : broken) {
        widest = std::max(widest, r.width);
        height += r.height;
    }
    // Gaps lie only between rows: two rows of 20 with line spacing 6 need 46.
    if (!broken.isEmpty())
        height += lineSpacing * qreal(broken.size() - 1);
    return {std::min(maxWidth, widest), height};
}

QList<QPointF> FlowLayout::placements(const QList<QSizeF> &sizes, qreal spacing, qreal lineSpacing, const QRectF &rect)
{
    QList<QPointF> out(sizes.size());
    qreal y = rect.top();
    for (const Row &row : rows(sizes, spacing, rect.width())) {
        qreal x = rect.left();
        for (int i : row.items) {
            // Indexed by child, not by row, so the result lines up with `sizes`.
            out[i] = QPointF(x, y);
            x += sizes[i].width() + spacing;
        }
        y += row.height + lineSpacing;
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Ownership passes to the caller. Indices here count hidden children too, unlike those in a Row.
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> FlowLayout::shownItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty()) // hidden children take no place in a row
            shown.append(item);
    return shown;
}

QList<QSizeF> FlowLayout::idealSizes() const
{
    QList<QSizeF> sizes;
    for (QLayoutItem *item : shownItems())
        sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Clamped, since margins wider than the offered width would make it negative.
    const qreal inner = std::max(0, width - m.left() - m.right());
    const QSizeF s = sizeThatFits(idealSizes(), m_spacing, m_lineSpacing, inner);
    return int(std::ceil(s.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF s = sizeThatFits(idealSizes(), m_spacing, m_lineSpacing, std::nullopt);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // Never narrower than the widest child, so no child is cut off by its
    // parent; the height follows heightForWidth.
    QSize widest(0, 0);
    // Width and height are maximised separately: children of 80 by 20 and 50 by 30 give 80 by 30.
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            widest = widest.expandedTo(item->sizeHint());
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> shown = shownItems();
    // Built from the same filtered list as `shown`, so index i means the same child in `shown`,
    // `sizes` and `at`.
    const QList<QSizeF> sizes = idealSizes();
    const QList<QPointF> at = placements(sizes, m_spacing, m_lineSpacing, QRectF(inner));
    for (int i = 0; i < shown.size(); ++i) {
        // Each child at exactly its ideal size.
        shown[i]->setGeometry(QRect(QPoint(qRound(at[i].x()), qRound(at[i].y())), sizes[i].toSize()));
    }
}

} // namespace qbk
