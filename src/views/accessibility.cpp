#include "views/accessibility.h"

#include "views/accessible_factory.h"
#include "views/disclosure_button.h"
#include "views/member_status_control.h"
#include "views/plain_buttons.h"
#include "views/small_controls.h"
#include "views/text_label.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTextDocumentFragment>

namespace qbk {

QString plainDescription(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText().trimmed();
}

void announceAlert(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

namespace {

constexpr const char *kScreenOrder = "qbkReadsInScreenOrder";

// Any widget of the interface: Qt's reading, with a tooltip's markup left
// out of the description.
class WidgetInterface : public QAccessibleWidget {
public:
    explicit WidgetInterface(QWidget *widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role)
    { }
    QString text(QAccessible::Text t) const override
    {
        const QString text = QAccessibleWidget::text(t);
        return t == QAccessible::Description ? plainDescription(text) : text;
    }
};

// A widget whose parts overlap or are laid out in another order than they
// were made (setReadsInScreenOrder()): its children top to bottom, then
// left to right, as the screen shows them.
QList<QWidget *> screenOrder(const QWidget *widget)
{
    QList<QWidget *> children = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    children.removeIf([](const QWidget *w) { return w->isWindow(); });
    std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    return children;
}

class ScreenOrderInterface : public WidgetInterface {
public:
    using WidgetInterface::WidgetInterface;
    int childCount() const override { return int(screenOrder(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = screenOrder(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(screenOrder(widget()).indexOf(static_cast<QWidget *>(child->object())));
    }
};

// A text: a label, heading or alert named by its text, with nothing inside.
class LabelInterface : public WidgetInterface {
public:
    LabelInterface(QWidget *widget, QAccessible::Role role) : WidgetInterface(widget, role) { }
    QAccessible::Role role() const override
    {
        if (auto *label = qobject_cast<TextLabel *>(widget()))
            return label->accessibleRole();
        // A picture without a name (a tile or an avatar beside the name it
        // stands for) is decoration: a filler, which is not read.
        if (WidgetInterface::role() == QAccessible::Graphic && text(QAccessible::Name).isEmpty())
            return QAccessible::Client;
        return WidgetInterface::role();
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

// A plain-style button. Pressing, toggling or opening its menu through
// assistive technology clicks it, as the mouse would: the screen that owns
// the button decides what it shows (a single choice, a tick), never the
// button by itself. The click comes on the next turn of the event loop: it
// may take the button (and this interface) away.
class ButtonInterface : public WidgetInterface {
public:
    explicit ButtonInterface(QWidget *widget) : WidgetInterface(widget, QAccessible::Button) { }

    PlainButton *button() const { return static_cast<PlainButton *>(widget()); }
    bool isDisclosure() const { return qobject_cast<DisclosureButton *>(widget()) != nullptr; }

    QAccessible::Role role() const override { return button()->accessibleRole(); }

    QAccessible::State state() const override
    {
        QAccessible::State s = WidgetInterface::state();
        const PlainButton *b = button();
        if (isDisclosure()) {
            s.expandable = true;
            s.expanded = b->isChecked();
            s.collapsed = !b->isChecked();
        } else if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        if (b->isDown())
            s.pressed = true;
        if (b->isDefaultButton())
            s.defaultButton = true;
        if (b->accessibleRole() == QAccessible::ButtonMenu)
            s.hasPopup = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (button()->accessibleRole() == QAccessible::ButtonMenu)
                names << showMenuAction();
            else if (button()->isCheckable() && !isDisclosure())
                names << toggleAction();
            names << pressAction();
        }
        return names + WidgetInterface::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction() && name != toggleAction() && name != showMenuAction()) {
            WidgetInterface::doAction(name);
            return;
        }
        QPointer<PlainButton> target(button());
        if (!target->isEnabled())
            return;
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (target)
                    target->click();
            },
            Qt::QueuedConnection);
    }

    // The member status control holds its menu while it is open.
    QAccessibleInterface *menu() const
    {
        auto *control = qobject_cast<MemberStatusControl *>(widget());
        MemberStatusMenu *open = control ? control->menu() : nullptr;
        return open && open->isVisible() ? QAccessible::queryAccessibleInterface(open) : nullptr;
    }
    int childCount() const override
    {
        if (qobject_cast<MemberStatusControl *>(widget()))
            return menu() ? 1 : 0;
        return WidgetInterface::childCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        if (qobject_cast<MemberStatusControl *>(widget()))
            return index == 0 ? menu() : nullptr;
        return WidgetInterface::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (qobject_cast<MemberStatusControl *>(widget()))
            return child && child == menu() ? 0 : -1;
        return WidgetInterface::indexOfChild(child);
    }
};

// The member status menu: a popup menu whose parent is the control that
// opened it (a window is otherwise a child of the application).
class MenuInterface : public WidgetInterface {
public:
    explicit MenuInterface(QWidget *widget) : WidgetInterface(widget, QAccessible::PopupMenu) { }
    QAccessibleInterface *parent() const override
    {
        if (QWidget *owner = widget()->parentWidget())
            return QAccessible::queryAccessibleInterface(owner);
        return WidgetInterface::parent();
    }
};

bool is(const QString &className, const char *name) { return className == QLatin1String(name); }

QAccessibleInterface *interfaceFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (is(className, "qbk::PlainButton"))
        return new ButtonInterface(widget);
    if (is(className, "qbk::TextLabel"))
        return new LabelInterface(widget, QAccessible::StaticText);
    if (is(className, "qbk::SectionHeader"))
        return new LabelInterface(widget, QAccessible::Heading);
    if (is(className, "qbk::IdentityTag") || is(className, "qbk::BrandWordmark")
        || is(className, "qbk::ConnectionBanner"))
        return new LabelInterface(widget, QAccessible::StaticText);
    if (is(className, "qbk::BrandTile"))
        return new LabelInterface(widget, QAccessible::Graphic);
    if (is(className, "qbk::MemberAvatar"))
        return new LabelInterface(widget, QAccessible::Graphic);
    if (is(className, "qbk::MemberStatusMenu"))
        return new MenuInterface(widget);
    if (is(className, "qbk::QrCodeCard"))
        return new WidgetInterface(widget, QAccessible::Graphic);
    if (is(className, "qbk::CrashConsentView"))
        return new WidgetInterface(widget, QAccessible::Dialog);
    if (is(className, "QWidget")) {
        // Only widgets of a class of their own: a bare QWidget, and a widget
        // in its destructor (whose class is QWidget by then), stay Qt's.
        if (widget->metaObject() == &QWidget::staticMetaObject)
            return nullptr;
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip)
            return new WidgetInterface(widget,
                                       widget->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
        if (widget->property(kScreenOrder).toBool())
            return new ScreenOrderInterface(widget);
        return new WidgetInterface(widget);
    }
    return nullptr;
}

} // namespace

void setReadsInScreenOrder(QWidget *widget)
{
    installAccessibility();
    widget->setProperty(kScreenOrder, true);
}

void installAccessibility()
{
    // Installed after QApplication's own factory: asked first.
    installAccessibleFactoryOnce(interfaceFactory);
}

} // namespace qbk
