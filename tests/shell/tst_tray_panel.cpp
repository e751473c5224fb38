// The tray panel as it opens: placed by the size its content is really laid
// out at, beside trays on every screen edge and on screens of several sizes;
// the keyboard focus on the first control of each route, never on "Quit";
// and a picture of the hidden panel laid out first.
#include "panel_fixture.h"
#include "shell_test_env.h"

#include "server/server_message.h"
#include "shell/panel_placement.h"
#include "shell/root_view.h"
#include "shell/tray_controller.h"
#include "support/office_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"
#include "support/view_office.h"
#include "views/appearance.h"
#include "views/layout_now.h"
#include "views/member_status_control.h"
#include "views/pairing_view.h"
#include "views/panel_controls.h"
#include "views/provider_mode_view.h"
#include "views/queue_row.h"
#include "views/queue_sections.h"
#include "views/room_mode_view.h"

#include <QApplication>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>

using namespace qbk;
using namespace qbk::test;

Q_DECLARE_METATYPE(qbk::TrayEdge)

namespace {

// Delivers a new waiting signal for the member doc-1 to the store.
void receiveSignal(AppStore &store, int i)
{
    const QJsonObject signal
        = signalJson(QStringLiteral("s%1").arg(i), QStringLiteral("waiting"),
                     {{"typeId", "type-ready"},
                      {"providerId", "doc-1"},
                      {"createdAt", QStringLiteral("2026-01-05T08:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'))}});
    QVERIFY(AppStoreTestAccess::handleSignalEvent(store, QStringLiteral("signal.created"), signal));
}

// Counts what lays out or places `panel` or a widget in it: layout
// requests, moves, resizes, and calls queued to it (its refits).
class PanelActivity : public QObject {
public:
    explicit PanelActivity(QWidget *panel) : m_panel(panel) { qApp->installEventFilter(this); }
    ~PanelActivity() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::MetaCall:
            if (watched == m_panel
                || (watched->isWidgetType() && m_panel->isAncestorOf(static_cast<QWidget *>(watched))))
                ++count;
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget *m_panel;
};

enum class Route { pairing, room, member, roomComposer, shared };

// A panel over a store of the screens' office in `route`.
struct PanelEnv : PanelFixture {
    explicit PanelEnv(Route route)
        : PanelFixture(route == Route::pairing      ? std::nullopt
                           : route == Route::member ? std::optional(DeviceRole::member)
                           : route == Route::shared ? std::optional(DeviceRole::shared)
                                                    : std::optional(DeviceRole::room))
    { }
};

Route routeOf(const QString &name)
{
    if (name == "pairing")
        return Route::pairing;
    if (name == "member")
        return Route::member;
    if (name == "room composer")
        return Route::roomComposer;
    if (name == "shared")
        return Route::shared;
    return Route::room;
}

// The room on the icon's side of the screen, across the edge.
int roomBeside(TrayEdge edge, const QRect &icon, const QRect &available)
{
    switch (edge) {
    case TrayEdge::top: return available.bottom() + 1 - std::max(icon.bottom() + 1 + kPanelGap, available.top());
    case TrayEdge::bottom: return std::min(icon.top() - kPanelGap, available.bottom() + 1) - available.top();
    case TrayEdge::left:
    case TrayEdge::right: return available.height();
    }
    return 0;
}

} // namespace

class TestTrayPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void placedByItsLaidOutSize_data();
    void placedByItsLaidOutSize();
    void composerFitsWhereThereIsRoom();
    void initialFocus_data();
    void initialFocus();
    void hiddenPanelIsLaidOutBeforeItsPicture();
    void overflowingQueueReachesAFixedPoint();
    void hiddenPanelHoldsNoWidgetPerRow();
};

void TestTrayPanel::initTestCase()
{
    useScratchDataHome("tray-panel");
    Appearance::shared().setOverride(ColorScheme::light);
}

void TestTrayPanel::placedByItsLaidOutSize_data()
{
    QTest::addColumn<QString>("route");
    for (const char *route : {"pairing", "room", "member", "room composer"})
        QTest::newRow(route) << QString::fromLatin1(route);
}

void TestTrayPanel::placedByItsLaidOutSize()
{
    QFETCH(QString, route);
    PanelEnv env(routeOf(route));
    if (routeOf(route) == Route::roomComposer)
        qobject_cast<RoomModeView *>(env.root()->modeContent())->openCompose();
    // The size the content is laid out at: the header, the 600-point screen
    // and the footer as they are, at least; more where a scroll area would
    // have to scroll.
    const QSize wanted = TrayPanel::contentSize(env.root());
    QVERIFY(wanted.width() >= TrayPanel::panelSize.width());
    if (routeOf(route) != Route::pairing) {
        int parts = 600;
        for (QWidget *part : {env.root()->header(), env.root()->footer()})
            if (!part->isHidden())
                parts += part->sizeHint().height();
        QVERIFY2(wanted.height() >= parts, qPrintable(QStringLiteral("%1 < %2").arg(wanted.height()).arg(parts)));
    }

    // A bar of 30 pixels along each edge in turn, its icon near the end
    // where trays keep theirs, on screens of three sizes.
    for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768), QSize(1024, 600)}) {
        const int w = screen.width();
        const int h = screen.height();
        const struct {
            TrayEdge edge;
            QRect available;
            QRect icon;
        } trays[] = {
            {TrayEdge::bottom, QRect(0, 0, w, h - 30), QRect(w - 60, h - 27, 24, 24)},
            {TrayEdge::top, QRect(0, 30, w, h - 30), QRect(w - 60, 3, 24, 24)},
            {TrayEdge::left, QRect(30, 0, w - 30, h), QRect(3, h - 60, 24, 24)},
            {TrayEdge::right, QRect(0, 0, w - 30, h), QRect(w - 27, h - 60, 24, 24)},
        };
        for (const auto &[edge, available, icon] : trays) {
            const QString where = QStringLiteral("%1x%2, edge %3").arg(w).arg(h).arg(int(edge));
            const QRect at = env.panel->placement(icon, QPoint(5, 5), available);
            QVERIFY2(trayEdge(icon, available) == edge, qPrintable(where));
            QVERIFY2(available.contains(at), qPrintable(where));
            QVERIFY2(!at.intersects(icon), qPrintable(where));
            // Next to the icon, a few pixels away across the tray's edge.
            const int gap = edge == TrayEdge::bottom ? icon.top() - at.bottom() - 1
                : edge == TrayEdge::top              ? at.top() - icon.bottom() - 1
                : edge == TrayEdge::left             ? at.left() - icon.right() - 1
                                                     : icon.left() - at.right() - 1;
            QVERIFY2(gap >= 0 && gap <= 8, qPrintable(where + QStringLiteral(": gap ") + QString::number(gap)));
            // As large as its content, as far as the room beside the icon
            // allows.
            QVERIFY2(at.width() == std::min(wanted.width(), available.width()), qPrintable(where));
            QVERIFY2(at.height() == std::min(wanted.height(), roomBeside(edge, icon, available)), qPrintable(where));
            // Laid out at that size nothing scrolls that the room would
            // have let show.
            if (at.height() == wanted.height()) {
                env.panel->setGeometry(at);
                layOutNow(env.panel.get());
                QVERIFY2(scrollOverflow(env.root()).value_or(0) <= 0, qPrintable(where));
            }
        }
    }
}

void TestTrayPanel::composerFitsWhereThereIsRoom()
{
    // The composer of an office of six people: taller than the 600 points
    // of the screen, so it would scroll there; the panel grows to show it.
    PanelEnv env(Route::roomComposer);
    env.panel->popUp(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(env.panel.get()));
    qobject_cast<RoomModeView *>(env.root()->modeContent())->openCompose();
    const QRect available(0, 0, 1920, 1400);
    const QRect icon(1800, 1410, 24, 24);
    const QSize wanted = TrayPanel::contentSize(env.root());
    QVERIFY2(wanted.height() > env.root()->header()->height() + 600, qPrintable(QString::number(wanted.height())));
    const QRect at = env.panel->placement(icon, QPoint(), available);
    QCOMPARE(at.size(), wanted);
    env.panel->setGeometry(at);
    layOutNow(env.panel.get());
    QVERIFY(scrollOverflow(env.root()).value_or(0) <= 0);
    for (QScrollArea *area : env.root()->findChildren<QScrollArea *>())
        if (area->isVisible())
            QVERIFY(!area->verticalScrollBar()->isVisible());
}

void TestTrayPanel::initialFocus_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("first"); // what takes the focus; "" for none
    QTest::newRow("pairing: Pair with a code") << "pairing"
                                               << "Pair with a code";
    QTest::newRow("room computer: the Received tab") << "room"
                                                     << "Received";
    QTest::newRow("member computer: the status menu") << "member"
                                                      << "status";
    QTest::newRow("shared workstation: nothing but Quit, so no focus") << "shared"
                                                                       << "";
}

void TestTrayPanel::initialFocus()
{
    QFETCH(QString, route);
    QFETCH(QString, first);
    PanelEnv env(routeOf(route));
    for (int opening = 0; opening < 2; ++opening) {
        env.panel->popUp(QRect());
        // The window's focus: where the keyboard is once it is active.
        QWidget *focus = env.panel->focusWidget();
        QVERIFY(focus);
        if (opening == 0) {
            QVERIFY(QTest::qWaitForWindowActive(env.panel.get()));
            QCOMPARE(QApplication::focusWidget(), focus);
        }
        // Return or Space never quits: the quit button is never where the
        // keyboard is.
        QVERIFY(!qobject_cast<QuitButton *>(focus));
        QWidget *content = env.root()->modeContent();
        if (first.isEmpty()) {
            QCOMPARE(focus, env.panel.get());
        } else if (first == "Pair with a code") {
            QCOMPARE(focus, qobject_cast<PairingView *>(content)->manualEntryButton());
        } else if (first == "Received") {
            QCOMPARE(focus, qobject_cast<RoomModeView *>(content)->tabToggle()->tabs().first());
        } else {
            auto *status = qobject_cast<ProviderModeView *>(content)->statusControl();
            QVERIFY(focus == status || status->isAncestorOf(focus));
        }
        // Wherever the focus went last time, the next opening starts over.
        env.root()->footer()->setFocus();
        env.panel->hide();
    }
}

void TestTrayPanel::hiddenPanelIsLaidOutBeforeItsPicture()
{
    PanelEnv env(Route::member);
    env.panel->popUp(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(env.panel.get()));
    env.panel->hide();
    // Signals arrive while the panel is hidden, and a picture is taken
    // before the event loop has run again (the demo takes one at any time).
    auto *view = qobject_cast<ProviderModeView *>(env.root()->modeContent());
    for (int i = 0; i < 6; ++i)
        receiveSignal(*env.f.store, i);
    QueueSection *section = view->queueSection();
    QCOMPARE(section->rowCount(), 6); // more than the screen shows
    const QPixmap picture = env.panel->picture();
    QVERIFY(!picture.isNull());
    // Every card there is where its layout puts it: full size, one under the
    // other, inside the scrolled column that holds it (not cut off below
    // it), from the first down past what the scroll area shows.
    const QList<QueueRow *> rows = section->rows();
    auto *scroll = view->findChild<QScrollArea *>();
    QVERIFY(!rows.isEmpty() && rows.first() == section->rowAt(0));
    QVERIFY(scroll && scroll->widget()->isAncestorOf(rows.first()));
    const QWidget *lastShown = rows.last();
    QVERIFY(lastShown == section->rowAt(5)
            || lastShown->mapTo(scroll->viewport(), QPoint(0, lastShown->height())).y()
                >= scroll->viewport()->height());
    int bottom = -1;
    for (QueueRow *row : rows) {
        const QRect inColumn(row->mapTo(scroll->widget(), QPoint(0, 0)), row->size());
        QVERIFY2(scroll->widget()->rect().contains(inColumn),
                 qPrintable(QStringLiteral("%1 %2 %3 %4 in %5")
                                .arg(inColumn.x())
                                .arg(inColumn.y())
                                .arg(inColumn.width())
                                .arg(inColumn.height())
                                .arg(scroll->widget()->height())));
        QVERIFY(row->width() > 300);
        const int wanted = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
        QCOMPARE(row->height(), wanted);
        QVERIFY(row->y() > bottom);
        bottom = row->y() + row->height() - 1;
    }
}

void TestTrayPanel::overflowingQueueReachesAFixedPoint()
{
    // The member's queue grows past the screen while the panel is open: the
    // panel takes the screen's height, its queue scrolls, and then nothing
    // moves: measuring the content posts nothing, and a refit that finds
    // the same place asks for nothing.
    PanelEnv env(Route::member);
    env.panel->popUp(QRect());
    QVERIFY(QTest::qWaitForWindowExposed(env.panel.get()));
    const QRect available = env.panel->screen()->availableGeometry();
    PanelActivity activity(env.panel.get());
    for (int i = 0; i < 30; ++i) {
        receiveSignal(*env.f.store, i);
        QCoreApplication::processEvents();
    }
    auto *view = qobject_cast<ProviderModeView *>(env.root()->modeContent());
    QCOMPARE(view->queueSection()->rowCount(), 30);
    // Settled within a few turns of the event loop...
    int turns = 0;
    for (int quiet = 0; quiet < 20 && turns < 200; ++turns) {
        const int before = activity.count;
        QCoreApplication::processEvents();
        quiet = activity.count == before ? quiet + 1 : 0;
    }
    QVERIFY2(turns < 60, qPrintable(QStringLiteral("still busy after %1 turns").arg(turns)));
    // ... as tall as the screen lets it be, with more to show than fits.
    const QRect settled = env.panel->frameGeometry();
    QVERIFY(available.contains(settled));
    QVERIFY(settled.top() == available.top() || settled.bottom() == available.bottom());
    QVERIFY(TrayPanel::contentSize(env.root()).height() > settled.height());
    // A later look changes nothing either.
    const int before = activity.count;
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(activity.count, before);
    QCOMPARE(env.panel->frameGeometry(), settled);
}

void TestTrayPanel::hiddenPanelHoldsNoWidgetPerRow()
{
    // The member's panel, built at start and never opened, and then laid
    // out for a picture: as signals come in, its queue's model grows, its
    // widgets do not.
    PanelEnv env(Route::member);
    auto *view = qobject_cast<ProviderModeView *>(env.root()->modeContent());
    QVERIFY(view);
    int arrived = 0;
    const auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i, ++arrived) {
            const QJsonObject signal = signalJson(QStringLiteral("s%1").arg(arrived), QStringLiteral("waiting"),
                                                  {{"typeId", "type-ready"},
                                                   {"providerId", "doc-1"},
                                                   {"note", QStringLiteral("Chart %1 on the desk").arg(arrived)},
                                                   {"createdAt", QStringLiteral("2026-01-05T08:00:00Z")}});
            QVERIFY(AppStoreTestAccess::handleSignalEvent(*env.f.store, QStringLiteral("signal.created"), signal));
        }
    };
    const auto widgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return env.panel->findChildren<QWidget *>().size();
    };
    arrive(10);
    const qsizetype built = widgets();
    arrive(190);
    QCOMPARE(view->queueSection()->rowCount(), 200);
    QCOMPARE(widgets(), built);
    QVERIFY(view->queueSection()->rows().size() <= 2);

    QVERIFY(!env.panel->picture().isNull());
    const qsizetype laidOut = widgets();
    QVERIFY(view->queueSection()->rows().size() < 12);
    arrive(300);
    QVERIFY(!env.panel->picture().isNull());
    QCOMPARE(view->queueSection()->rowCount(), 500);
    QCOMPARE(widgets(), laidOut);
    QVERIFY(!env.panel->isVisible());
}

QTEST_MAIN(TestTrayPanel)
#include "tst_tray_panel.moc"
