#pragma once

#include "views/palette.h"

#include <QString>
#include <QWidget>

namespace qbk {

// A symbol of the project's set in a palette colour, in a square of `side`.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(QString name, qreal side, Color color, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    Color color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    Color m_color;
};

} // namespace qbk
