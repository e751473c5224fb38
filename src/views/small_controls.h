#pragma once

#include "views/palette.h"
#include "views/plain_buttons.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace qbk {

// A member as a dark circle with the initials of the name, and a small dot
// in the member's colour at the bottom-trailing corner when a colour is given.
// A picture only: the name beside it is what assistive technology reads.
class MemberAvatar : public QWidget {
    Q_OBJECT
public:
    // `colorHex`: the member's colour text ("#FF8C28"); a text that does not
    // parse gives an orange dot, none gives no dot. `ringColor` borders the dot.
    MemberAvatar(QString name, std::optional<QString> colorHex, qreal diameter, Color ringColor,
                 QWidget *parent = nullptr);

    // The first user-perceived character of each of the first two words
    // (split at U+0020 only), upper-cased with the full case mapping of no
    // particular locale; "?" without a word.
    static QString initials(const QString &name);

    QString name() const { return m_name; }
    qreal diameter() const { return m_diameter; }
    // The initials' font size and the member dot's diameter.
    qreal initialsPixelSize() const { return m_diameter * 0.36; }
    qreal colorDotDiameter() const { return m_diameter * 0.29; }
    bool hasColorDot() const { return m_colorHex.has_value(); }
    // The member dot's fill.
    Color colorDot() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    std::optional<QString> m_colorHex;
    qreal m_diameter;
    Color m_ringColor;
};

// A rectangle filled with a palette colour: a backdrop, a divider.
class ColorFill : public QWidget {
    Q_OBJECT
public:
    explicit ColorFill(Color color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Color m_color;
};

// A small upper-case tag in ink on brand yellow.
class IdentityTag : public QWidget {
    Q_OBJECT
public:
    // `textKey`: a localisation key.
    explicit IdentityTag(QString textKey, QWidget *parent = nullptr);
    QString text() const; // as shown: localised, upper case
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_key;
};

// The small upper-case title above a list; takes the whole width offered,
// its text at the leading edge. A heading to assistive technology; a
// QLabel so that a control it names can take it as its label (setBuddy()).
class SectionHeader : public QLabel {
    Q_OBJECT
public:
    // `titleKey`: a localisation key.
    explicit SectionHeader(QString titleKey, QWidget *parent = nullptr);
    QString text() const; // as shown: localised, upper case
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_key;
};

// The back chevron of the desktop screens: 28 x 34 points that all take
// clicks, with the pointing-hand cursor over the whole area.
class DesktopBackButton : public PlainButton {
    Q_OBJECT
public:
    explicit DesktopBackButton(std::function<void()> action, QWidget *parent = nullptr);
    static constexpr int kWidth = 28;
    static constexpr int kHeight = 34;
    // The glyph's frame inside the button (20 x 34 at the leading edge).
    static QRectF glyphFrame() { return {0, 0, 20, 34}; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace qbk
