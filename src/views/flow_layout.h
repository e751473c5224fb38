#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>

#include <optional>

namespace qbk {

// Places its children left to right at their own ideal size (sizeHint)
// and starts a new row when the next one would pass the offered width,
// like words in a paragraph. Rows are left-aligned and their children
// aligned at their tops; nothing is stretched. A child wider than the row
// gets a row of its own and overflows it.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Row {
        QList<int> items; // indices of the children, in order
        qreal width = 0; // the children's widths plus the gaps between them
        qreal height = 0; // the tallest child
        bool operator==(const Row &) const = default;
    };

    FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal lineSpacing() const { return m_lineSpacing; }

    // The row breaking, on the children's ideal sizes.
    static QList<Row> rows(const QList<QSizeF> &sizes, qreal spacing, qreal maxWidth);
    // The size wanted for a proposed width (none: unlimited).
    static QSizeF sizeThatFits(const QList<QSizeF> &sizes, qreal spacing, qreal lineSpacing,
                               std::optional<qreal> proposedWidth);
    // The top-left corner of every child inside `rect`.
    static QList<QPointF> placements(const QList<QSizeF> &sizes, qreal spacing, qreal lineSpacing, const QRectF &rect);

    // QLayout
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> shownItems() const;
    QList<QSizeF> idealSizes() const;
    QList<QLayoutItem *> m_items;
    qreal m_spacing;
    qreal m_lineSpacing;
};

} // namespace qbk
