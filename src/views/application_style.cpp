/*
 * Draws Qt's stock widgets in the interface's named colours on top of the Fusion style, and builds
 * the application palette that goes with them. Named colours are resolved against the shared
 * Appearance at each paint, while applicationPalette() is told its scheme, so a change of scheme
 * needs a new palette as well as a repaint. The drawing and measuring overrides treat chosen
 * elements themselves and hand the rest to Fusion through QProxyStyle. For scroll bars,
 * drawComplexControl() and subControlRect() both start from scrollThumb().
 */
#include "views/application_style.h"

#include "views/paint_util.h"
#include "views/palette.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace qbk {

namespace {

ColorScheme currentScheme() { return Appearance::shared().scheme(); }

// Resolved anew at each call: a colour kept from an earlier paint would stay in the old scheme
// after a change.
QColor named(const Color &color) { return color.resolve(currentScheme()); }

// `a` moved towards `b` by `amount` (0...1), opaque.
QColor blend(const QColor &a, const QColor &b, qreal amount)
{
    // Each channel moves on its own: from 1.0 towards 0.0 by 0.12 gives 0.88. The alpha of both
    // inputs is dropped, as fromRgbF() makes an opaque colour unless told otherwise.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
                            a.blueF() + (b.blueF() - a.blueF()) * amount);
}

// The border of a control that is not filled with yellow: the muted ink,
// which stands out from both the background and the card colour.
QColor controlBorder(qreal alpha = 1.0)
{
    QColor c = named(Palette::mutedInk());
    // Replaces the alpha of the named colour rather than multiplying it.
    c.setAlphaF(alpha);
    return c;
}

bool isDestructive(const QWidget *widget)
{
    // A style may be asked to draw without a widget, hence the null check. A widget that never had
    // the property set gives an invalid variant, which reads as false.
    return widget && widget->property(ApplicationStyle::destructiveProperty).toBool();
}

// True only when the focus was reached by keyboard, so clicking a check box or radio button with
// the mouse draws no ring around its indicator.
bool keyboardFocus(const QStyleOption *option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// The default button of a dialog: a yellow line inside its edge.
void defaultRing(QPainter *painter, const QPainterPath &shape)
{
    // drawPath() also fills with the current brush, which would cover the button's face.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(named(Palette::brandYellow()), 2));
    painter->drawPath(shape);
}

constexpr int kScrollBarExtent = 10;
constexpr int kScrollBarMinimumThumb = 24;

// The thumb's place along a scroll bar with no arrow buttons.
QRect scrollThumb(const QStyleOptionSlider &bar)
{
    // The thumb takes the share of the bar that one page has of the whole content. A bar 200 long
    // with a range of 0 to 300 and a page of 100 gets 100 * 200 / 400 = 50.
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect r = bar.rect;
    const int length = horizontal ? r.width() : r.height();
    // Widened before subtracting: a range from a large negative minimum to a large maximum does
    // not fit an int.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    // With an empty range the thumb fills the whole bar.
    int thumb = length;
    if (range > 0) {
        thumb = int(qint64(bar.pageStep) * length / (range + bar.pageStep));
        // Long content would shrink the thumb to a few pixels, so it is held at 24 or more. The
        // inner min() keeps the lower bound from passing the upper one, which std::clamp does not
        // allow: a bar 15 long gets a thumb of 15.
        thumb = std::clamp(thumb, std::min(kScrollBarMinimumThumb, length), length);
    }
    // The thumb's start can travel only over what the thumb leaves free. With a length of 200 and
    // a thumb of 50 that is 150, so position 150 of 0 to 300 starts at 75. The slider position,
    // unlike the value, follows a drag even when tracking is off.
    const int start
        = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - thumb, bar.upsideDown);
    return horizontal ? QRect(r.left() + start, r.top(), thumb, r.height())
                      : QRect(r.left(), r.top() + start, r.width(), thumb);
}

} // namespace

// Uses the scheme it is given and not currentScheme(), so the result depends on the argument
// alone.
QPalette applicationPalette(ColorScheme scheme)
{
    const QColor background = Palette::background().resolve(scheme);
    const QColor card = Palette::cardBackground().resolve(scheme);
    const QColor ink = Palette::ink().resolve(scheme);
    const QColor muted = Palette::mutedInk().resolve(scheme);
    const QColor yellow = Palette::brandYellow().resolve(scheme);
    const QColor onYellow = Palette::inkOnYellow().resolve(scheme);

    QPalette p;
    // All three groups are filled, so no role set here is left to a default. Only the text roles
    // that use `text` differ when disabled; tooltips, links and the highlight keep their colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? muted : ink;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, card);
        p.setColor(group, QPalette::AlternateBase, Palette::sidebarBackground().resolve(scheme));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Palette::alertRed().resolve(scheme));
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::Highlight, yellow);
        p.setColor(group, QPalette::HighlightedText, onYellow);
        p.setColor(group, QPalette::Link, ink);
        p.setColor(group, QPalette::LinkVisited, ink);
        // The bevel shades Fusion draws with, from the background towards
        // the ink: borders and separators stay visible in both appearances.
        p.setColor(group, QPalette::Light, blend(card, ink, 0.06));
        p.setColor(group, QPalette::Midlight, blend(background, ink, 0.12));
        p.setColor(group, QPalette::Mid, blend(background, ink, 0.3));
        p.setColor(group, QPalette::Dark, blend(background, ink, 0.45));
        p.setColor(group, QPalette::Shadow, blend(background, ink, 0.6));
    }
    return p;
}

// The proxy takes ownership of the Fusion style and deletes it with itself.
ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return kScrollBarExtent;
    case PM_ScrollBarSliderMin: return kScrollBarMinimumThumb;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    // The indicator is 16 wide and high, of which drawPrimitive() leaves a pixel free on each
    // side: the box or circle itself is 14, and the focus ring's path runs along the outer edge.
    case PM_ExclusiveIndicatorHeight: return 16;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                QStyleHintReturn *returnData) const
{
    switch (hint) {
    // A left click on the track brings the thumb to that place instead of moving by a page.
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;
    case SH_DialogButtonBox_ButtonsHaveIcons: return 0;
    default: break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_IndicatorCheckBox: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The opacity applies to all that follows, fill, tick and border alike, until restore()
        // takes it back.
        if (!enabled)
            painter->setOpacity(0.45);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // A partly checked box counts as on: it gets the yellow fill too, with a dash in place of
        // the tick.
        const bool on = option->state & (State_On | State_NoChange);
        const QPainterPath shape = paint::roundedRect(box, 4);
        if (on) {
            paint::fill(*painter, shape, named(Palette::brandYellow()));
            QPen pen(named(Palette::inkOnYellow()), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            const qreal w = box.width();
            const qreal h = box.height();
            if (option->state & State_NoChange) {
                // In a box 14 wide the dash runs from 3.92 to 10.08, at half the height.
                painter->drawLine(QPointF(box.left() + w * 0.28, box.center().y()),
                                  QPointF(box.right() - w * 0.28, box.center().y()));
            } else {
                // Points are fractions of the box, so the tick scales with it. At 14 by 14 it goes
                // from (3.5, 7.28) down to (6.02, 9.8) and up to (10.64, 4.48).
                QPainterPath tick;
                tick.moveTo(box.left() + w * 0.25, box.top() + h * 0.52);
                tick.lineTo(box.left() + w * 0.43, box.top() + h * 0.7);
                tick.lineTo(box.left() + w * 0.76, box.top() + h * 0.32);
                painter->drawPath(tick);
            }
        } else {
            paint::fill(*painter, shape, named(Palette::cardBackground()));
            paint::strokeInside(*painter, box, 4, controlBorder());
        }
        if (keyboardFocus(option))
            paint::focusRing(*painter, paint::roundedRect(box.adjusted(-1, -1, 1, 1), 5));
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!enabled)
            painter->setOpacity(0.45);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        QPainterPath circle;
        circle.addEllipse(box);
        if (option->state & State_On) {
            paint::fill(*painter, circle, named(Palette::brandYellow()));
            // The dot is centred and scales with the circle: 14 wide gives a dot of 5.6.
            const qreal dot = box.width() * 0.4;
            QPainterPath inner;
            inner.addEllipse(QRectF(box.center() - QPointF(dot / 2, dot / 2), QSizeF(dot, dot)));
            paint::fill(*painter, inner, named(Palette::inkOnYellow()));
        } else {
            paint::fill(*painter, circle, named(Palette::cardBackground()));
            paint::strokeCapsuleInside(*painter, box, controlBorder());
        }
        if (keyboardFocus(option)) {
            QPainterPath ring;
            ring.addEllipse(box.adjusted(-1, -1, 1, 1));
            paint::focusRing(*painter, ring);
        }
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        // Push buttons and the frame of a combo box: a rounded card with a
        // border; the default button of a dialog is ringed in yellow.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!enabled)
            painter->setOpacity(0.5);
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
        // A checkable button that is checked looks the same as one held down.
        const bool down = option->state & (State_Sunken | State_On);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = paint::roundedRect(r, 8);
        const bool destructive = isDestructive(widget);
        // Starts from the option's palette, so a palette set on a single button still shows. The
        // tints are laid over it in turn: red for a destructive action first, then the shade for
        // pressed or hovered.
        QColor fill = option->palette.color(QPalette::Button);
        if (destructive)
            fill = blend(fill, named(Palette::alertRed()), 0.1);
        const QColor ink = named(Palette::ink());
        // Pressed wins over hovered, so the two shades never add up.
        if (down)
            fill = blend(fill, ink, 0.12);
        else if (enabled && (option->state & State_MouseOver))
            fill = blend(fill, ink, 0.05);
        paint::fill(*painter, shape, fill);
        // A destructive button keeps its red edge even when it is the default. A plain default
        // button gets no grey border, since a ring is drawn along its edge below.
        if (destructive)
            paint::strokeInside(*painter, r, 8, named(Palette::alertRed().opacity(0.45)));
        else if (!isDefault)
            paint::strokeInside(*painter, r, 8, controlBorder(0.55));
        // Any focus counts here, a mouse click's included, unlike the check box. The focus ring
        // takes the place of the default ring. Each radius shrinks by the inset, 8 - 1.5 = 6.5 and
        // 8 - 0.5 = 7.5, so the corners stay parallel to the edge.
        if (option->state & State_HasFocus)
            paint::focusRing(*painter, paint::roundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 6.5));
        else if (isDefault)
            defaultRing(painter, paint::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
        painter->restore();
        return;
    }
    case PE_FrameLineEdit: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // The ring replaces the border instead of joining it, whichever way the focus came.
        if (option->state & State_HasFocus)
            paint::focusRing(*painter, paint::roundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 4.5));
        else
            paint::strokeInside(*painter, r, 6, controlBorder(0.55));
        painter->restore();
        return;
    }
    case PE_FrameFocusRect: {
        // Around the label of a check box or radio button that has the
        // keyboard focus.
        paint::focusRing(*painter, paint::roundedRect(QRectF(option->rect).adjusted(-1, 0, 1, 0), 4));
        // Widened at the sides only: the label's height is left as it is.
        return;
    }
    case PE_PanelLineEdit: {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The fill comes before the frame, which it would otherwise paint over.
        paint::fill(*painter, paint::roundedRect(QRectF(option->rect), 6), option->palette.color(QPalette::Base));
        painter->restore();
        // A line width of 0 means a field without a frame, which gets the fill alone. Going
        // through proxy() lets a style wrapped around this one draw the frame its own way.
        if (frame && frame->lineWidth > 0)
            proxy()->drawPrimitive(PE_FrameLineEdit, option, painter, widget);
        return;
    }
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == CE_PushButtonLabel) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (button && isDestructive(widget)) {
            // A destructive action's text is red.
            QStyleOptionButton label(*button);
            // The option is const and belongs to the caller, so the colour is changed in a copy.
            // setColor() without a group sets all of them: the text is red on a disabled button
            // too.
            label.palette.setColor(QPalette::ButtonText, named(Palette::overdueRed()));
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                          const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // A rounded thumb on a clear track, no arrow buttons.
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!bar)
            return;
        if (bar->minimum == bar->maximum)
            return; // nothing to scroll: no thumb
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The thumb darkens only when the pointer is on the thumb itself or drags it, not when it
        // is over the track.
        const bool active
            = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        // The inset is for the eye only: a bar 10 thick shows a thumb 6 thick, while
        // subControlRect() keeps the full thickness for the mouse.
        const QRectF thumb = QRectF(scrollThumb(*bar)).adjusted(2, 2, -2, -2);
        paint::fill(*painter, paint::capsule(thumb), controlBorder(active ? 0.85 : 0.55));
        painter->restore();
        return;
    }
    // Fusion draws the combo box first, so that the ring lies on top of its frame.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && (option->state & State_HasFocus))
        paint::focusRing(*painter, paint::roundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 6.5));
}

QRect ApplicationStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                       const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!bar)
            return {};
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const QRect r = bar->rect;
        const QRect thumb = scrollThumb(*bar);
        QRect result;
        // The three parts cover the bar without gap or overlap. On a vertical bar 200 high with a
        // thumb of 50 starting at 75, the page above is 75 high, the thumb covers 75 to 124, and
        // the page below starts at 125 and is 199 - 124 = 75 high.
        switch (subControl) {
        case SC_ScrollBarGroove: result = r; break;
        case SC_ScrollBarSlider: result = thumb; break;
        case SC_ScrollBarSubPage:
            result = horizontal ? QRect(r.left(), r.top(), thumb.left() - r.left(), r.height())
                                : QRect(r.left(), r.top(), r.width(), thumb.top() - r.top());
            break;
        case SC_ScrollBarAddPage:
            result = horizontal ? QRect(thumb.right() + 1, r.top(), r.right() - thumb.right(), r.height())
                                : QRect(r.left(), thumb.bottom() + 1, r.width(), r.bottom() - thumb.bottom());
            break;
        // The result stays an empty rectangle, so these parts take no room and no clicks.
        default: break; // no arrow buttons, no first/last
        }
        return visualRect(bar->direction, r, result);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void ApplicationStyle::polish(QWidget *widget)
{
    // The base style goes first, so that the attribute set here has the last word. With WA_Hover
    // Qt repaints the bar as the pointer enters or leaves, which the darker thumb in
    // drawComplexControl() relies on.
    QProxyStyle::polish(widget);
    // The thumb darkens under the pointer.
    if (qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
}

void ApplicationStyle::unpolish(QWidget *widget)
{
    // Undoes polish() in reverse order when the widget leaves this style.
    if (qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover, false);
    QProxyStyle::unpolish(widget);
}

} // namespace qbk
