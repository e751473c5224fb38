#pragma once

#include "views/palette.h"
#include "views/typography.h"

#include <QAccessible>
#include <QWidget>

namespace qbk {

// A tooltip that shows `text` as it is, wrapped to the tooltip's width: a
// tooltip that looks like markup is read as rich text (and only rich text
// wraps), so the text goes escaped behind a paragraph mark. Empty for an
// empty text.
QString plainToolTip(const QString &text);

// A plain text in one of the typography's fonts and a palette colour
// (resolved when painted, so it follows the appearance). The text is never
// read as markup and "&" is drawn as it is; service texts and error lines
// go through it.
//
// One line (the default) is elided at its end when it does not fit. With
// wrapping on, the text takes as many lines as the width needs and is never
// cut (its height follows the width).
//
// Assistive technology reads it as a label named by its text; a section
// title is a heading, and an alert (an error line) is announced each time it
// appears or its text changes while it shows.
class TextLabel : public QWidget {
    Q_OBJECT
public:
    TextLabel(QString text, QFont font, Color color, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const Color &color);
    Color color() const { return m_color; }
    QFont font() const { return m_font; }
    void setWraps(bool wraps);
    bool wraps() const { return m_wraps; }
    // Qt::AlignLeft (default), Qt::AlignHCenter or Qt::AlignRight.
    void setAlignment(Qt::Alignment alignment);
    // The whole text as the tooltip as well (plain text, never markup).
    void setTextAsToolTip(bool on);
    // Digits of equal width (one line only), for a text that counts.
    void setMonoDigits(bool on);
    // QAccessible::StaticText (the default), Heading or AlertMessage.
    void setAccessibleRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role accessibleRole() const { return m_role; }

    // The lines drawn at `width` (one line: the text, elided when needed).
    QStringList lines(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wraps; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *event) override;

private:
    void changed();
    QString m_text;
    QFont m_font;
    Color m_color;
    bool m_wraps = false;
    bool m_textAsToolTip = false;
    bool m_monoDigits = false;
    QAccessible::Role m_role = QAccessible::StaticText;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace qbk
