#pragma once

// Qt's own widgets in the interface's colours: the application palette built
// from the named colours of one appearance, and a style over Fusion that
// draws check boxes, radio buttons, push buttons, fields and scroll bars
// from that palette in the interface's shapes, so that they read on the
// dark background as well as on the light one.

#include "views/appearance.h"

#include <QPalette>
#include <QProxyStyle>

namespace qbk {

// The application palette of an appearance: window and base from the
// background and card colours, text in ink, selection in brand yellow.
QPalette applicationPalette(ColorScheme scheme);

class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    ApplicationStyle(); // over Fusion

    // A push button with this property set to true is drawn as a
    // destructive action: red text on a faint red, with a red border.
    static constexpr const char *destructiveProperty = "qbkDestructive";

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
};

} // namespace qbk
