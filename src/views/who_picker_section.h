#pragma once

#include "views/keyed_widgets.h"
#include "views/palette.h"
#include "views/plain_buttons.h"
#include "views/recipient_target.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qbk {

class AppStore;
class TextLabel;

// One row of the recipient picker, as the picker derives it from the store
// and the selection.
struct WhoPickerRow {
    enum class Kind { anyProvider, department, member };
    Kind kind = Kind::member;
    QString key; // the department key, or the member id; "" for the any-provider row
    QString text; // the label ("Any Doctor") or the member's name, shown as it is
    QString queueText; // members: "· free" or "· 2 in queue"
    std::optional<QString> status; // members: their status (for the dot)
    bool dnd = false; // members: status exactly "dnd"
    bool selected = false;
    int colorIndex = 0; // into Palette::pickerColors()
    bool operator==(const WhoPickerRow &) const = default;
    // The identity of the row across changes ("any", "dept:<key>", "member:<id>").
    QString identity() const;
};

// The "Who" section of the composer: an any-provider row, one row per
// department with people on shift followed by those people, the people of
// departments the office does not list, and a line saying where the signal
// goes. It edits the composer's selection and sends nothing: every tap
// changes the selection it holds and emits selectionEdited(); the composer
// keeps the selection and hands changes back with setSelection().
class WhoPickerSection : public QWidget {
    Q_OBJECT
public:
    // `store` must outlive the section.
    explicit WhoPickerSection(AppStore *store, QWidget *parent = nullptr);

    // The selection shown (owned by the composer).
    void setSelection(const QList<QString> &selectedProviderIds, bool explicitAny);
    QList<QString> selectedProviderIds() const { return m_ids; }
    bool explicitAny() const { return m_explicitAny; }
    // The selected signal type's target department (only for the hint).
    void setTypeTarget(const std::optional<QString> &typeTarget);

    // The rows and the hint for the store and selection as they are now.
    QList<WhoPickerRow> rows() const;
    std::optional<QString> routingHint() const;
    // The row widgets, in order (for tests).
    QList<PlainButton *> rowButtons() const;

    // The three taps. Each writes the selection and emits selectionEdited().
    void toggleAny();
    void toggleDepartment(const QString &key);
    void toggleMember(const QString &id);

    // The recipient rules over the store's published state.
    static QList<QString> memberIds(const QString &department, const QList<Member> &members);
    static RecipientSelection resolveRecipients(const QString &target, const AppStore &store,
                                                const std::optional<QString> &fallbackDepartment);
    static RecipientPair effectiveTarget(const QList<QString> &selectedIds, bool explicitAny, const AppStore &store,
                                         const std::optional<QString> &typeTarget);

Q_SIGNALS:
    void selectionEdited(const QList<QString> &selectedProviderIds, bool explicitAny);

private:
    void refresh();
    void edited();

    QPointer<AppStore> m_store;
    QList<QString> m_ids;
    bool m_explicitAny = false;
    std::optional<QString> m_typeTarget;
    QVBoxLayout *m_rowsLayout = nullptr;
    TextLabel *m_hint = nullptr;
    // Row widgets by identity: kept while their row stays, so that focus
    // stays where it was when the store or the selection changes.
    KeyedWidgets<PlainButton> m_rowWidgets;
};

} // namespace qbk
