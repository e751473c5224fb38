#pragma once

#include "model/signal_type.h"
#include "views/recipient_target.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QVBoxLayout;

namespace qbk {

class AppStore;
class FlowLayout;
class NoteField;
class SendButton;
class TextLabel;
class TypeChip;
class WhoPickerSection;
template <class T>
struct StoredSetting;

// The screen on which a room or a person sends a signal: the room it comes
// from (unless fixed), who gets it, the signal type, an optional note, and
// "Send signal". It remembers the last choices in the store's user defaults,
// through the settings table (store/stored_settings.h): per scope
// ("roomSendDefaults.member.<id>" or "roomSendDefaults.autonomous") on a
// room-bound screen (a fixed or a home room), globally otherwise.
//
// The send runs in the store. The screen stays open with its choices and the
// store's error line when the send fails, and calls `onClose` after a
// successful send or when the user goes back. While shown, the note being
// typed is registered with the store's note registry ("macos.compose-note")
// and the screen is noted as "send".
class ComposeView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoteSource = QStringLiteral("macos.compose-note");

    // `store` must outlive the view. `onClose` swaps the opener's queue back
    // in; `fixedRoomId` sends from that room without a room choice;
    // `homeRoomId` is the room proposed first. Nothing happens until the
    // view is shown.
    ComposeView(AppStore *store, std::function<void()> onClose, std::optional<QString> fixedRoomId,
                std::optional<QString> homeRoomId, QWidget *parent = nullptr);
    ~ComposeView() override;

    // ---- state (as the screen holds it) -------------------------------------
    const std::optional<QString> &selectedRoomId() const { return m_selectedRoomId; }
    const std::optional<QString> &selectedTypeId() const { return m_selectedTypeId; }
    const QList<QString> &selectedProviderIds() const { return m_selectedProviderIds; }
    bool explicitAny() const { return m_explicitAny; }
    const QString &note() const { return m_note; }
    bool isRoomBound() const { return m_fixedRoomId || m_homeRoomId; }

    // ---- derived ------------------------------------------------------------
    QList<SignalType> availableTypes() const;
    std::optional<SignalType> defaultType() const;
    std::optional<SignalType> selectedType() const;
    std::optional<QString> defaultsScope() const;
    bool hasRecipient() const;
    // The room a send would come from.
    std::optional<QString> sendRoomId() const;
    bool canSend() const;
    QString roomOptionLabel(const QString &roomId, const QString &roomName) const;

    // ---- user actions ---------------------------------------------------------
    // The user chose a room in the picker (none: "Choose a room…").
    void chooseRoom(const std::optional<QString> &roomId);
    void selectType(const QString &typeId);
    void noteChanged(const QString &text);
    void setSelection(const QList<QString> &ids, bool explicitAny);
    void sendTapped();
    // Back: retires the note and calls onClose.
    void close();

    // ---- remembered choices -------------------------------------------------
    // One remembered choice of this screen's scope (the table's
    // roomSendTypeId or roomSendRecipient); `fallback` without a scope.
    QString storedDefault(StoredSetting<QString> (*field)(const QString &scope), const QString &fallback) const;
    void restoreRoomSelection();
    void restoreDefaults();
    void pruneSelection();

    // ---- parts (for tests and the gallery) ------------------------------------
    QComboBox *roomPicker() const { return m_roomPicker; }
    WhoPickerSection *picker() const { return m_picker; }
    QList<TypeChip *> typeChips() const { return m_chips; }
    NoteField *noteField() const { return m_noteField; }
    SendButton *sendButton() const { return m_sendButton; }
    TextLabel *errorLine() const { return m_errorLine; }
    TextLabel *homeRoomHint() const { return m_homeHint; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    // What one send needs once it has started: copied, since the screen may
    // be gone when the store answers.
    struct SentChoice {
        QString typeId;
        QString room;
        QString recipientText;
        std::optional<QString> scope;
        bool unbound = false;
    };
    static QCoro::Task<> runSend(QPointer<ComposeView> self, QPointer<AppStore> store, SentChoice choice,
                                 RecipientPair pair, QString note, std::function<void()> onClose);
    static void sendFinished(AppStore &store, const SentChoice &choice);

    void onAppear();
    void onDisappear();
    void registerNote();
    void buildRoomSection(QVBoxLayout *column);
    void refreshRooms();
    void refreshTypes();
    void refreshSelectionViews();
    void refreshSendBar();
    void refreshError();

    QPointer<AppStore> m_store;
    std::function<void()> m_onClose;
    std::optional<QString> m_fixedRoomId;
    std::optional<QString> m_homeRoomId;

    std::optional<QString> m_selectedRoomId;
    std::optional<QString> m_selectedTypeId;
    QList<QString> m_selectedProviderIds;
    bool m_explicitAny = false;
    QString m_note;
    bool m_appeared = false;

    QComboBox *m_roomPicker = nullptr;
    TextLabel *m_homeHint = nullptr;
    WhoPickerSection *m_picker = nullptr;
    QWidget *m_chipBox = nullptr;
    FlowLayout *m_chipLayout = nullptr;
    QList<TypeChip *> m_chips;
    NoteField *m_noteField = nullptr;
    TextLabel *m_errorLine = nullptr;
    SendButton *m_sendButton = nullptr;
};

} // namespace qbk
