/*
 * Builds the send form once and then keeps it in step with the store: store signals and user
 * actions change a few selection members, and the refresh methods push those members into the
 * widgets. Showing the view restores the remembered room, type and recipients, in that order, and
 * registers the note; hiding it retires the note. A tap on send copies the choices into a
 * coroutine that can outlast the view. After a send without an error it stores them in the user
 * defaults and runs the close callback if the view still exists.
 */
#include "views/compose_view.h"

#include "model/text_clamp.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "store/app_store.h"
#include "store/stored_settings.h"
#include "views/compose_parts.h"
#include "views/flow_layout.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/screen_notes.h"
#include "views/small_controls.h"
#include "views/text_label.h"
#include "views/typography.h"
#include "views/who_picker_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qbk {

namespace {
constexpr int kNoteScalars = 200;

TextLabel *wrappingLabel(const QString &text, TextStyle style, const Color &color, QWidget *parent)
{
    auto *label = new TextLabel(text, Typography::font(style), color, parent);
    label->setWraps(true);
    return label;
}

} // namespace

// The widgets come first and the store connections and refreshes last, because the refresh methods
// use the picker, the chip layout and the send button without a null check. Without a store the
// form is still built, but canSend keeps the button disabled.
ComposeView::ComposeView(AppStore *store, std::function<void()> onClose, std::optional<QString> fixedRoomId,
                         std::optional<QString> homeRoomId, QWidget *parent)
    : QWidget(parent), m_store(store), m_onClose(std::move(onClose)), m_fixedRoomId(std::move(fixedRoomId)),
      m_homeRoomId(std::move(homeRoomId))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout();
    header->setContentsMargins(16, 8, 16, 4);
    header->setSpacing(0);
    QPointer<ComposeView> self(this);
    header->addWidget(new DesktopBackButton(
        [self] {
            if (self)
                self->close();
        },
        this));
    auto *title = new TextLabel(L(QStringLiteral("Send a request")), Typography::font(TextStyle::headline),
                                Palette::ink(), this);
    title->setAccessibleRole(QAccessible::Heading);
    header->addWidget(title);
    header->addStretch(1);
    outer->addLayout(header);

    // The form.
    auto *scroll = new QScrollArea(this);
    // The form scrolls with the wheel and follows the focus; it is no stop
    // of the Tab chain itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    // With a fixed room there is nothing to choose, so m_roomPicker and m_homeHint stay null;
    // refreshRooms relies on that to skip them.
    if (!m_fixedRoomId)
        buildRoomSection(column);

    m_picker = new WhoPickerSection(m_store, form);
    // An edit goes to setSelection, which stores it and hands the same ids back to the picker
    // through refreshSelectionViews. The members of this view are thus what a send reads, not the
    // picker.
    connect(m_picker, &WhoPickerSection::selectionEdited, this,
            [this](const QList<QString> &ids, bool any) { setSelection(ids, any); });
    column->addWidget(m_picker);

    auto *signalSection = new QVBoxLayout();
    signalSection->setSpacing(6);
    auto *signalTitle
        = new TextLabel(L(QStringLiteral("Signal")), Typography::font(TextStyle::headline), Palette::ink(), form);
    signalTitle->setAccessibleRole(QAccessible::Heading);
    signalSection->addWidget(signalTitle);
    m_chipBox = new QWidget(form);
    m_chipLayout = new FlowLayout(8, 8, m_chipBox);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    signalSection->addWidget(m_chipBox);
    column->addLayout(signalSection);

    auto *noteSection = new QVBoxLayout();
    noteSection->setSpacing(6);
    m_noteField = new NoteField(form);
    connect(m_noteField, &NoteField::textEdited, this, &ComposeView::noteChanged);
    noteSection->addWidget(m_noteField);
    noteSection->addWidget(wrappingLabel(
        L(QStringLiteral(
            "Say what needs doing, never who it is for. No patient names or info. This is not a medical record.")),
        TextStyle::caption2, Palette::mutedInk(), form));
    column->addLayout(noteSection);

    m_errorLine = wrappingLabel(QString(), TextStyle::caption, Palette::alertRed(), form);
    m_errorLine->setTextAsToolTip(false);
    column->addWidget(m_errorLine);
    column->addStretch(1);
    scroll->setWidget(form);
    form->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(scroll, 1);

    // Divider and send bar.
    auto *divider = new ColorFill(Palette::hairline(), this);
    divider->setFixedHeight(1);
    outer->addWidget(divider);
    auto *bar = new QVBoxLayout();
    bar->setContentsMargins(16, 16, 16, 16);
    m_sendButton = new SendButton(this);
    m_sendButton->setAction([self] {
        if (self)
            self->sendTapped();
    });
    bar->addWidget(m_sendButton);
    outer->addLayout(bar);

    if (m_store) {
        connect(m_store, &AppStore::membersChanged, this, [this] {
            pruneSelection();
            refreshTypes();
        });
        connect(m_store, &AppStore::roomsChanged, this, &ComposeView::refreshRooms);
        for (auto signal : {&AppStore::signalTypesChanged, &AppStore::officeChanged, &AppStore::deviceChanged})
            connect(m_store, signal, this, &ComposeView::refreshTypes);
        connect(m_store, &AppStore::lastErrorChanged, this, &ComposeView::refreshError);
        connect(m_store, &AppStore::isSendingChanged, this, &ComposeView::refreshSendBar);
    }
    refreshRooms();
    refreshTypes();
    refreshError();
}

ComposeView::~ComposeView()
{
    // Gone without being hidden first (a child widget gets no hide event when
    // it is destroyed): the note must not stay registered, nor the screen.
    if (m_appeared)
        onDisappear();
}

void ComposeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::background().resolve());
}

void ComposeView::buildRoomSection(QVBoxLayout *column)
{
    QWidget *form = column->parentWidget();
    auto *section = new QVBoxLayout();
    section->setSpacing(6);
    auto *caption = new SectionHeader(QStringLiteral("Room"), form);
    section->addWidget(caption);
    m_roomPicker = new QComboBox(form);
    m_roomPicker->setAccessibleName(L(QStringLiteral("Room")));
    // Assistive technology reads the picker as its current room, labelled
    // by the caption above it.
    caption->setBuddy(m_roomPicker);
    m_roomPicker->setFont(Typography::font(TextStyle::callout));
    m_roomPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only the user's choice counts; setting the shown entry from the code
    // (activated is not emitted then) changes nothing.
    connect(m_roomPicker, &QComboBox::activated, this, [this](int index) {
        // The first entry carries no data, so its QVariant is invalid and choosing it clears the
        // room; the others carry the room id.
        const QVariant id = m_roomPicker->itemData(index);
        chooseRoom(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    auto *pickerRow = new QHBoxLayout();
    pickerRow->addWidget(m_roomPicker);
    pickerRow->addStretch(1);
    section->addLayout(pickerRow);
    m_homeHint = wrappingLabel(QString(), TextStyle::caption2, Palette::mutedInk(), form);
    section->addWidget(m_homeHint);
    column->addLayout(section);
}

// ---- derived ------------------------------------------------------------

QList<SignalType> ComposeView::availableTypes() const
{
    QList<SignalType> out;
    if (!m_store)
        return out;
    const std::optional<Member> acting = m_store->actingMember();
    for (const SignalType &type : m_store->activeSignalTypes()) {
        // A missing and an empty department list both leave the type open to everyone. With a list
        // of A and B, an acting member from C does not get it and one from A does; with no acting
        // member the restriction is not applied.
        const bool open = !type.senderDepartments || type.senderDepartments->isEmpty();
        if (open || !acting || type.senderDepartments->contains(acting->department))
            out.append(type);
    }
    return out;
}

std::optional<SignalType> ComposeView::defaultType() const
{
    // Prefers the type with the key "ready", wherever it stands in the list, then the first one;
    // there is no default when no type is available.
    const QList<SignalType> types = availableTypes();
    for (const SignalType &type : types)
        if (type.key == QLatin1String("ready"))
            return type;
    if (types.isEmpty())
        return std::nullopt;
    return types.first();
}

std::optional<SignalType> ComposeView::selectedType() const
{
    // Without a choice the default stands in. A chosen type that has since become unavailable
    // gives no type rather than the default, so sending is blocked instead of a different signal
    // going out. The id is kept, and the choice works again if the type comes back.
    if (!m_selectedTypeId)
        return defaultType();
    for (const SignalType &type : availableTypes())
        if (type.id == *m_selectedTypeId)
            return type;
    return std::nullopt;
}

std::optional<QString> ComposeView::defaultsScope() const
{
    // A screen with neither a fixed nor a home room has no scope, and its choices go to the global
    // settings.
    if (!isRoomBound() || !m_store)
        return std::nullopt;
    const std::optional<Member> member = m_store->signedInMember();
    return StoredSettings::roomSendDefaultsScope(member ? std::optional<QString>(member->id) : std::nullopt);
}

bool ComposeView::hasRecipient() const
{
    // Picked people, a type with a target department, or an explicit "any" each suffice. A
    // targeted type therefore counts as addressed even when nobody is picked.
    if (!m_selectedProviderIds.isEmpty())
        return true;
    const std::optional<SignalType> type = selectedType();
    if (type && type->targetDepartment)
        return true;
    return m_explicitAny;
}

std::optional<QString> ComposeView::sendRoomId() const { return m_fixedRoomId ? m_fixedRoomId : m_selectedRoomId; }

bool ComposeView::canSend() const
{
    return m_store && !m_store->isSending() && sendRoomId() && selectedType() && hasRecipient();
}

QString ComposeView::roomOptionLabel(const QString &roomId, const QString &roomName) const
{
    if (m_homeRoomId && roomId == *m_homeRoomId)
        return L(QStringLiteral("label-home-room-option")).replace(QStringLiteral("{room}"), roomName);
    return roomName;
}

// ---- remembered choices ---------------------------------------------------

QString ComposeView::storedDefault(StoredSetting<QString> (*field)(const QString &), const QString &fallback) const
{
    // A value set in the scope wins. If there is none, a signed-in member gets an empty string and
    // not the fallback, so the shared last choice is not taken for theirs; a bound screen without
    // a signed-in member does take the fallback.
    const std::optional<QString> scope = defaultsScope();
    if (!scope || !m_store)
        return fallback;
    const StoredSetting<QString> setting = field(*scope);
    const UserDefaults &defaults = m_store->userDefaults();
    if (setting.isSet(defaults))
        return setting.read(defaults);
    return m_store->signedInMember() ? QString() : fallback;
}

void ComposeView::restoreRoomSelection()
{
    // A room already selected survives hiding and showing the view, since this fills in nothing
    // but an empty selection.
    if (m_fixedRoomId || m_selectedRoomId || !m_store)
        return;
    const QList<Room> rooms = m_store->activeRooms();
    auto isActive = [&](const QString &id) {
        return std::any_of(rooms.cbegin(), rooms.cend(), [&](const Room &r) { return r.id == id; });
    };
    // A home room takes precedence even when it is inactive: nothing is selected then, and the
    // last used room is not tried.
    if (m_homeRoomId) {
        if (isActive(*m_homeRoomId))
            m_selectedRoomId = m_homeRoomId;
    } else {
        const QString last = StoredSettings::lastUsedRoomId.read(m_store->userDefaults());
        if (!last.isEmpty() && isActive(last))
            m_selectedRoomId = last;
    }
    refreshRooms();
}

void ComposeView::restoreDefaults()
{
    if (!m_store)
        return;
    UserDefaults &defaults = m_store->userDefaults();
    const QString type = storedDefault(&StoredSettings::roomSendTypeId, StoredSettings::lastSendTypeId.read(defaults));
    const QString recipient
        = storedDefault(&StoredSettings::roomSendRecipient, StoredSettings::lastSendRecipient.read(defaults));
    const QList<SignalType> types = availableTypes();
    const bool known = std::any_of(types.cbegin(), types.cend(), [&](const SignalType &t) { return t.id == type; });
    // A remembered type that is still available replaces the present one on each appearance. If it
    // is empty or gone, an earlier choice is left alone, and the default is written in just where
    // there was none.
    if (!type.isEmpty() && known) {
        m_selectedTypeId = type;
    } else if (!m_selectedTypeId) {
        const std::optional<SignalType> fallback = defaultType();
        m_selectedTypeId = fallback ? std::optional<QString>(fallback->id) : std::nullopt;
    }
    // The type has to be settled first, because its target department takes part in resolving the
    // remembered text. People already picked are kept.
    if (m_selectedProviderIds.isEmpty()) {
        const std::optional<SignalType> selected = selectedType();
        const RecipientSelection selection = WhoPickerSection::resolveRecipients(
            recipient, *m_store, selected ? selected->targetDepartment : std::nullopt);
        m_selectedProviderIds = selection.ids;
        m_explicitAny = selection.explicitAny;
    }
    refreshTypes();
    refreshSelectionViews();
}

void ComposeView::pruneSelection()
{
    if (!m_store)
        return;
    QSet<QString> candidates;
    for (const Member &m : m_store->recipientCandidates())
        candidates.insert(m.id);
    // Ids can only be removed here, so an equal count means an unchanged selection and no refresh.
    // With three picked and one no longer a candidate, 3 becomes 2 and the views follow;
    // m_explicitAny is left as it was.
    const qsizetype before = m_selectedProviderIds.size();
    m_selectedProviderIds.removeIf([&](const QString &id) { return !candidates.contains(id); });
    if (m_selectedProviderIds.size() != before)
        refreshSelectionViews();
}

// ---- user actions ---------------------------------------------------------

void ComposeView::chooseRoom(const std::optional<QString> &roomId)
{
    m_selectedRoomId = roomId;
    refreshSendBar();
}

void ComposeView::selectType(const QString &typeId)
{
    m_selectedTypeId = typeId;
    // A type aimed at a department picks that department's people on shift.
    const std::optional<SignalType> type = selectedType();
    // Earlier picks and an explicit "any" are replaced, not added to; a type without a target
    // department leaves both untouched. If the department has no candidates the list is empty, yet
    // hasRecipient still holds through the type's target.
    if (type && type->targetDepartment && m_store) {
        m_explicitAny = false;
        m_selectedProviderIds = memberIds(*type->targetDepartment, m_store->recipientCandidates());
    }
    refreshTypes();
    refreshSelectionViews();
}

void ComposeView::noteChanged(const QString &text)
{
    // A text over the limit passes through here twice: the first pass has the field cut itself and
    // stores nothing, the second arrives with the shortened text and stores it. The length handed
    // over is that of the cut QString, in UTF-16 units, not kNoteScalars.
    const QString cut = limitedToScalars(text, kNoteScalars);
    if (cut != text) {
        // Writing the cut text back comes here again with it.
        m_noteField->cutTo(cut.size());
        return;
    }
    m_note = cut;
    registerNote();
}

void ComposeView::setSelection(const QList<QString> &ids, bool explicitAny)
{
    m_selectedProviderIds = ids;
    m_explicitAny = explicitAny;
    refreshSelectionViews();
}

void ComposeView::close()
{
    // The note is retired before the callback, as the members of this view may be gone afterwards.
    if (m_store)
        m_store->noteRegistry().retire(kNoteSource);
    const auto onClose = m_onClose; // may destroy this view
    if (onClose)
        onClose();
}

void ComposeView::sendTapped()
{
    const std::optional<QString> room = sendRoomId();
    const std::optional<SignalType> type = selectedType();
    if (!m_store || !room || !type || !hasRecipient() || m_store->isSending())
        return;
    // The same pair is sent and encoded for the user defaults, so the next visit starts from the
    // target that was used.
    const RecipientPair pair
        = WhoPickerSection::effectiveTarget(m_selectedProviderIds, m_explicitAny, *m_store, type->targetDepartment);
    SentChoice choice;
    choice.typeId = type->id;
    choice.room = *room;
    choice.recipientText = RecipientTarget::encode(pair.dept, pair.ids);
    // Taken at the tap: if another member signs in while the send is under way, the choice is
    // still stored for the scope it was made in.
    choice.scope = defaultsScope();
    choice.unbound = !isRoomBound();
    // The returned task can be dropped: a QCoro task starts at once and runs to its end without an
    // owner.
    runSend(QPointer<ComposeView>(this), m_store, choice, pair, m_note, m_onClose);
}

QCoro::Task<> ComposeView::runSend(QPointer<ComposeView> self, QPointer<AppStore> store, SentChoice choice,
                                   RecipientPair pair, QString note, std::function<void()> onClose)
{
    // This static coroutine holds its parameters by value, so they last across the wait;
    // references into the view could dangle once it closes. The store is used here untested
    // because sendTapped has just checked it, and is tested again after the wait.
    QCoro::Task<> send = store->sendSignal(choice.typeId, pair.ids, pair.dept, choice.room, note);
    co_await std::move(send);
    // The store answers even when the screen is gone: remember the choice
    // with copies only, and close only a screen that is still there (a
    // screen closed meanwhile has closed already).
    if (!store || store->lastError())
        co_return;
    sendFinished(*store, choice);
    if (self && onClose)
        onClose();
}

void ComposeView::sendFinished(AppStore &store, const SentChoice &choice)
{
    UserDefaults &defaults = store.userDefaults();
    // The last used room is proposed on unbound screens alone, so a send from a fixed or home room
    // does not overwrite it.
    if (choice.unbound)
        StoredSettings::lastUsedRoomId.write(defaults, choice.room);
    if (choice.scope) {
        StoredSettings::roomSendTypeId(*choice.scope).write(defaults, choice.typeId);
        StoredSettings::roomSendRecipient(*choice.scope).write(defaults, choice.recipientText);
    } else {
        StoredSettings::lastSendTypeId.write(defaults, choice.typeId);
        StoredSettings::lastSendRecipient.write(defaults, choice.recipientText);
    }
    store.noteRegistry().retire(kNoteSource);
}

// ---- appearing and disappearing ---------------------------------------------

void ComposeView::showEvent(QShowEvent *)
{
    // Qt also sends show and hide events when a window is restored or minimized; the flag keeps
    // onAppear and onDisappear alternating.
    if (!m_appeared)
        onAppear();
}

void ComposeView::hideEvent(QHideEvent *)
{
    if (m_appeared)
        onDisappear();
}

void ComposeView::onAppear()
{
    // Set first, because registerNote does nothing until the flag is on.
    m_appeared = true;
    if (!m_store)
        return;
    // Drops an error left from an earlier send. Restoring comes before pruning, so both remembered
    // recipients and those kept from the last showing are checked against the present candidates.
    m_store->setLastError(std::nullopt);
    restoreRoomSelection();
    restoreDefaults();
    pruneSelection();
    registerNote();
    ScreenNotes::shared().noteScreen(QStringLiteral("send"));
}

void ComposeView::onDisappear()
{
    m_appeared = false;
    if (!m_store)
        return;
    m_store->noteRegistry().retire(kNoteSource);
    ScreenNotes::shared().noteScreen(m_store->isPaired() ? QStringLiteral("queue") : QStringLiteral("pairing"));
}

void ComposeView::registerNote()
{
    if (!m_store || !m_appeared)
        return;
    m_store->noteRegistry().appendHistory({m_note}, kNoteSource);
    m_store->noteRegistry().replace({m_note}, kNoteSource);
}

// ---- keeping the parts in step ------------------------------------------------

void ComposeView::refreshRooms()
{
    if (!m_roomPicker || !m_store)
        return refreshSendBar();
    const QList<Room> rooms = m_store->activeRooms();
    // A room that is no longer active cannot be sent from.
    if (m_selectedRoomId
        && std::none_of(rooms.cbegin(), rooms.cend(), [&](const Room &r) { return r.id == *m_selectedRoomId; }))
        m_selectedRoomId.reset();
    // The list is rebuilt from scratch. With rooms A, B and C and B selected, adding B brings the
    // count to 3, placeholder included, so current becomes 2; without a selection it stays 0, the
    // placeholder.
    m_roomPicker->clear();
    m_roomPicker->addItem(L(QStringLiteral("Choose a room…")));
    int current = 0;
    for (const Room &room : rooms) {
        m_roomPicker->addItem(roomOptionLabel(room.id, room.name), room.id);
        if (m_selectedRoomId && room.id == *m_selectedRoomId)
            current = m_roomPicker->count() - 1;
    }
    m_roomPicker->setCurrentIndex(current);
    std::optional<QString> homeName;
    for (const Room &room : rooms)
        if (m_homeRoomId && room.id == *m_homeRoomId)
            homeName = room.name;
    m_homeHint->setText(homeName
                            ? L(QStringLiteral("hint-home-room-signed-in")).replace(QStringLiteral("{room}"), *homeName)
                            : QString());
    m_homeHint->setVisible(homeName.has_value());
    refreshSendBar();
}

void ComposeView::refreshTypes()
{
    const QList<SignalType> types = availableTypes();
    const std::optional<SignalType> selected = selectedType();
    const std::optional<QString> vertical = m_store && m_store->office() ? m_store->office()->vertical : std::nullopt;
    // Chips are kept when the types are equal in number, order and content, so a mere change of
    // selection does not replace the widget being pressed.
    bool same = types.size() == m_chips.size();
    for (qsizetype i = 0; same && i < types.size(); ++i)
        same = m_chips.at(i)->type() == types.at(i);
    if (!same) {
        for (TypeChip *chip : std::as_const(m_chips)) {
            // Deletion waits for the event loop, so the old chip leaves the layout and is hidden
            // at once; otherwise it could still show beside its replacement.
            m_chipLayout->removeWidget(chip);
            chip->hide();
            chip->deleteLater(); // may be the chip whose press led here
        }
        m_chips.clear();
        QPointer<ComposeView> self(this);
        for (const SignalType &type : types) {
            auto *chip = new TypeChip(type, vertical, m_chipBox);
            const QString id = type.id;
            chip->setAction([self, id] {
                if (self)
                    self->selectType(id);
            });
            m_chipLayout->addWidget(chip);
            m_chips.append(chip);
        }
    }
    // Runs for kept and new chips alike. If the chosen type is no longer available, selected is
    // empty and no chip is marked.
    for (TypeChip *chip : std::as_const(m_chips))
        chip->setSelected(selected && chip->type().id == selected->id);
    m_picker->setTypeTarget(selected ? selected->targetDepartment : std::nullopt);
    refreshSendBar();
}

void ComposeView::refreshSelectionViews()
{
    m_picker->setSelection(m_selectedProviderIds, m_explicitAny);
    refreshSendBar();
}

void ComposeView::refreshSendBar()
{
    m_sendButton->setSending(m_store && m_store->isSending());
    m_sendButton->setEnabled(canSend());
}

void ComposeView::refreshError()
{
    const std::optional<QString> error = m_store ? m_store->lastError() : std::nullopt;
    // Hidden without an error, so the empty line takes no room in the form.
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
}

} // namespace qbk
