#pragma once

#include "views/palette.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace qbk {

// Elapsed seconds as "m:ss" below an hour and "h:mm:ss" from an hour on
// (hours not capped at 24). The seconds are truncated towards zero; a value
// that is not finite or below zero counts as 0, one beyond the 64-bit range
// is clamped to it.
QString formatElapsed(double seconds);

// What a wait timer shows at `now` for a signal created at `since`.
struct WaitTimerState {
    QString text;
    bool overdue = false; // five minutes or more: drawn in overdueRed
    bool operator==(const WaitTimerState &) const = default;
};
// The seconds from `since` to `now`; 0 without `since`, for a time in the
// future or a non-number.
double waitElapsedSeconds(const std::optional<QDateTime> &since, const QDateTime &now);
WaitTimerState waitTimerState(const std::optional<QDateTime> &since, const QDateTime &now);
constexpr double kOverdueSeconds = 300.0;

// How long a signal has waited, counting up once a second while shown
// (through Ticker::seconds()), in equal-width digits, red once overdue.
class WaitTimerText : public QWidget {
    Q_OBJECT
public:
    explicit WaitTimerText(std::optional<QDateTime> since = std::nullopt, QWidget *parent = nullptr);
    void setSince(std::optional<QDateTime> since);
    std::optional<QDateTime> since() const { return m_since; }
    // The state for the shared clock's current time.
    WaitTimerState currentState() const;
    QColor currentColor() const;
    // The colour the timer sits on. With one, a tick repaints the timer's own
    // rectangle only (filled with it), never the widget behind it.
    void setBackdrop(std::optional<Color> backdrop);
    // Whether the timer follows the shared ticker (only while shown).
    bool isTicking() const { return bool(m_tickConnection); }
    // What assistive technology reads, as of now: the wait and, once it is
    // overdue, that it is.
    static QString accessibleText(const WaitTimerState &state);

    // The size of the timer while it shows `text`.
    static QSize sizeFor(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void onTick();
    std::optional<QDateTime> m_since;
    std::optional<Color> m_backdrop;
    QMetaObject::Connection m_tickConnection;
    int m_lastTextLength = 0;
};

// A signal's status as a coloured capsule: solid yellow while waiting, a
// pale tint of the status colour otherwise.
class StatusChip : public QWidget {
    Q_OBJECT
public:
    explicit StatusChip(QString status = {}, bool prominent = false, QWidget *parent = nullptr);
    void setStatus(const QString &status, bool prominent);
    QString status() const { return m_status; }
    bool prominent() const { return m_prominent; }
    QString text() const;

    static const Color &tint(const QString &status);
    static const Color &foreground(const QString &status);
    // The capsule's fill: the tint, at full strength only for "waiting".
    static Color fill(const QString &status);

    static QSize sizeFor(const QString &status, bool prominent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_status;
    bool m_prominent = false;
};

// A member's availability as an 8-point dot.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(std::optional<QString> status = std::nullopt, bool onSelectedBackground = false,
                       QWidget *parent = nullptr);
    void setStatus(std::optional<QString> status, bool onSelectedBackground);
    std::optional<QString> status() const { return m_status; }

    static const Color &color(const std::optional<QString> &status, bool onSelectedBackground);

    QSize sizeHint() const override { return {8, 8}; }
    QSize minimumSizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QString> m_status;
    bool m_onSelected = false;
};

// A dot and a text in a bordered pill, optionally with an up-and-down
// chevron: the face of the member status menu. The pill takes ownership of
// `dot` and shows it unchanged.
class StatusPillLabel : public QWidget {
    Q_OBJECT
public:
    StatusPillLabel(QWidget *dot, QString text, bool chevron, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    bool hasChevron() const { return m_chevron; }
    QWidget *dot() const { return m_dot; }

    // One line. Without a chevron, a pill given less width than that takes
    // two: the dot (an identity tag) over the text, which elides only if it
    // is longer than the whole width, with the whole text as its tooltip.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !m_chevron; }
    int heightForWidth(int width) const override;
    // Whether it shows on two lines at its width.
    bool isTwoLines() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void placeDot();
    void refreshToolTip();
    QRectF textRect() const;
    QPointer<QWidget> m_dot;
    QString m_text;
    bool m_chevron;
};

// The size of a combined call: "Combined · N" on a pale blue tile.
class CombinedBadge : public QWidget {
    Q_OBJECT
public:
    explicit CombinedBadge(qint64 count = 0, QWidget *parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    QString text() const;
    static QString textFor(qint64 count);

    static QSize sizeFor(qint64 count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qint64 m_count;
};

} // namespace qbk
