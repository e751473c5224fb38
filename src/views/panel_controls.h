#pragma once

#include "model/connection_state.h"
#include "views/palette.h"
#include "views/plain_buttons.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace qbk {

class TextLabel;

// A small progress spinner that turns (on Ticker::frames()) while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(qreal diameter, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // Fills whatever space it is given instead of its own diameter.
    void setFillsSpace(bool fills) { m_fills = fills; }
    // The spokes' colour (secondary ink unless set).
    void setColor(const Color &color)
    {
        m_color = color;
        update();
    }
    int phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal m_diameter;
    bool m_fills = false;
    int m_phase = 0;
    Color m_color = Palette::secondaryInk();
};

// The round yellow button that opens the compose view.
class ComposeFab : public PlainButton {
    Q_OBJECT
public:
    explicit ComposeFab(std::function<void()> action, QWidget *parent = nullptr);
    // A square of 80: the circle of 48 and 16 around it.
    static constexpr int side() { return 80; }
    QSize sizeHint() const override { return {side(), side()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The 48 x 48 circle inside the padding.
    QRectF circleRect() const;
    // How far up from the bottom of the corner the circle reaches.
    static constexpr int coveredHeight() { return 64; }

protected:
    void paintEvent(QPaintEvent *) override;
    // Only the circle presses the button; the padding around it does not.
    bool hitButton(const QPoint &pos) const override;
};

// Ends the application. The wide form is bordered and fills its width.
class QuitButton : public PlainButton {
    Q_OBJECT
public:
    explicit QuitButton(bool fullWidth, QWidget *parent = nullptr);
    bool fullWidth() const { return m_fullWidth; }
    QString label() const;
    // What a press does; by default QCoreApplication::quit(). Nothing is
    // saved or signed out first.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_fullWidth;
    std::function<void()> m_terminate;
};

// One line telling the user the live connection is not up; nothing at all
// (hidden, no space) while connected.
class ConnectionBanner : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionBanner(ConnectionState state = ConnectionState::stopped, QWidget *parent = nullptr);
    void setState(ConnectionState state);
    ConnectionState state() const { return m_state; }
    // "" while connected.
    static QString text(ConnectionState state);
    static bool showsSpinner(ConnectionState state);
    bool spinnerShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *event) override;

private:
    void applyVisibility();
    QRectF contentRect() const;
    ConnectionState m_state;
    ProgressSpinner *m_spinner;
};

// "Code refreshes in m:ss": the seconds to the expiry rounded to the
// nearest whole second and never below 0; minutes are not capped.
QString qrCountdownText(const QDateTime &expiresAt, const QDateTime &now);

// A QR code image on a white card (white in both appearances), with an
// optional caption and a countdown to the code's expiry. It only shows the
// image it is given; it does not make QR codes. Assistive technology reads
// it as a picture named "QR code" (or its accessible name), holding the
// countdown's text.
class QrCodeCard : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeCard(qreal side, QWidget *parent = nullptr);
    void setImage(const QImage &image); // a null image shows the spinner
    void setExpiresAt(std::optional<QString> expiresAt);
    void setCaption(std::optional<QString> captionKey);
    QImage image() const { return m_image; }
    // The countdown line, or none without a parsable expiry.
    std::optional<QString> countdownText() const;
    // The white card holding the code.
    QRectF cardRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QStringList captionLines(qreal width) const;
    void placeSpinner();
    void refreshCountdown();

    qreal m_side;
    QImage m_image;
    std::optional<QDateTime> m_expiry;
    std::optional<QString> m_caption;
    ProgressSpinner *m_spinner;
    TextLabel *m_countdown;
};

} // namespace qbk
