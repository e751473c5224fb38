/*
 * Builds the gallery's component pages, along with the page furniture and the sample code picture
 * that gallery.h offers to other pages. Each page builder here starts from column(), adds titled
 * parts with addSection() and returns a widget without a parent, which the caller has to delete.
 * Sample times are counted back from the shared clock, so the pictures repeat only while that
 * clock stands still. Some colours are resolved while a page is built and others when it is
 * painted, so the appearance has to be set before building and a page is built anew for each
 * scheme. pages() joins these builders with the lists of the screen, compose, role and window
 * pages.
 */
#include "gallery.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "shell/tray_controller.h"
#include "views/brand.h"
#include "views/flow_layout.h"
#include "views/paint_util.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/queue_row.h"
#include "views/small_controls.h"
#include "views/status_visuals.h"
#include "views/symbols.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace qbk::gallery {

namespace {

using Backdrop = ColorFill;

// One line of plain text in a palette colour.
class Text : public QWidget {
public:
    Text(QString text, QFont font, Color color)
        : m_text(std::move(text)), m_font(std::move(font)), m_color(std::move(color))
    {
        // The height is fixed so that a column with spare room does not stretch its titles; the
        // width may still grow.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Both sides are rounded up, so a text 41.2 wide gets 42 pixels and its last glyph is not
        // cut.
        const QSizeF s = paint::textSize(m_font, m_text);
        return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is resolved at each paint, so the text follows the appearance in force at
        // that time.
        paint::textLine(p, rect(), m_font, m_color.resolve(), m_text);
    }

private:
    QString m_text;
    QFont m_font;
    Color m_color;
};

// Shows an image as it is (for the tray icons and the menu-bar figure).
class ImageView : public QWidget {
public:
    ImageView(QImage image, int scale = 1, Color backdrop = Color(Qt::transparent))
        : m_image(std::move(image)), m_scale(scale), m_backdrop(std::move(backdrop))
    {
        // Has to run in the body, after the members are set, because sizeHint() reads the image
        // and the scale.
        setFixedSize(sizeHint());
    }
    // The extra 8 pixels are the margin of 4 on each side that paintEvent() leaves. A 16 pixel
    // icon at scale 6 takes 96 + 8 = 104 pixels.
    QSize sizeHint() const override { return (m_image.deviceIndependentSize() * m_scale).toSize() + QSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_backdrop.resolve());
        // Without smoothing, a magnified icon shows each of its pixels as a sharp square.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(QPointF(4, 4), m_image.deviceIndependentSize() * m_scale), m_image);
    }

private:
    QImage m_image;
    int m_scale;
    Color m_backdrop;
};

QDateTime now() { return Clock::shared()->now(); }

// The signals carry their times as text, so the moment is formatted as the server writes it. With
// the clock at 09:00:00, ago(142) stands for 08:57:38.
QString ago(int seconds) { return formatServerDatePlain(now().addSecs(-seconds)); }

Member member(const QString &id, const QString &name, const QString &department)
{
    Member m;
    m.id = id;
    m.name = name;
    m.department = department;
    return m;
}

// The id is made from the name, as in "room-Op 3". The two optional fields at the end stay empty.
Room room(const QString &name) { return Room{QStringLiteral("room-") + name, name, std::nullopt, std::nullopt}; }

// The id follows the key: "ready" gives "type-ready", the typeId that signal() puts on its
// signals.
SignalType type(const QString &key, const QString &label, const QString &color)
{
    SignalType t;
    t.id = QStringLiteral("type-") + key;
    t.key = key;
    t.label = label;
    t.color = color;
    return t;
}

Signal signal(const QString &status, int waitedSeconds)
{
    Signal s;
    s.id = QStringLiteral("s1");
    s.roomId = QStringLiteral("room-1");
    s.typeId = QStringLiteral("type-ready");
    s.status = status;
    s.createdAt = ago(waitedSeconds);
    return s;
}

// The common starting point for the rows. It comes back by value, so a page can change its copy
// without touching the next example. The action callbacks are left unset, which gives a row
// without buttons until a page sets some.
QueueRowFields baseRow()
{
    QueueRowFields f;
    f.signal = signal(QStringLiteral("waiting"), 142);
    // The ampersand is there on purpose: Qt can take it for a shortcut mark or the start of an
    // entity, and the picture shows whether it is drawn as written.
    f.signal.note = QStringLiteral("Patient asks about the X-ray & the bill");
    f.room = room(QStringLiteral("Op 3"));
    f.type = type(QStringLiteral("ready"), QStringLiteral("Ready"), QStringLiteral("#FFE14D"));
    f.vertical = QStringLiteral("dental");
    f.requester = member(QStringLiteral("m1"), QStringLiteral("Ana Ruiz"), QStringLiteral("assistant"));
    f.requesterDepartment = QStringLiteral("Assistant");
    f.provider = member(QStringLiteral("m2"), QStringLiteral("Dr. Lee"), QStringLiteral("provider"));
    f.position = 1;
    return f;
}

// A callback that is set is what offers the action, so empty functions are enough to bring out the
// buttons.
void withActions(QueueRowFields &f)
{
    f.onAcknowledge = [] {};
    f.onDone = [] {};
    f.onCancel = [] {};
}

// The parameter is a copy, so the same fields can be given to several rows. The widget has no
// parent until a layout takes it.
QWidget *rowWidget(QueueRowFields f) { return new QueueRow(std::move(f)); }

// ---- Pages -------------------------------------------------------------

QWidget *queueRowsPage()
{
    QWidget *page = column();

    QueueRowFields waiting = baseRow();
    withActions(waiting);
    waiting.showTarget = true;
    addSection(page, QStringLiteral("Waiting, three actions"), rowWidget(waiting));

    QueueRowFields acknowledged = baseRow();
    // All three callbacks stay set although the status changes, so it is the row that has to leave
    // out "On my way".
    withActions(acknowledged);
    acknowledged.signal.status = QStringLiteral("acknowledged");
    acknowledged.signal.note.reset();
    addSection(page, QStringLiteral("Acknowledged (On my way needs waiting)"), rowWidget(acknowledged));

    QueueRowFields none = baseRow();
    // Note, position and callbacks are all absent here, which shows the row at its barest with a
    // room and a type.
    none.signal.note.reset();
    none.position.reset();
    addSection(page, QStringLiteral("No actions: small chip"), rowWidget(none));

    QueueRowFields highlighted = baseRow();
    highlighted.highlighted = true;
    highlighted.onDone = [] {};
    highlighted.signal.note.reset();
    highlighted.type = type(QStringLiteral("patient_seated"), QStringLiteral("Seated"), QStringLiteral("#5789F2"));
    addSection(page, QStringLiteral("Highlighted"), rowWidget(highlighted));

    QueueRowFields longRoom = baseRow();
    withActions(longRoom);
    longRoom.room = room(QStringLiteral("Surgical Suite North, Treatment Bay Seventeen"));
    longRoom.type = type(QStringLiteral("consult"), QStringLiteral("Consult requested"), QStringLiteral("#7C5CD6"));
    // Long enough to need the ellipsis, and it ends in tags that must appear as plain characters
    // if they are reached, never as formatting.
    longRoom.signal.note
        = QStringLiteral("A long note that runs over two lines and then some more, so that the second line is "
                         "cut with an ellipsis at the end of the card <b>not bold</b>");
    addSection(page, QStringLiteral("Long room name, long note"), rowWidget(longRoom));

    QueueRowFields combined = baseRow();
    combined.onDone = [] {};
    combined.onCancel = [] {};
    combined.showTarget = true;
    // Three provider ids make this a combined call of 3. Its wait is 372 s, or 6 minutes 12
    // seconds, in place of the 142 s from baseRow().
    combined.signal.providerIds = QList<QString>{"m2", "m3", "m4"};
    combined.signal.note.reset();
    combined.signal.createdAt = ago(372);
    combined.type = type(QStringLiteral("urgent"), QStringLiteral("Urgent"), QStringLiteral("#E21833"));
    addSection(page, QStringLiteral("Combined call of 3, overdue"), rowWidget(combined));

    // Starts from empty fields and not from baseRow(), so room, type, requester and provider are
    // all missing.
    QueueRowFields missing;
    missing.signal = signal(QStringLiteral("waiting"), 0);
    // Replaces the valid time that signal() has just written, so that the row has to cope with
    // text it cannot parse.
    missing.signal.createdAt = QStringLiteral("not a date");
    missing.onAcknowledge = [] {};
    addSection(page, QStringLiteral("No room, no type, unreadable time"), rowWidget(missing));

    QueueRowFields custom = baseRow();
    custom.signal.note.reset();
    custom.signal.status = QStringLiteral("done");
    custom.requester.reset();
    // A type with its own key, label and colour, shown on a signal that is already done and has no
    // requester.
    custom.type = type(QStringLiteral("lab"), QStringLiteral("Lab results"), QStringLiteral("#C8C8A0"));
    addSection(page, QStringLiteral("Custom type colour #C8C8A0, done"), rowWidget(custom));

    return page;
}

QWidget *queueRowFormsPage()
{
    QWidget *page = column();
    QueueRowFields f = baseRow();
    withActions(f);
    f.signal.providerIds = QList<QString>{"m2", "m3"};
    f.signal.note.reset();
    // The same fields are drawn at two widths to bring out both layouts. The page is 520 wide and
    // the column's margins take 32, so 488 remain and the 460 frame fits.
    addSection(page, QStringLiteral("One line (460 wide)"), framed(rowWidget(f), 460));
    addSection(page, QStringLiteral("Two lines (300 wide)"), framed(rowWidget(f), 300));
    QueueRowFields longRoom = baseRow();
    withActions(longRoom);
    longRoom.signal.note.reset();
    longRoom.room = room(QStringLiteral("Surgical Suite North"));
    longRoom.type = type(QStringLiteral("consult"), QStringLiteral("Consult requested"), QStringLiteral("#7C5CD6"));
    addSection(page, QStringLiteral("Long room (330 wide): the room whole, the type name gives way"),
               framed(rowWidget(longRoom), 330));
    return page;
}

QWidget *statusPage()
{
    QWidget *page = column();
    // The last entry differs from the first only in its capital letter and shows what the chip
    // does with a status that is not an exact match.
    const QStringList statuses{QStringLiteral("waiting"),  QStringLiteral("acknowledged"), QStringLiteral("done"),
                               QStringLiteral("canceled"), QStringLiteral("expired"),      QStringLiteral("Waiting")};
    QList<QWidget *> prominent;
    QList<QWidget *> small;
    for (const QString &s : statuses) {
        prominent.append(new StatusChip(s, true));
        small.append(new StatusChip(s, false));
    }
    // Wraps the widgets onto further lines when the page is too narrow; row() would keep them all
    // on one.
    auto flow = [](const QList<QWidget *> &widgets) {
        auto *w = new QWidget;
        auto *l = new FlowLayout(8, 8, w);
        for (QWidget *c : widgets)
            l->addWidget(c);
        return w;
    };
    addSection(page, QStringLiteral("Status chips, prominent"), flow(prominent));
    addSection(page, QStringLiteral("Status chips, small"), flow(small));

    QList<QWidget *> dots;
    // Besides three named states, the list has no status at all, labelled "(none)", and "away", to
    // show how the dot treats these inputs.
    for (const auto &s : {std::optional<QString>(QStringLiteral("available")),
                          std::optional<QString>(QStringLiteral("busy")), std::optional<QString>(QStringLiteral("dnd")),
                          std::optional<QString>(), std::optional<QString>(QStringLiteral("away"))})
        dots.append(new StatusPillLabel(new StatusDot(s, false), s.value_or(QStringLiteral("(none)")), false));
    addSection(page, QStringLiteral("Status dots in pills"), flow(dots));

    // The dot is given true as its second argument for a selected row, so it is shown on the
    // yellow it has to stand out from.
    auto *selected = new Backdrop(Palette::brandYellow());
    auto *selectedRow = new QHBoxLayout(selected);
    selectedRow->setContentsMargins(10, 8, 10, 8);
    selectedRow->setSpacing(10);
    selectedRow->addWidget(new StatusDot(QStringLiteral("busy"), true));
    selectedRow->addWidget(new Text(QStringLiteral("busy on a selected row"), Typography::font(TextStyle::caption),
                                    Palette::inkOnYellow()));
    selectedRow->addStretch();
    addSection(page, QStringLiteral("Busy dot on yellow"), selected);

    addSection(
        page, QStringLiteral("Status pill with chevron"),
        row({new StatusPillLabel(new StatusDot(QStringLiteral("available"), false), QStringLiteral("Available"), true),
             new StatusPillLabel(new StatusDot(QStringLiteral("dnd"), false), QStringLiteral("Do not disturb"),
                                 true)}));

    // The badge is also built with 0 and with a count of two digits, next to the ordinary 3.
    addSection(page, QStringLiteral("Combined badges"),
               row({new CombinedBadge(3), new CombinedBadge(0), new CombinedBadge(12)}));

    QList<QWidget *> timers;
    // The values sit on the edges of the format: 299 and 300 lie on either side of five minutes,
    // 3723 is 1 h 2 min 3 s, and 90061 is one day, 1 h, 1 min and 1 s.
    for (int secs : {0, 75, 299, 300, 3723, 90061}) {
        auto *t = new WaitTimerText(now().addSecs(-secs));
        timers.append(t);
    }
    // Without a start time there is nothing to count from; the timer still has to take its place
    // in the row.
    timers.append(new WaitTimerText(std::nullopt));
    addSection(page, QStringLiteral("Wait timers: 0, 75, 299, 300, 3723, 90061 s, none"), row(timers, 16));
    return page;
}

QWidget *brandPage()
{
    QWidget *page = column();
    auto *mark = new BrandMark(Palette::ink());
    mark->setFixedSize(60, 60);
    auto *markColour = new BrandMark(Palette::acknowledgedBlue());
    // Not square on purpose, to show how the mark fits a box that is taller than wide.
    markColour->setFixedSize(40, 48);
    addSection(page, QStringLiteral("BrandMark (60 square, 40 x 48)"), row({mark, markColour}));
    addSection(page, QStringLiteral("BrandTile 100, 44, 28"),
               row({new BrandTile(100), new BrandTile(44), new BrandTile(28)}));
    addSection(page, QStringLiteral("BrandWordmark 15, 24"), row({new BrandWordmark(15), new BrandWordmark(24)}));
    // The backdrop is plain white and not a palette colour, so it stays the same in the dark
    // pictures.
    addSection(page, QStringLiteral("Menu-bar figure at 1x, 2x, and 2x drawn 8x"),
               row({new ImageView(menuBarTemplateImage(1.0), 1, Color(Qt::white)),
                    new ImageView(menuBarTemplateImage(2.0), 1, Color(Qt::white)),
                    new ImageView(menuBarTemplateImage(2.0), 8, Color(Qt::white))}));
    return page;
}

QWidget *trayPage()
{
    QWidget *page = column();
    // The icon is the same in either appearance: the panels it sits on are
    // not the client's. A light panel and Debian's stock dark one.
    const Color panels[] = {Color(QColor(0xEC, 0xEA, 0xE6)), Color(QColor(0x25, 0x25, 0x25))};
    // The counts step over each change in the number of digits, such as 9 to 10 and 99 to 100,
    // where the icon has the least room for its text.
    for (qint64 count : {0, 1, 9, 10, 99, 100, 1000}) {
        QList<QWidget *> icons;
        for (const Color &panel : panels)
            for (int side : TrayIcon::sizes())
                icons.append(new ImageView(TrayIcon::render(side, count), 1, panel));
        addSection(page,
                   QStringLiteral("Count %1, tooltip \"%2\": 16 to 64 pixels on a light and a dark panel")
                       .arg(count)
                       .arg(TrayIcon::toolTip(count)),
                   row(icons, 6));
    }
    // The sizes trays ask for most, each pixel shown as a square.
    for (qint64 count : {0, 3, 42, 140}) {
        QList<QWidget *> zoomed;
        // The factor 96 / side is an integer division: 16 gives 6, 22 and 24 give 4, and 32 gives
        // 3. The icons come out 96 pixels wide, except the 22 pixel one at 88.
        for (const Color &panel : panels)
            for (int side : {16, 22, 24, 32})
                zoomed.append(new ImageView(TrayIcon::render(side, count), 96 / side, panel));
        addSection(page, QStringLiteral("Count %1 at 16, 22, 24 and 32 pixels, magnified, on both panels").arg(count),
                   row(zoomed, 6));
    }
    // The icon's menu as Qt draws it.
    QMenu *menu = TrayController::makeMenu(page, {}, {}, {});
    // A QMenu is normally a popup window of its own. As a plain widget it is laid out inside the
    // page and gets into the picture.
    menu->setWindowFlags(Qt::Widget);
    menu->setParent(page);
    addSection(page, QStringLiteral("The icon's menu"), row({menu}));
    return page;
}

QWidget *panelControlsPage()
{
    QWidget *page = column();
    addSection(page, QStringLiteral("ComposeFab"), row({new ComposeFab([] {})}));
    addSection(page, QStringLiteral("QuitButton"), row({new QuitButton(false)}));
    addSection(page, QStringLiteral("QuitButton, full width"), new QuitButton(true));
    // The connected state comes last and is the only one that needs extra widgets around the
    // banner to be visible at all.
    for (ConnectionState s : {ConnectionState::connecting, ConnectionState::disconnected, ConnectionState::stopped,
                              ConnectionState::connected}) {
        auto *banner = new ConnectionBanner(s);
        QWidget *content = banner;
        if (s == ConnectionState::connected) {
            // Takes no space: show it between two rules.
            content = new QWidget;
            auto *l = new QVBoxLayout(content);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
            l->addWidget(new Backdrop(Palette::hairline()));
            // The rules are reached by their place in the layout: 0 is the upper one, 1 the banner
            // and 2 the lower one. Adding another item before them would shift these indexes.
            l->itemAt(0)->widget()->setFixedHeight(1);
            l->addWidget(banner);
            l->addWidget(new Backdrop(Palette::hairline()));
            l->itemAt(2)->widget()->setFixedHeight(1);
        }
        addSection(page, QStringLiteral("ConnectionBanner: ") + connectionStateName(s), content);
    }
    auto *card = new QrCodeCard(160);
    card->setImage(sampleCode());
    card->setCaption(QStringLiteral("Scan with the phone app to link this computer."));
    // The expiry lies 2 minutes 5.4 seconds after the clock's time, so the card has a part of a
    // second to deal with in its countdown.
    card->setExpiresAt(formatServerDatePlain(now().addMSecs(125400)));
    addSection(page, QStringLiteral("QrCodeCard, 125.4 s left"), card);
    // This card never gets an image, so it stays in the state it has before a code arrives.
    auto *waitingCard = new QrCodeCard(80);
    addSection(page, QStringLiteral("QrCodeCard without an image"), waitingCard);
    return page;
}

QWidget *symbolsPage()
{
    QWidget *page = column();
    auto *grid = new QWidget;
    auto *flow = new FlowLayout(12, 10, grid);
    // The list comes from Symbols itself, so a new symbol shows up here without a change to this
    // page.
    for (const QString &name : Symbols::names()) {
        auto *cell = new QWidget;
        auto *l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        // The ink is baked into the image at this point, unlike the label beside it, which
        // resolves its colour when painted. A page kept across a change of appearance would show
        // the old ink.
        auto *icon = new ImageView(Symbols::image(name, 20, Palette::ink().resolve()), 1);
        l->addWidget(icon);
        l->addWidget(new Text(name, Typography::font(TextStyle::caption), Palette::secondaryInk()));
        flow->addWidget(cell);
    }
    addSection(page, QStringLiteral("Symbols at 20 px, ink"), grid);
    return page;
}

} // namespace

// A QR-like picture: a fixed pattern of modules with the three finder
// squares, drawn small and scaled up by the card without smoothing.
QImage sampleCode()
{
    const int n = 29;
    QImage img(n, n, QImage::Format_RGB32);
    img.fill(Qt::white);
    // A fixed seed gives the same modules on each run. One number is drawn per module, row by row,
    // so a change in the loops or an extra draw changes the whole picture.
    QRandomGenerator rng(20260105);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (rng.bounded(2))
                img.setPixel(x, y, qRgb(0, 0, 0));
    // Draws a finder square with its top left module at (ox, oy), plus a white border one module
    // wide, which is why the loops run from -1 to 7. It overwrites the random modules, so it has
    // to run after they are set.
    auto finder = [&](int ox, int oy) {
        for (int y = -1; y < 8; ++y)
            for (int x = -1; x < 8; ++x) {
                const int px = ox + x, py = oy + y;
                // The border falls off the image on the outer sides: for the square at column 22,
                // x = 7 would be column 29, one past the last.
                if (px < 0 || py < 0 || px >= n || py >= n)
                    continue;
                // The ring is the outer edge of the 7 by 7 square and the core its middle 3 by 3,
                // columns and rows 2 to 4. Everything else, including 1 and 5 between them, is
                // white.
                const bool ring = x >= 0 && y >= 0 && x < 7 && y < 7 && (x == 0 || y == 0 || x == 6 || y == 6);
                const bool core = x >= 2 && y >= 2 && x < 5 && y < 5;
                img.setPixel(px, py, ring || core ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
    };
    finder(0, 0);
    // n - 7 is 22, so the square takes columns 22 to 28 and ends at the image's edge.
    finder(n - 7, 0);
    finder(0, n - 7);
    return img;
}

// ---- Furniture ---------------------------------------------------------

QWidget *column(QWidget *parent)
{
    // The layout made here has to stay a QVBoxLayout, because addSection() casts to that type
    // without a check.
    auto *page = new Backdrop(Palette::background(), parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    return page;
}

QWidget *heading(const QString &text)
{
    return new Text(text, Typography::font(TextStyle::caption, QFont::DemiBold), Palette::mutedInk());
}

QWidget *row(const QList<QWidget *> &widgets, int spacing)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *c : widgets)
        l->addWidget(c, 0, Qt::AlignVCenter);
    // The stretch takes the width that is left over, which keeps the widgets at the left at their
    // own sizes.
    l->addStretch();
    return w;
}

QWidget *framed(QWidget *child, int width)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // Fixes the width on the child itself, so it keeps that width whatever the page offers; the
    // stretch after it fills the rest.
    child->setFixedWidth(width);
    l->addWidget(child);
    l->addStretch();
    return w;
}

void addSection(QWidget *column, const QString &title, QWidget *content)
{
    // The cast is unchecked, so the widget must come from column(). One without a layout gives a
    // null pointer that the next line uses, and another kind of layout is undefined behaviour.
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    // The extra gap separates a section from the one above it; the first section has none and
    // starts at the column's margin.
    if (layout->count() > 0)
        layout->addSpacing(8);
    layout->addWidget(heading(title));
    layout->addWidget(content);
}

QList<Page> pages()
{
    // A name becomes the stem of the PNG's file name, so two pages with the same name would
    // overwrite each other's picture. The width includes the column's margins: a page of 360
    // leaves 328 for its content.
    return QList<Page>{
               {QStringLiteral("queue-rows"), 420, queueRowsPage},
               {QStringLiteral("queue-row-forms"), 520, queueRowFormsPage},
               {QStringLiteral("status-visuals"), 480, statusPage},
               {QStringLiteral("brand-marks"), 420, brandPage},
               {QStringLiteral("tray-icon"), 820, trayPage},
               {QStringLiteral("panel-controls"), 360, panelControlsPage},
               {QStringLiteral("symbols"), 520, symbolsPage},
           }
    + screenPages() + composePages() + rolePages() + windowPages();
}

} // namespace qbk::gallery
