#pragma once

#include "views/appearance.h"
#include "views/palette.h"

#include <QIcon>
#include <QImage>
#include <QWidget>

class QPainter;

namespace qbk {

// The product's figure mark, drawn from its design geometry (200 x 240
// units, y downwards): a filled head and four round-capped strokes. The
// figure is stretched to `rect`; the line width follows the smaller scale.
void drawBrandMark(QPainter &painter, const QRectF &rect, const QColor &color);
// The largest rectangle of the design's 200 : 240 proportions centred in
// `bounds`.
QRectF brandMarkFit(const QRectF &bounds);

// The mark alone, in `color`, fitted into its rectangle without distortion.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(Color color = Palette::ink(), QWidget *parent = nullptr);
    void setColor(const Color &color);
    Color color() const { return m_color; }
    QSize sizeHint() const override { return {20, 24}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return qRound(w * 240.0 / 200.0); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Color m_color;
};

// The mark in ink on a yellow rounded square of side `size`.
class BrandTile : public QWidget {
    Q_OBJECT
public:
    explicit BrandTile(qreal size, QWidget *parent = nullptr);
    qreal cornerRadius() const { return m_size * 0.2133; }
    // The square the mark is fitted into.
    QRectF markSquare() const;
    QSize sizeHint() const override;
    // Paints the tile with its top-left corner at `origin`, in the current
    // appearance or in `scheme`.
    static void paintTile(QPainter &painter, const QPointF &origin, qreal size);
    static void paintTile(QPainter &painter, const QPointF &origin, qreal size, ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_size;
};

// The product name in two parts, the second on a small yellow tile.
class BrandWordmark : public QWidget {
    Q_OBJECT
public:
    explicit BrandWordmark(qreal size, QWidget *parent = nullptr);
    qreal tileRadius() const { return m_size * 0.37; }
    qreal tilePadding() const { return m_size * 0.32; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont font() const;
    qreal m_size;
};

// The menu-bar figure: the mark in black on transparent, 85/6 x 17 points,
// rendered at `dpr`. It has no colour of its own.
QImage menuBarTemplateImage(qreal dpr = 1.0);

// The tray icon: the brand tile, which carries its own background, so the
// figure reads on a light panel and a dark one alike (the panel's colour is
// not the client's). A tray cannot show text beside its icon, so the active
// signal count is drawn into it as a yellow badge in the lower right corner,
// parted from the tile by a dark ring. The badge and its digits keep the
// same share of the icon at every size, so a picture a tray scales to its
// own size reads as one drawn at that size. A count above 99 reads "99+",
// narrowed to fit; the tooltip holds the exact count.
struct TrayIcon {
    TrayIcon() = delete;
    // The square sizes the icon is rendered at.
    static QList<int> sizes();
    static QImage render(int side, qint64 count);
    static QIcon icon(qint64 count);
    // The badge text: "" for 0 or less, the number up to 99, "99+" above.
    static QString badgeText(qint64 count);
    // "Quillbrook", with the count when there are active signals.
    static QString toolTip(qint64 count);

    // The badge of an icon of `side` pixels: its text, the pill it sits on,
    // the digits' pixel size and how much they are narrowed (1: not).
    struct Badge {
        QString text;
        QRectF pill;
        int pixelSize = 0;
        qreal squeeze = 1.0;
        bool isEmpty() const { return text.isEmpty(); }
    };
    static Badge badge(int side, qint64 count);
    // The width of the dark ring around the badge at `side`.
    static qreal ringWidth(int side);
    // Where the mark is drawn on the tile, with or without a badge beside
    // it.
    static QRectF markRect(int side, bool badged);
    // How tall the badge's digits are at `side`, in pixels: two fifths of
    // the side (9 at 22).
    static int digitHeight(int side);
};

} // namespace qbk
