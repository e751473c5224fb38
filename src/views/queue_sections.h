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

// A list of queue rows over one store queue: it follows its QueueModel row
// by row. An insertion makes row widgets at those rows, a removal deletes
// theirs, a move moves the same widgets and a data change refreshes only
// the rows it names; every other row is left alone, so wait timers, focus
// and the scroll position of the owner survive live updates. Shows its
// placeholder when the model has no rows. Actions go to AppStore::updateSignal.
class QueueSection : public QWidget {
    Q_OBJECT
public:
    QueueModel *model() const { return m_model; }
    // The row of a listed signal, and all rows in order.
    QueueRow *rowFor(const QString &signalId) const;
    QList<QueueRow *> rows() const { return m_rows; }
    EmptyQueueLabel *emptyLabel() const { return m_empty; }
    bool isEmptyShown() const;

protected:
    QueueSection(AppStore *store, QueueQuery query, QWidget *parent);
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
    // The fields of the model's row `row`.
    QueueRowFields fieldsAt(int row) const;
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void moveRows(int first, int last, int before);
    void refreshRows(int first, int last);
    // All rows made anew (a reset; the model makes none of its own).
    void rebuildRows();
    void showEmptyWhenEmpty();

    QueueModel *m_model;
    QVBoxLayout *m_list = nullptr;
    EmptyQueueLabel *m_empty = nullptr;
    QList<QueueRow *> m_rows; // in model order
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
