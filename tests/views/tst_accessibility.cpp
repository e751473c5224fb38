// The views as assistive technology reads them (QAccessible, the interfaces
// AT-SPI reads): a toggle or press through assistive technology acts as a
// click, so the screen's choice and the exposed state agree; a single choice
// reads as radio buttons; the member status control is a menu button whose
// menu holds checkable items, the current status checked; texts are labels,
// titles headings (the pairing error, an alert: tst_pairing_view); tooltips
// are read without their markup; the QR card is a named picture with its
// countdown; the crash consent view is a dialog whose default button is
// "Send report".
#include "support/test_main.h"
#include "support/view_office.h"

#include "crash/pending_crash.h"
#include "views/accessibility.h"
#include "views/appearance.h"
#include "views/compose_parts.h"
#include "views/compose_view.h"
#include "views/crash_consent_view.h"
#include "views/disclosure_button.h"
#include "views/member_status_control.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/plain_buttons.h"
#include "views/queue_sections.h"
#include "views/small_controls.h"
#include "views/text_label.h"
#include "views/who_picker_section.h"

#include <QAccessible>
#include <QLineEdit>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {

QAccessibleInterface *read(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

void act(QObject *object, const QString &action)
{
    QAccessibleInterface *iface = read(object);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY2(iface->actionInterface()->actionNames().contains(action), qPrintable(action));
    iface->actionInterface()->doAction(action);
    // The click comes on the next turn of the event loop.
    QCoreApplication::processEvents();
}

bool checked(QObject *object) { return read(object)->state().checked; }

// A room computer's composer for room-1, shown.
struct Composer {
    StoreFixture f;
    AppStore &store = startViewStore(f, viewOffice());
    ComposeView view{&store, [] {}, QStringLiteral("room-1"), QStringLiteral("room-1")};
    Composer() { view.show(); }
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void queueTabsToggleAsClicks();
    void signalTypesAreOneChoice();
    void recipientRowsToggleTheSelection();
    void statusControlIsAMenuButtonWithItsMenu();
    void textsAreLabelsAndHeadings();
    void toolTipMarkupStaysOutOfDescriptions();
    void qrCardIsANamedPictureWithItsCountdown();
    void crashConsentIsADialogWithItsDefault();
};

void TestAccessibility::initTestCase()
{
    Appearance::shared().setOverride(ColorScheme::light);
    installAccessibility();
}

void TestAccessibility::queueTabsToggleAsClicks()
{
    QueueTabToggle toggle(SignalTab::sent, 1, 2);
    connect(&toggle, &QueueTabToggle::tabPressed, &toggle, &QueueTabToggle::setTab);
    QPointer<PlainButton> received = toggle.tabs().at(0);
    QPointer<PlainButton> sent = toggle.tabs().at(1);
    for (PlainButton *tab : {received.data(), sent.data()}) {
        QCOMPARE(read(tab)->role(), QAccessible::RadioButton);
        QVERIFY(read(tab)->state().checkable);
    }
    QVERIFY(checked(sent) && !checked(received));
    // Toggling "Received" through assistive technology switches the tab:
    // the owner's choice, and only one tab checked.
    act(received, QAccessibleActionInterface::toggleAction());
    QCOMPARE(toggle.tab(), SignalTab::received);
    QVERIFY(checked(received) && !checked(sent));
    // Toggling the checked tab leaves it checked: a single choice.
    act(received, QAccessibleActionInterface::toggleAction());
    QCOMPARE(toggle.tab(), SignalTab::received);
    QVERIFY(checked(received) && !checked(sent));
    act(sent, QAccessibleActionInterface::pressAction());
    QCOMPARE(toggle.tab(), SignalTab::sent);
    QVERIFY(checked(sent) && !checked(received));
}

void TestAccessibility::signalTypesAreOneChoice()
{
    Composer c;
    ComposeView &view = c.view;
    const QList<TypeChip *> chips = view.typeChips();
    QVERIFY(chips.size() >= 2);
    for (TypeChip *chip : chips)
        QCOMPARE(read(chip)->role(), QAccessible::RadioButton);
    const auto checkedChips = [&] {
        QStringList ids;
        for (TypeChip *chip : chips)
            if (checked(chip))
                ids.append(chip->type().id);
        return ids;
    };
    QCOMPARE(checkedChips(), QStringList{*view.selectedTypeId()});
    TypeChip *other = chips.first()->isSelected() ? chips.at(1) : chips.first();
    act(other, QAccessibleActionInterface::toggleAction());
    QCOMPARE(view.selectedTypeId(), std::optional<QString>(other->type().id));
    QCOMPARE(checkedChips(), QStringList{other->type().id});
    // Once more: still the one chosen (a press never deselects a chip).
    act(other, QAccessibleActionInterface::toggleAction());
    QCOMPARE(view.selectedTypeId(), std::optional<QString>(other->type().id));
    QCOMPARE(checkedChips(), QStringList{other->type().id});
}

void TestAccessibility::recipientRowsToggleTheSelection()
{
    Composer c;
    ComposeView &view = c.view;
    PlainButton *row = nullptr;
    for (PlainButton *b : view.picker()->rowButtons())
        if (b->accessibleName().startsWith(QStringLiteral("Ben Okafor")))
            row = b;
    QVERIFY(row);
    QCOMPARE(read(row)->role(), QAccessible::CheckBox);
    const bool before = view.selectedProviderIds().contains(QStringLiteral("asst-1"));
    QCOMPARE(checked(row), before);
    act(row, QAccessibleActionInterface::toggleAction());
    // The signal goes to whom the row shows checked.
    QCOMPARE(view.selectedProviderIds().contains(QStringLiteral("asst-1")), !before);
    QCOMPARE(checked(row), !before);
    act(row, QAccessibleActionInterface::toggleAction());
    QCOMPARE(view.selectedProviderIds().contains(QStringLiteral("asst-1")), before);
    QCOMPARE(checked(row), before);
}

void TestAccessibility::statusControlIsAMenuButtonWithItsMenu()
{
    StoreFixture f;
    AppStore &store = startViewStore(f, withDeviceFields(viewOffice(), {{"memberId", "doc-2"}}), DeviceRole::member);
    QWidget host;
    auto *control = new MemberStatusControl(&store, &host);
    host.show();
    QAccessibleInterface *pill = read(control);
    QCOMPARE(pill->role(), QAccessible::ButtonMenu);
    QCOMPARE(pill->text(QAccessible::Name), QStringLiteral("Busy"));
    QCOMPARE(pill->text(QAccessible::Description), QStringLiteral("Opens the status menu"));
    QVERIFY(pill->state().hasPopup);
    QCOMPARE(pill->childCount(), 0);
    act(control, QAccessibleActionInterface::showMenuAction());
    QVERIFY(control->menu() && control->menu()->isVisible());
    // The open menu is the button's child: inside the application's tree.
    QCOMPARE(pill->childCount(), 1);
    QAccessibleInterface *menu = pill->child(0);
    QCOMPARE(menu->role(), QAccessible::PopupMenu);
    QCOMPARE(menu->parent()->object(), control);
    QCOMPARE(pill->indexOfChild(menu), 0);
    QStringList items;
    QStringList ticked;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface *item = menu->child(i);
        QCOMPARE(item->role(), QAccessible::MenuItem);
        QVERIFY(item->state().checkable);
        items.append(item->text(QAccessible::Name));
        if (item->state().checked)
            ticked.append(item->text(QAccessible::Name));
    }
    QCOMPARE(items, (QStringList{"Available", "Busy", "Do Not Disturb"}));
    QCOMPARE(ticked, QStringList{"Busy"});
    // Choosing an item through assistive technology chooses the status.
    act(menu->child(0)->object(), QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(f.requestCount("POST", "members/me/status"), 1);
    QTRY_VERIFY(!control->menu());
    QCOMPARE(pill->childCount(), 0);
}

void TestAccessibility::textsAreLabelsAndHeadings()
{
    TextLabel label(QStringLiteral("Op 3 & Recovery"), Typography::font(TextStyle::body), Palette::ink());
    QCOMPARE(read(&label)->role(), QAccessible::StaticText);
    QCOMPARE(read(&label)->text(QAccessible::Name), QStringLiteral("Op 3 & Recovery"));
    QCOMPARE(read(&label)->childCount(), 0);
    label.setText(QStringLiteral("Op 4"));
    QCOMPARE(read(&label)->text(QAccessible::Name), QStringLiteral("Op 4"));
    TextLabel title(QStringLiteral("Signal"), Typography::font(TextStyle::headline), Palette::ink());
    title.setAccessibleRole(QAccessible::Heading);
    QCOMPARE(read(&title)->role(), QAccessible::Heading);
    SectionHeader header(QStringLiteral("Your queue"));
    QCOMPARE(read(&header)->role(), QAccessible::Heading);
    QCOMPARE(read(&header)->text(QAccessible::Name), QStringLiteral("YOUR QUEUE"));
    IdentityTag tag(QStringLiteral("Room computer"));
    QCOMPARE(read(&tag)->role(), QAccessible::StaticText);
    QCOMPARE(read(&tag)->text(QAccessible::Name), QStringLiteral("ROOM COMPUTER"));
    // An avatar beside the name is decoration: an unnamed filler, not read.
    MemberAvatar avatar(QStringLiteral("Ada Reyes"), QStringLiteral("#FF8C28"), 28, Palette::background());
    QCOMPARE(read(&avatar)->role(), QAccessible::Client);
    QCOMPARE(read(&avatar)->text(QAccessible::Name), QString());
    // Named, it is a picture.
    avatar.setAccessibleName(QStringLiteral("Ada Reyes"));
    QCOMPARE(read(&avatar)->role(), QAccessible::Graphic);
}

void TestAccessibility::toolTipMarkupStaysOutOfDescriptions()
{
    const QString text = QStringLiteral("Surgical Suite <North> & Recovery");
    TextLabel label(text, Typography::font(TextStyle::body), Palette::ink());
    label.setTextAsToolTip(true);
    QVERIFY(label.toolTip().startsWith(QStringLiteral("<p>")));
    QCOMPARE(read(&label)->text(QAccessible::Description), text);
    // Any widget of the interface with such a tooltip.
    ColorFill fill(Palette::hairline());
    fill.setToolTip(plainToolTip(text));
    QCOMPARE(read(&fill)->text(QAccessible::Description), text);
    QCOMPARE(plainDescription(QStringLiteral("no markup <here")), QStringLiteral("no markup <here"));
}

void TestAccessibility::qrCardIsANamedPictureWithItsCountdown()
{
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    Clock::setShared(&clock);
    {
        QrCodeCard card(180);
        card.setExpiresAt(QStringLiteral("2026-01-05T09:04:16Z"));
        card.show();
        QAccessibleInterface *iface = read(&card);
        QCOMPARE(iface->role(), QAccessible::Graphic);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("QR code"));
        card.setAccessibleName(QStringLiteral("Setup QR code"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Setup QR code"));
        const auto countdown = [&]() -> QString {
            for (int i = 0; i < iface->childCount(); ++i)
                if (iface->child(i)->role() == QAccessible::StaticText && !iface->child(i)->state().invisible)
                    return iface->child(i)->text(QAccessible::Name);
            return {};
        };
        QCOMPARE(countdown(), QStringLiteral("Code refreshes in 4:16"));
        clock.advance(1s);
        QTRY_COMPARE(countdown(), QStringLiteral("Code refreshes in 4:15"));
        card.setExpiresAt(std::nullopt);
        QCOMPARE(countdown(), QString());
    }
    Clock::setShared(nullptr);
}

void TestAccessibility::crashConsentIsADialogWithItsDefault()
{
    PendingCrash crash;
    crash.id = QStringLiteral("crash-1");
    crash.wireData = QByteArray("{}");
    CrashConsentView view(
        crash, [] {}, [] {});
    QAccessibleInterface *dialog = read(&view);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("Quillbrook stopped unexpectedly"));
    // Only the button takes the focus: one node focused at a time.
    QVERIFY(!dialog->state().focusable);
    QVERIFY(read(view.sendButton())->state().defaultButton);
    QVERIFY(!read(view.notNowButton())->state().defaultButton);
    QAccessibleInterface *disclosure = read(view.disclosure());
    QCOMPARE(disclosure->role(), QAccessible::Button);
    QVERIFY(disclosure->state().expandable && disclosure->state().collapsed);
    act(view.disclosure(), QAccessibleActionInterface::pressAction());
    QVERIFY(view.showDetail());
    QVERIFY(disclosure->state().expanded);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
