#pragma once

#include "views/palette.h"
#include "views/plain_buttons.h"

namespace qbk {

// A disclosure control: a chevron that points right while collapsed and
// down while expanded, then the title. Checkable; toggling it expands.
class DisclosureButton : public PlainButton {
    Q_OBJECT
public:
    DisclosureButton(QString title, QFont font, Color color, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_title;
    QFont m_font;
    Color m_color;
};

} // namespace qbk
