/*
 * Stacks a header band, a notice band, one exchangeable screen and a footer in a column, with the
 * gear and the consent sheet floating outside the layout. Store signals lead to rebuild(), which
 * swaps the screen only when the route differs, and to small refreshes of the notice and the
 * connection banner. The constructor's order matters: rebuild() needs the layout, bands and gear,
 * and the sheet host needs the finished parts because it may cover them at once. Stacking is kept
 * by hand, so whatever adds or moves a part ends in placeGear().
 */
#include "shell/root_view.h"

#include "crash/crash_reporter.h"
#include "platform/localization.h"
#include "shell/consent_sheet.h"
#include "shell/role_content.h"
#include "shell/window_presenters.h"
#include "store/app_store.h"
#include "update/desktop_update_service.h"
#include "views/accessibility.h"
#include "views/brand.h"
#include "views/focus_keeper.h"
#include "views/pairing_view.h"
#include "views/palette.h"
#include "views/panel_controls.h"
#include "views/plain_buttons.h"
#include "views/symbols.h"
#include "views/text_label.h"
#include "views/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qbk {

namespace {

// A band filled with the panel's background.
class Band : public QWidget {
public:
    Band(bool hairlineOnTop, QWidget *parent) : QWidget(parent), m_hairline(hairlineOnTop) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::background().resolve());
        if (m_hairline)
            p.fillRect(QRect(0, 0, width(), 1), Palette::hairline().resolve());
    }

private:
    bool m_hairline;
};

// The yellow settings gear, with a red dot while an update waits unseen.
class GearButton : public PlainButton {
public:
    explicit GearButton(QWidget *parent) : PlainButton(parent)
    {
        // Two pixels more than the 30-pixel tile: the tile spans x 0 to 30 and y 2 to 32, the dot
        // x 24 to 32 and y 0 to 8, so it overhangs the top-right corner without being clipped.
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }
    void setDot(bool dot)
    {
        // Kept as a dynamic property, which paintEvent() reads back; setting one does not repaint
        // a widget, hence the update().
        setProperty("showsUpdateDot", dot);
        update();
    }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        // The tile sits 2 points down so that the dot may stand over it.
        tile.addRoundedRect(QRectF(0, 2, 30, 30), 9, 9);
        p.fillPath(tile, Palette::brandYellow().resolve());
        const qreal side = Symbols::sideForFontSize(13);
        // Centred in the tile, not in the widget, so y carries the tile's offset of 2: a side of
        // 14 would put the glyph at (8, 10).
        Symbols::paint(p, QStringLiteral("gearshape.fill"), QRectF((30 - side) / 2, 2 + (30 - side) / 2, side, side),
                       Palette::inkOnYellow().resolve());
        if (property("showsUpdateDot").toBool()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::alertRed().resolve());
            p.drawEllipse(QRectF(24, 0, 8, 8));
        }
        if (hasFocus())
            paintFocusRing(p, tile);
    }
};

} // namespace

RootView::RootView(AppStore *store, CrashReporter *crashReporter, DesktopUpdateService *updates, QWidget *parent)
    : QWidget(parent), m_store(store), m_crash(crashReporter), m_updates(updates), m_roleFactory(makeRoleView)
{
    m_openSettings = [this] {
        if (m_store)
            SettingsWindowPresenter::shared().show(m_store);
    };
    setAutoFillBackground(false);
    // Read as the panel shows it: the header and the gear over the screen,
    // the footer under it (the gear floats over the header, the sheet over
    // everything; the screen is made anew on every route).
    setReadsInScreenOrder(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_header = new Band(false, this);
    auto *headerRow = new QHBoxLayout(m_header);
    // The right margin of 44 keeps the banner clear of the gear, whose widget starts 38 pixels
    // from the right edge, leaving a gap of 6.
    headerRow->setContentsMargins(16, 9, 44, 4);
    headerRow->addWidget(new BrandWordmark(15, m_header), 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_banner = new ConnectionBanner(store->connectionState(), m_header);
    headerRow->addWidget(m_banner, 0, Qt::AlignVCenter);

    m_keychainNotice = new Band(false, this);
    m_keychainNotice->setObjectName(QStringLiteral("keychainNotice"));
    auto *noticeRow = new QHBoxLayout(m_keychainNotice);
    noticeRow->setContentsMargins(16, 2, 16, 6);
    m_keychainNoticeText
        = new TextLabel(QString(), Typography::font(TextStyle::caption), Palette::alertRed(), m_keychainNotice);
    m_keychainNoticeText->setWraps(true);
    noticeRow->addWidget(m_keychainNoticeText);

    m_footer = new Band(true, this);
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(16, 8, 16, 8);
    footerRow->addStretch(1);
    footerRow->addWidget(new QuitButton(false, m_footer));

    m_layout->addWidget(m_header);
    m_layout->addWidget(m_keychainNotice);
    m_layout->addWidget(m_footer);

    m_gear = new GearButton(this);
    // Looks up m_openSettings at each click, so a later setOpenSettings() takes effect, and an
    // empty function makes the gear do nothing.
    m_gear->setAction([this] {
        if (m_openSettings)
            m_openSettings();
    });

    connect(store, &AppStore::isPairedChanged, this, [this] {
        rebuild(false);
        if (m_crash && m_store)
            m_crash->noteScreen(screenTag(m_store->isPaired()));
    });
    connect(store, &AppStore::roleChanged, this, [this] { rebuild(false); });
    // These three signals match the three values refreshKeychainNotice() reads; a new condition
    // there needs its signal here.
    for (auto signal : {&AppStore::keychainNoticeChanged, &AppStore::lastErrorChanged, &AppStore::isPairedChanged})
        connect(store, signal, this, &RootView::refreshKeychainNotice);
    connect(store, &AppStore::connectionStateChanged, this, [this] {
        if (m_store)
            m_banner->setState(m_store->connectionState());
    });
    if (updates)
        connect(updates, &DesktopUpdateService::hasUnseenUpdateChanged, this, &RootView::refreshGear);
    // Forced, to make the first screen whatever the route. m_consent is still null here, so
    // consentSheet() gives null and the screen starts enabled.
    rebuild(true);
    refreshGear();
    m_consent
        = new ConsentSheetHost(crashReporter, this, QSize(0, 0), [this](bool covered) { setContentEnabled(!covered); });
    // Connected once the host exists, so a sheet opened by the host's own constructor is not
    // relayed; consentSheet() tells of that one.
    connect(m_consent, &ConsentSheetHost::sheetChanged, this, &RootView::consentSheetChanged);
    refreshKeychainNotice();
    new FocusKeeper(this, [this]() -> QWidget * {
        if (ConsentSheet *sheet = consentSheet())
            return sheet;
        // Read at the time of the call, since rebuild() replaces the screen.
        return m_content;
    });
}

QWidget *RootView::firstControl() const
{
    if (QWidget *send = m_consent ? m_consent->defaultButton() : nullptr)
        return send;
    // The qualifier is needed: unqualified, the name would find this member, which takes no
    // argument.
    return qbk::firstControl(m_content);
}

void RootView::refreshKeychainNotice()
{
    // Unpaired, the pairing screen shows the notice; paired, it shows here,
    // unless the screen's error line says the same already.
    const std::optional<QString> notice = m_store ? m_store->keychainNotice() : std::nullopt;
    // A notice implies a live store, because it is empty when m_store is null, so the later
    // dereferences are guarded by the first test. With both the notice and the last error reading
    // "X", the band stays hidden.
    const bool shown = notice && m_store->isPaired() && m_store->lastError() != notice;
    m_keychainNoticeText->setText(shown ? *notice : QString());
    m_keychainNotice->setVisible(shown);
}

PanelRoute RootView::route(bool paired, DeviceRole role) { return screenRoute(paired, role); }

bool RootView::showsHeader(bool paired) { return paired; }

bool RootView::showsFooter(bool paired, DeviceRole role) { return !paired || role == DeviceRole::member; }

QString RootView::screenTag(bool paired) { return paired ? QStringLiteral("queue") : QStringLiteral("pairing"); }

QString RootView::settingsToolTip(bool unseenUpdate)
{
    return L(unseenUpdate ? QStringLiteral("Settings (update available)") : QStringLiteral("Settings"));
}

QString RootView::settingsAccessibleName(bool unseenUpdate)
{
    return L(unseenUpdate ? QStringLiteral("Settings, update available") : QStringLiteral("Settings"));
}

void RootView::setRoleFactory(RoleFactory factory)
{
    m_roleFactory = std::move(factory);
    // Forced because the route has not changed, and an unforced call would keep the old factory's
    // screen. The factory must be callable, as rebuild() invokes it for every route but pairing.
    rebuild(true);
}

void RootView::rebuild(bool force)
{
    if (!m_store)
        return;
    const bool paired = m_store->isPaired();
    const DeviceRole role = m_store->role();
    const PanelRoute next = route(paired, role);
    // A second signal that leads to the same route stops here, so the screen and what the user has
    // entered in it survive.
    if (!force && m_built && next == m_route)
        return;
    m_route = next;
    m_built = true;
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content;
    }
    if (next == PanelRoute::pairing)
        m_content = new PairingView(m_store, this);
    else
        m_content = m_roleFactory(m_store, role, this);
    // The screens have their own width; the panel may be wider.
    m_layout->insertWidget(m_layout->indexOf(m_keychainNotice) + 1, m_content, 1, Qt::AlignHCenter);
    // A new screen starts enabled, and the host covers the parts only when a sheet opens, so a
    // screen swapped in under an open sheet has to be disabled here.
    m_content->setEnabled(!consentSheet());
    m_header->setVisible(showsHeader(paired));
    m_footer->setVisible(showsFooter(paired, role));
    placeGear();
}

void RootView::refreshGear()
{
    const bool unseen = m_updates && m_updates->hasUnseenUpdate();
    // The cast holds because the constructor puts nothing but a GearButton in m_gear, whose
    // declared type is the base since GearButton is local to this file.
    static_cast<GearButton *>(m_gear)->setDot(unseen);
    m_gear->setToolTip(settingsToolTip(unseen));
    m_gear->setAccessibleName(settingsAccessibleName(unseen));
}

void RootView::placeGear()
{
    // Puts the tile, not the widget, 8 from the right and 7 from the top: at a width of 360 the
    // widget goes to (322, 5) and the tile spans x 322 to 352.
    m_gear->move(width() - 8 - 30, 7 - 2);
    // A screen just created is stacked above its older siblings, so the gear is raised over it,
    // and then the sheet over the gear.
    m_gear->raise();
    if (m_consent)
        m_consent->raise();
}

ConsentSheet *RootView::consentSheet() const { return m_consent ? m_consent->sheet() : nullptr; }

void RootView::declineConsent() { m_consent->decline(); }

// Disables the parts one by one rather than the view: the sheet is a child of the view and would
// be disabled along with it.
void RootView::setContentEnabled(bool enabled)
{
    // Under the sheet nothing takes a click or the keyboard focus.
    for (QWidget *part : {m_content, m_header, m_footer, static_cast<QWidget *>(m_gear)})
        if (part)
            part->setEnabled(enabled);
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The panel's window is told from the main window by its description.
    if (window() != this && window()->accessibleDescription().isEmpty())
        window()->setAccessibleDescription(L(QStringLiteral("Tray panel")));
    if (m_crash && m_store)
        m_crash->noteScreen(screenTag(m_store->isPaired()));
    placeGear();
    // The host gives focus only while the view is visible, so a sheet that opened on a hidden
    // panel gets its focus here.
    m_consent->focus();
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::background().resolve());
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The gear is outside the layout, so nothing else keeps it at the right edge when the width
    // changes.
    placeGear();
}

} // namespace qbk
