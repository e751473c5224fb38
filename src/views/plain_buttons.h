#pragma once

#include "views/palette.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFont>
#include <QMarginsF>

#include <functional>
#include <optional>

namespace qbk {

// The base of the interface's plain-style buttons: only their own drawing,
// no platform chrome; dimmed while pressed, ringed while keyboard-focused.
// The text is plain: "&" is shown as it is and makes no shortcut.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget *parent = nullptr);
    // Called once per press (after clicked()).
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // What assistive technology reads the button as (views/accessibility.h):
    // by default a push button, or a check box while checkable. RadioButton
    // marks one of a single choice, and ButtonMenu, MenuItem and Link say
    // what the others are.
    void setAccessibleRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role accessibleRole() const;
    // The default button of its screen (Return presses it from anywhere in
    // the screen), as assistive technology is told.
    void setDefaultButton(bool on) { m_default = on; }
    bool isDefaultButton() const { return m_default; }

protected:
    // Opacity for the current press state.
    qreal pressOpacity() const { return isDown() ? 0.6 : 1.0; }
    // The focus ring (paint::focusRing) around `shape` while the keyboard
    // focus is here.
    void paintFocusRing(QPainter &painter, const QPainterPath &shape);
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_action;
    QAccessible::Role m_role = QAccessible::NoRole;
    bool m_default = false;
};

// A text on a capsule (or a rounded rectangle of a given corner radius),
// with an optional 1-point border inside its edge.
class CapsuleTextButton : public PlainButton {
    Q_OBJECT
public:
    struct Style {
        QFont font;
        Color text;
        Color fill;
        std::optional<Color> border;
        QMarginsF padding;
        std::optional<qreal> cornerRadius = std::nullopt; // absent: a capsule
    };
    CapsuleTextButton(const QString &text, Style style, QWidget *parent = nullptr);
    const Style &style() const { return m_style; }
    // The label. Kept apart from QAbstractButton::text(), which would turn
    // an "&" into a keyboard shortcut.
    QString label() const { return m_label; }
    // The size a button of `text` in `style` asks for.
    static QSize sizeFor(const QString &text, const Style &style);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    Style m_style;
};

// A symbol centred on a filled circle.
class CircleSymbolButton : public PlainButton {
    Q_OBJECT
public:
    CircleSymbolButton(QString symbol, qreal diameter, qreal symbolSide, Color symbolColor, Color fill,
                       QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    // The size a button of `diameter` asks for.
    static QSize sizeFor(qreal diameter);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    qreal m_diameter;
    qreal m_symbolSide;
    Color m_symbolColor;
    Color m_fill;
};

} // namespace qbk
