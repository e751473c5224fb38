#pragma once

#include "model/member.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"
#include "views/plain_buttons.h"
#include "views/queue_row_rules.h"
#include "views/status_visuals.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qbk {

// What a queue row shows and what its buttons do. A button is shown exactly
// when its action is given ("On my way" also needs a waiting signal).
struct QueueRowFields {
    Signal signal;
    std::optional<Room> room;
    std::optional<SignalType> type;
    std::optional<QString> vertical;
    std::optional<Member> provider;
    std::optional<Member> requester;
    std::optional<QString> requesterDepartment; // already display text
    std::optional<qint64> position; // place in the office's queue
    bool highlighted = false;
    std::function<void()> onAcknowledge;
    std::function<void()> onDone;
    QString completionLabel = QStringLiteral("Done"); // localisation key
    std::function<void()> onCancel;
    bool showTarget = false;
};

// Whether two rows show the same: every field but the actions, which are
// compared by presence.
bool showsTheSame(const QueueRowFields &a, const QueueRowFields &b);

// Where a row of `fields` puts each of its parts at `width`, worked out
// from the fields alone: the row lays itself out with it (a list measures
// the rows it has no widget for with queueRowHeight(), the same layout with
// only the height worked out). `timerSize` is the wait timer's size as it
// is drawn now (its text grows with the wait); it never changes the height.
struct QueueRowLayout {
    QRectF card;
    QRectF mark;
    qreal titleBaseline = 0;
    QRectF room;
    QRectF type;
    TitleLineShare share;
    TextFit roomFit;
    TextFit typeFit;
    QString shownRoom; // the title texts as drawn (cut when they must be)
    QString shownType;
    QRectF timer;
    QStringList metaLines;
    QRectF meta;
    QStringList noteLines;
    QRectF note;
    QueueRowStatusLayout statusLayout = QueueRowStatusLayout::singleLine;
    QRectF chip;
    QRectF badge;
    QRectF position;
    QString positionText;
    QList<QRectF> buttons;
    int height = 0;
};
QueueRowLayout layOutQueueRow(const QueueRowFields &fields, int width, QSize timerSize);
// The height of the row at `width` (the widget's heightForWidth), without
// drawing anything: only what decides the height is worked out.
int queueRowHeight(const QueueRowFields &fields, int width);

// The texts a row shows, in the order they stand on the screen (room, type,
// the meta line, the status, a combined call's size and the place in the
// office's queue), as one line for assistive technology. The wait and the
// note are read from their own parts.
QString queueRowSummary(const QueueRowFields &fields);

// One signal of a queue list, drawn as a card. The row never acts itself:
// each button calls its action once per press, on the main thread. It keeps
// no state beyond its fields; setFields() rebuilds it when they show
// something else.
//
// The row lays its texts out once for each width it is asked about and
// keeps that layout until its fields or the size of a part change, so that
// laying out or painting a list of unchanged rows shapes no text.
//
// The card's shadow needs a few pixels around it: the widget is larger than
// the card by shadowMargins().
//
// New fields keep the buttons that still show (and the keyboard focus on
// them); when the focused button goes, the focus moves to the row's next
// button (or the one before it). To assistive technology the row is a
// group named by queueRowSummary(), holding its texts, wait timer, status
// and buttons in the order they are drawn.
class QueueRow : public QWidget {
    Q_OBJECT
public:
    explicit QueueRow(QueueRowFields fields, QWidget *parent = nullptr);
    ~QueueRow() override;

    // New fields. Fields that show the same as before only hand their
    // actions to the buttons: nothing is laid out or painted again.
    void setFields(QueueRowFields fields);
    const QueueRowFields &fields() const { return m_fields; }
    // How many times the row laid its texts out (for tests).
    int layoutPasses() const { return m_layoutPasses; }

    static QMargins shadowMargins() { return {4, 2, 4, 6}; }

    // What the row decided for its current fields and width.
    QString roomText() const;
    QString typeText() const;
    std::optional<QString> metaLine() const;
    bool hasActions() const;
    QList<QueueRowAction> actions() const;
    QueueRowStatusLayout statusLayout() const;
    TitleLineShare titleShare() const;
    TextFit roomFit() const;
    TextFit typeFit() const;
    // The room and type texts as drawn at the current width: whole, or cut
    // with an ellipsis once shrinking to 82 % is not enough.
    QString shownRoomText() const;
    QString shownTypeText() const;
    // The buttons shown, in order (for tests and accessibility).
    QList<PlainButton *> buttons() const;
    StatusChip *statusChip() const { return m_chip; }
    WaitTimerText *waitTimer() const { return m_timer; }
    CombinedBadge *combinedBadge() const { return m_badge; }
    // The card's rectangle inside the widget.
    QRectF cardRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // Buttons came or went (not when only their actions changed).
    void buttonsChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *event) override;

private:
    struct Layouts;
    // The layout at `width`, laid out on first use.
    const QueueRowLayout &geometryFor(int width) const;
    void forgetLayouts();
    void rebuild();
    // Gives each button the action m_fields holds for it.
    void bindActions();
    void rebuildButtons();
    PlainButton *makeButton(QueueRowAction action);
    void placeChildren();

    QueueRowFields m_fields;
    std::unique_ptr<Layouts> m_layouts;
    mutable int m_layoutPasses = 0;
    // Texts drawn by the row, as parts assistive technology can read.
    QWidget *m_roomPart;
    QWidget *m_typePart;
    QWidget *m_metaPart;
    QWidget *m_notePart;
    QWidget *m_positionPart;
    QPointer<WaitTimerText> m_timer;
    QPointer<StatusChip> m_chip;
    QPointer<CombinedBadge> m_badge;
    // In the order shown, with the action each calls.
    QList<QPair<QueueRowAction, QPointer<PlainButton>>> m_buttons;
};

} // namespace qbk
