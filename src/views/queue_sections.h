#pragma once

// The two queue lists a computer deals with, the placeholder they show when
// empty, and the tabs that choose between them.

#include "model/signal.h"
#include "platform/clock.h"
#include "store/queue_model.h"
#include "views/palette.h"
#include "views/queue_row.h"
#include "views/typography.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <optional>

class QVBoxLayout;

namespace qbk {

class AppStore;
class SectionHeader;
class TextLabel;

enum class SignalTab { received, sent };

// The "Received" and "Sent" tabs with their counts. Pressing a tab sets the
// owner's choice through tabPressed() (the selected one too); the owner
// hands the choice back with setTab().
class QueueTabToggle : public QWidget {
    Q_OBJECT
public:
    QueueTabToggle(SignalTab tab, qint64 receivedCount, qint64 sentCount, QWidget *parent = nullptr);
    void setTab(SignalTab tab);
    SignalTab tab() const { return m_tab; }
    void setCounts(qint64 receivedCount, qint64 sentCount);
    // The badge text of a count: none below 1.
    static std::optional<QString> badgeText(qint64 count);
    QList<PlainButton *> tabs() const;
    // How selected a tab looks now, 0 to 1: the switch that follows a press
    // eases in and out over `switchDuration` on the shared clock; any other
    // change of the tab shows at once.
    qreal selectionShown(SignalTab tab) const;
    static constexpr Millis switchDuration{120};

Q_SIGNALS:
    void tabPressed(qbk::SignalTab tab);

private:
    SignalTab m_tab;
    QList<PlainButton *> m_tabs;
    bool m_pressing = false; // a press is being answered
};

// A centred placeholder: a symbol, a title and an optional subtitle.
class EmptyQueueLabel : public QWidget {
    Q_OBJECT
public:
    // `titleKey` and `subtitleKey` are localisation keys.
    EmptyQueueLabel(QString symbol, QString titleKey, std::optional<QString> subtitleKey = std::nullopt,
                    QWidget *parent = nullptr);
    // The member computer's own: the green check circle in the title-3
    // size and "No one is waiting for you." in the caption font, muted, 14
    // points above and below.
    static EmptyQueueLabel *memberQueue(QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QString title() const;
    std::optional<QString> subtitle() const;

private:
    struct Look {
        TextStyle symbolSize;
        Color symbolColor;
        QFont titleFont;
        Color titleColor;
        int padding;
        int spacing;
    };
    EmptyQueueLabel(QString symbol, QString titleKey, std::optional<QString> subtitleKey, const Look &look,
                    QWidget *parent);

    QString m_symbol;
    TextLabel *m_title;
    TextLabel *m_subtitle = nullptr;
};

class QueueRowList;

// A list of queue rows over one store queue: it follows its QueueModel row
// by row, and only the rows on screen are widgets.
//
// The list knows each row's height at its width from the row's fields alone
// (queueRowHeight, kept until the fields or the width change), so its
// height, and what a scroll area or a panel measures, is that of every row.
// Row widgets exist only for the rows that meet what is visible of the list
// (through its scroll area's viewport, and every other ancestor, found from
// the geometry, so a hidden panel holds as few as a shown one), one more
// above and below so that Tab reaches the next row, and the row holding the
// keyboard focus. A row keeps its widget while it stays there: an insertion
// or a removal elsewhere, a move or a data change of the rows it names
// leave the other widgets (their timers, focus and hover) alone, and a data
// change hands the new fields to the row. Rows that leave are deleted on a
// later turn (one may hold the button whose press led here).
//
// The row widgets are the list's children, and follow the keyboard focus
// chain, in the order shown. The scroll area follows the focus from row to
// row; when the focused row leaves the queue, the focus goes to the row
// that takes its place, else to the focus fallback. A new signal is announced to assistive technology as a change
// of the list's name. Shows its placeholder when the model has no rows.
// Actions go to AppStore::updateSignal.
class QueueSection : public QWidget {
    Q_OBJECT
public:
    ~QueueSection() override;
    QueueModel *model() const { return m_model; }
    int rowCount() const { return m_model->rowCount(); }
    // The widget of the model's row `row`, or of a listed signal; null while
    // that row is not on screen.
    QueueRow *rowAt(int row) const;
    QueueRow *rowFor(const QString &signalId) const;
    // The row widgets there are, in the list's order.
    QList<QueueRow *> rows() const;
    // The list holding them (a group to assistive technology).
    QWidget *list() const;
    EmptyQueueLabel *emptyLabel() const { return m_empty; }
    bool isEmptyShown() const;

    // Where the keyboard focus goes when the row holding it leaves and no
    // row takes its place (the queue's tab).
    void setFocusFallback(QWidget *widget) { m_focusFallback = widget; }
    // A control that comes after the rows on screen although it was made
    // before them (the compose button): the rows go before it in the focus
    // chain.
    void setFocusSuccessor(QWidget *widget);

protected:
    QueueSection(AppStore *store, QueueQuery query, QString listNameKey, QWidget *parent);
    // What a row shows: `base` (its signal, the records the model found for
    // it and the office's names) with the section's actions, and its place
    // in the office's queue for sent queues.
    virtual QueueRowFields fieldsFor(QueueRowFields base, std::optional<int> position) const = 0;
    std::function<void()> act(const Signal &signal, const QString &action) const;
    // Builds the rows; subclasses call it once their header and placeholder
    // are in place.
    void setUp(QVBoxLayout *column, EmptyQueueLabel *empty);

    QPointer<AppStore> m_store;

private:
    friend class QueueRowList;
    // The heights of every row at one width (-1: not measured yet).
    struct Heights {
        int width = 0;
        QList<int> rows;
        qint64 total = -1; // -1: to be added up
    };

    // The fields of the model's row `row`.
    QueueRowFields fieldsAt(int row) const;
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void moveRows(int first, int last, int before);
    void refreshRows(int first, int last);
    // All rows made anew (a reset; the model makes none of its own).
    void rebuildRows();
    void showEmptyWhenEmpty();

    Heights &heightsAt(int width);
    int rowHeight(int row, int width);
    int listHeight(int width);
    // Rows' tops at the width rows are placed at, known up to `row`.
    int rowTop(int row);
    int rowAtY(int y);
    void forgetTopsFrom(int row);
    int placementWidth() const;
    // Where `row` goes in the list at `width`.
    QRect rowGeometry(int row, int width);
    // The part of the list that can be seen, in its own coordinates.
    QRect visibleBand() const;
    // Makes, places and drops row widgets for what is visible now.
    void place();
    void placeOnce();
    QueueRow *makeRow(int row);
    // The focus to the first control of `row` (its widget made when it has
    // none), else (no such row, or no control) to the fallback.
    void focusRow(int row);
    void retire(QueueRow *row);
    void orderRows();
    QWidget *tabAnchor() const;
    void focusChanged(QWidget *now);
    void announceNew(int row);

    QueueModel *m_model;
    QString m_listNameKey;
    QueueRowList *m_list = nullptr;
    EmptyQueueLabel *m_empty = nullptr;
    QList<QueueRow *> m_widgets; // per model row; null while off screen
    std::deque<Heights> m_heights; // the last few widths asked about
    int m_topsWidth = -1;
    QList<int> m_tops; // m_tops[i]: row i's top at m_topsWidth, for i < size
    QPointer<QWidget> m_focusFallback;
    QPointer<QWidget> m_focusSuccessor;
    bool m_ready = false;
    bool m_placing = false;
    bool m_placeAgain = false;
    bool m_chainDirty = true;
};

// The acting member's received queue (of one room, or all), with "On my
// way" and "Done"; under the title "Your signals" when `showHeader`.
class PersonalQueueSection : public QueueSection {
    Q_OBJECT
public:
    // The placeholder of the empty queue: the sections' own, or the member
    // computer's.
    enum class Placeholder { section, memberComputer };
    // `store` must outlive the section.
    PersonalQueueSection(AppStore *store, bool showHeader, std::optional<QString> roomId, QWidget *parent = nullptr,
                         Placeholder placeholder = Placeholder::section);

protected:
    QueueRowFields fieldsFor(QueueRowFields base, std::optional<int> position) const override;
};

// The queue sent by the acting member or from this computer's room (of one
// room, or all), each row with its place in the office's queue, "Mark
// completed" and "Cancel".
class SentQueueSection : public QueueSection {
    Q_OBJECT
public:
    // `store` must outlive the section.
    SentQueueSection(AppStore *store, std::optional<QString> roomId, QWidget *parent = nullptr);

protected:
    QueueRowFields fieldsFor(QueueRowFields base, std::optional<int> position) const override;
};

} // namespace qbk
