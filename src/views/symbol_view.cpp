/*
 * Draws one symbol across a square widget whose side is rounded up to whole pixels, resolving the
 * palette colour at each paint.
 */
#include "views/symbol_view.h"

#include "views/symbols.h"

#include <QPainter>

#include <cmath>

namespace qbk {

SymbolView::SymbolView(QString name, qreal side, Color color, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_color(std::move(color))
{
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Symbols::paint(p, m_name, QRectF(rect()), m_color.resolve());
}

} // namespace qbk
