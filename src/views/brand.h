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

// The tray icon. A tray cannot show text beside its icon, so the active
// signal count is drawn into it as a yellow badge in the lower right corner;
// the mark is drawn in the ink that suits the panel of the given appearance.
// The count's digits are never smaller than a legible size for the icon
// (9 pixels at 16, 14 at 32): a number that does not fit at that size
// becomes "99+", then "9+".
struct TrayIcon {
    TrayIcon() = delete;
    // The square sizes the icon is rendered at.
    static QList<int> sizes();
    static QImage render(int side, qint64 count, ColorScheme scheme);
    static QIcon icon(qint64 count, ColorScheme scheme);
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
    // Where the mark is drawn, with or without a badge beside it.
    static QRectF markRect(int side, bool badged);
    // The smallest pixel size of the digits at `side`.
    static int minimumDigitSize(int side);
};

} // namespace qbk
