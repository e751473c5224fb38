// The screens that read the store: the member controls, the recipient
// picker and the composer in its states.
#include "gallery.h"
#include "gallery_store.h"

#include "views/compose_parts.h"
#include "views/compose_view.h"
#include "model/server_date.h"
#include "platform/clock.h"
#include "views/member_status_control.h"
#include "views/queue_sections.h"
#include "views/small_controls.h"
#include "views/who_picker_section.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace qbk::gallery {

namespace {

// A store of its own for each screen, owned by `owner`.
AppStore *storeFor(QObject *owner, const QString &memberId = QString(), const QString &room = QStringLiteral("room-1"))
{
    // The arguments change places here: galleryOffice() takes the room first. An empty id leaves
    // that side of the device unset, so the defaults give a computer bound to room-1 with no
    // member.
    return galleryStore(owner, galleryOffice(room, memberId));
}

// Shows the control for one member on a computer without a room. The look follows that member's
// status in galleryOffice(): doc-1 is available, doc-2 busy, asst-2 on do not disturb.
QWidget *statusControl(QWidget *page, const QString &memberId)
{
    AppStore *store = storeFor(page, memberId, QString());
    auto *control = new MemberStatusControl(store);
    // Gives the control its preferred size at once, before any layout has run.
    control->resize(control->sizeHint());
    return control;
}

QWidget *memberControlsPage()
{
    QWidget *page = column();
    addSection(page, QStringLiteral("Status control: available, busy, do not disturb"),
               row({statusControl(page, QStringLiteral("doc-1")), statusControl(page, QStringLiteral("doc-2")),
                    statusControl(page, QStringLiteral("asst-2"))}));

    // The menu as it opens under the pill, drawn in place.
    AppStore *store = storeFor(page, QStringLiteral("doc-2"), QString());
    auto *control = new MemberStatusControl(store);
    // The control supplies the content, so the menu matches the pill above it; the empty braces
    // stand for a callback that is not needed in a picture.
    auto *menu = new MemberStatusMenu(control->menuContent(), {});
    // Makes the menu a plain child widget, so that the layout below can hold it and it is drawn in
    // the page instead of as a window of its own.
    menu->setWindowFlags(Qt::Widget);
    auto *open = new QWidget;
    auto *l = new QVBoxLayout(open);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(control, 0, Qt::AlignLeft);
    l->addWidget(menu, 0, Qt::AlignLeft);
    // Busy is ticked because the store above belongs to doc-2, whose status is busy.
    addSection(page, QStringLiteral("Menu open (busy ticked)"), open);

    const Color ring = Palette::background();
    // The names cover two words, three lower-case words, an accented first letter, a single word
    // and nothing but blanks. The colours cover a valid hex value, text that is no colour, and
    // none.
    addSection(page, QStringLiteral("Avatars: 40 and 28 points, colour dot, bad colour, no colour"),
               row({new MemberAvatar(QStringLiteral("Ada Reyes"), QStringLiteral("#3366CC"), 40, ring),
                    new MemberAvatar(QStringLiteral("mary ann lee"), QStringLiteral("#22AA66"), 40, ring),
                    new MemberAvatar(QStringLiteral("élodie durand"), QStringLiteral("not a colour"), 40, ring),
                    new MemberAvatar(QStringLiteral("Cher"), std::nullopt, 40, ring),
                    new MemberAvatar(QStringLiteral("   "), std::nullopt, 40, ring),
                    new MemberAvatar(QStringLiteral("Sam Ito"), QStringLiteral("#CC3366"), 28, ring)}));
    addSection(page, QStringLiteral("Identity tag, back button"),
               row({new IdentityTag(QStringLiteral("Room computer")), new DesktopBackButton({})}));
    addSection(page, QStringLiteral("Section header"), new SectionHeader(QStringLiteral("Your signals")));
    return page;
}

// Each picker gets its own store, so selections on one page cannot affect each other. The page
// owns the store; the section has no parent until it is added to the page.
WhoPickerSection *picker(QWidget *page, const QList<QString> &ids, bool any,
                         std::optional<QString> typeTarget = std::nullopt)
{
    auto *section = new WhoPickerSection(storeFor(page));
    section->setSelection(ids, any);
    section->setTypeTarget(typeTarget);
    return section;
}

QWidget *pickerPage()
{
    QWidget *page = column();
    // asst-1 and hyg-1 belong to different departments, so this is a call to two people and not to
    // a group.
    addSection(page, QStringLiteral("Combined call of two people"),
               picker(page, {QStringLiteral("asst-1"), QStringLiteral("hyg-1")}, false));
    // These two are all the assistants galleryOffice() has, so the selection covers the whole
    // department.
    addSection(page, QStringLiteral("All assistants: the department"),
               picker(page, {QStringLiteral("asst-1"), QStringLiteral("asst-2")}, false));
    addSection(page, QStringLiteral("Nothing picked"), picker(page, {}, false));
    return page;
}

// A composer as it looks once shown (restored, pruned).
ComposeView *composer(QWidget *page, std::optional<QString> fixedRoom, std::optional<QString> homeRoom,
                      const std::function<void(ComposeView *, AppStore *)> &set = {})
{
    AppStore *store = storeFor(page);
    auto *view = new ComposeView(store, {}, std::move(fixedRoom), std::move(homeRoom));
    // The restores and the pruning run before `set`, so that what a page selects is not replaced
    // by restored values.
    view->restoreRoomSelection();
    view->restoreDefaults();
    view->pruneSelection();
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (set)
        set(view, store);
    return view;
}

// Builds four composers side by side. Their number must agree with rowWidth(4) in composePages(),
// or the page is rendered at the wrong width.
QWidget *composePage()
{
    QWidget *page = column();
    auto *bound = composer(page, QStringLiteral("room-1"), std::nullopt);
    auto *home = composer(page, std::nullopt, QStringLiteral("room-1"), [](ComposeView *v, AppStore *) {
        // Type ids are "type-" followed by the key given in galleryOffice().
        v->selectType(QStringLiteral("type-patient_seated"));
        v->setSelection({QStringLiteral("asst-1"), QStringLiteral("hyg-1")}, false);
    });
    // The store's device still has room-1, but the view is given neither a fixed room nor a home
    // room.
    auto *unbound = composer(page, std::nullopt, std::nullopt, [](ComposeView *v, AppStore *) {
        v->selectType(QStringLiteral("type-assist"));
    });
    // composer() makes its store for room-1, so a computer that belongs to a member and has no
    // room is put together by hand.
    auto *member = galleryStore(page, galleryOffice(QString(), QStringLiteral("hyg-1")));
    auto *fromMember = new ComposeView(member, {}, std::nullopt, std::nullopt);
    fromMember->restoreRoomSelection();
    fromMember->restoreDefaults();
    // Comes after the restores, so that they cannot replace the chosen room.
    fromMember->chooseRoom(QStringLiteral("room-2"));
    // The parts are laid out at the panel's size; the scroll area shows the
    // top of the form.
    return screenRow({{QStringLiteral("Room-bound (fixed room)"), bound},
                      {QStringLiteral("Home room, combined call"), home},
                      {QStringLiteral("No room chosen: send disabled"), unbound},
                      {QStringLiteral("Member computer (hygienist types)"), fromMember}});
}

// The whole form, long enough to show the error line under it.
QWidget *composeErrorPage()
{
    QWidget *page = column();
    auto *error = composer(page, QStringLiteral("room-1"), std::nullopt, [](ComposeView *v, AppStore *s) {
        // The note and the error both contain tags and an ampersand, so the picture shows whether
        // they are drawn as typed or read as rich text.
        v->noteField()->editor()->setPlainText(QStringLiteral("Bring the <b>x-ray</b> & gloves"));
        // The error is set on the store, not on the view. This composer has a store of its own, so
        // no other page shows it.
        s->setLastError(QStringLiteral("This room is not <i>active</i> & cannot send."));
    });
    // Taller than the 600 of kPanelSize, so that the end of the form is in the picture.
    error->setFixedHeight(820);
    addSection(page, QStringLiteral("Failed send: the error line under the form, the choices kept"), error);
    return page;
}

// Makes a waiting signal; callers change the status afterwards. `type` is the full id, such as
// "type-xray", not the bare key.
Signal gallerySignal(const char *id, const char *room, const char *type, int waitedSeconds,
                     std::optional<QString> provider, std::optional<QString> note = std::nullopt)
{
    Signal s;
    s.id = QString::fromUtf8(id);
    s.roomId = QString::fromUtf8(room);
    s.typeId = QString::fromUtf8(type);
    s.status = QStringLiteral("waiting");
    // Dated back from the current time: 412 seconds puts the signal 6 minutes 52 seconds ago.
    s.createdAt = formatServerDatePlain(Clock::shared()->now().addSecs(-waitedSeconds));
    s.providerId = std::move(provider);
    s.note = std::move(note);
    return s;
}

// The device is in room-1 and belongs to doc-1. s-1 and s-2 are addressed to doc-1 and fill the
// received list; s-3 and s-4 come from room-1 and fill the sent list.
QWidget *queueSectionsPage()
{
    QWidget *page = column();
    StateSnapshot office = galleryOffice(QStringLiteral("room-1"), QStringLiteral("doc-1"));
    office.device.roomId = QStringLiteral("room-1");
    Signal acked = gallerySignal("s-2", "room-2", "type-xray", 95, QStringLiteral("doc-1"));
    acked.status = QStringLiteral("acknowledged");
    acked.acknowledgedBy = QStringLiteral("doc-1");
    // A combined call names its people in providerIds, so the single provider stays unset.
    Signal combined = gallerySignal("s-4", "room-1", "type-assist", 30, std::nullopt);
    combined.providerIds = QList<QString>{QStringLiteral("asst-1"), QStringLiteral("asst-2")};
    // The signals have to be in the snapshot before galleryStore() is called, since that is where
    // it is applied.
    office.signals = {gallerySignal("s-1", "room-2", "type-patient_seated", 412, QStringLiteral("doc-1"),
                                    QStringLiteral("Needs the <b>big</b> chair & a pillow")),
                      acked,
                      gallerySignal("s-3", "room-1", "type-ready", 61, QStringLiteral("doc-2")),
                      combined};
    AppStore *store = galleryStore(page, office);
    // These counts are typed in, not read from the store; keep them in step with the four signals
    // above.
    auto *toggle = new QueueTabToggle(SignalTab::received, 2, 2);
    addSection(page, QStringLiteral("Tabs: received selected, counts 2 and 2"), toggle);
    auto *sentTab = new QueueTabToggle(SignalTab::sent, 0, 12);
    addSection(page, QStringLiteral("Tabs: sent selected, no received badge"), sentTab);
    addSection(page, QStringLiteral("Received (with header)"), new PersonalQueueSection(store, true, std::nullopt));
    addSection(page, QStringLiteral("Sent from this room, numbered in the office's queue"),
               new SentQueueSection(store, std::nullopt));
    // A second store, whose office has no signals.
    AppStore *empty = galleryStore(page, galleryOffice());
    addSection(page, QStringLiteral("Received, empty"), new PersonalQueueSection(empty, true, std::nullopt));
    addSection(page, QStringLiteral("Sent, empty"), new SentQueueSection(empty, std::nullopt));
    return page;
}

} // namespace

// The builders are stored here, not called, so a page's widgets and stores come into being only
// when it is built.
QList<Page> composePages()
{
    return {
        {QStringLiteral("queue-sections"), 420, queueSectionsPage},
        {QStringLiteral("member-controls"), 460, memberControlsPage},
        {QStringLiteral("recipient-picker"), 380, pickerPage},
        {QStringLiteral("composer"), rowWidth(4), composePage},
        {QStringLiteral("composer-error"), 392, composeErrorPage},
    };
}

} // namespace qbk::gallery
