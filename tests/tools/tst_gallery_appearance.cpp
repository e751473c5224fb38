// Every gallery page in both appearances: Qt's own widgets (scroll bars,
// combo boxes and their lists, check boxes, radio buttons, push buttons,
// line and text edits, menus) follow the interface's palette. A widget's
// area on the page is judged by its mean luma: on a dark page no such area
// may be mostly light, on a light page none may be mostly dark.
#include "gallery.h"

#include "platform/testing/manual_clock.h"
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/palette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextEdit>

#include <cmath>
#include <memory>

using namespace qbk;

namespace {

// The mean luma (Rec. 709 weights on the sRGB values, 0 black to 1 white)
// above which an area counts as mostly light, and below which as mostly
// dark. Qt's light Fusion controls measure about 0.9 and more; the
// interface's dark controls about 0.1 to 0.25, its light ones 0.85 and more.
constexpr double kLumaThreshold = 0.5;

// The brand yellow marks a selection (a checked radio button) in both
// appearances alike: its pixels are left out of the mean.
bool isBrandYellow(const QColor &c)
{
    const QColor yellow = Palette::brandYellow().resolve();
    return std::abs(c.red() - yellow.red()) + std::abs(c.green() - yellow.green()) + std::abs(c.blue() - yellow.blue())
        < 60;
}

double meanLuma(const QImage &image, const QRect &area)
{
    double sum = 0;
    qint64 n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (isBrandYellow(c))
                continue;
            sum += 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
            ++n;
        }
    }
    return n ? sum / double(n) : kLumaThreshold; // all yellow: neither light nor dark
}

// Where a check box or radio button draws its box or circle.
QRect indicatorArea(const QAbstractButton *button, const QWidget *page)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = qobject_cast<const QRadioButton *>(button);
    const QRect r = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    return QRect(button->mapTo(page, r.topLeft()), r.size());
}

// The kind of Qt widget `w` is, or "" when it is one of the interface's own.
QString nativeKind(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w))
        return QStringLiteral("scroll bar");
    if (qobject_cast<const QComboBox *>(w))
        return QStringLiteral("combo box");
    if (qobject_cast<const QCheckBox *>(w))
        return QStringLiteral("check box");
    if (qobject_cast<const QRadioButton *>(w))
        return QStringLiteral("radio button");
    if (qobject_cast<const QPushButton *>(w))
        return QStringLiteral("push button");
    if (qobject_cast<const QLineEdit *>(w))
        return QStringLiteral("line edit");
    if (qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w))
        return QStringLiteral("text edit");
    if (qobject_cast<const QMenu *>(w))
        return QStringLiteral("menu");
    return {};
}

// The part of `w` that shows on `page`: its rectangle cut by every parent
// up to the page (a scroll area's viewport hides what is scrolled away).
QRect shownArea(const QWidget *w, const QWidget *page)
{
    QRect area(w->mapTo(page, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget())
        area &= QRect(p->mapTo(page, QPoint(0, 0)), p->size());
    return area & page->rect();
}

struct Finding {
    QString where;
    double luma;
};

} // namespace

class TestGalleryAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nativeWidgetsFollowTheAppearance_data();
    void nativeWidgetsFollowTheAppearance();
    void cleanupTestCase();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void TestGalleryAppearance::initTestCase()
{
    QVERIFY(gallery::prepareRendering());
    QVERIFY(Appearance::shared().applicationStyleInstalled());
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    Clock::setShared(m_clock.get());
}

void TestGalleryAppearance::cleanupTestCase()
{
    // The pages are gone: let the ticker's loops see nobody left and end.
    m_clock->advance(std::chrono::milliseconds(2000));
    Clock::setShared(nullptr);
}

void TestGalleryAppearance::nativeWidgetsFollowTheAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark pages: no mostly light area") << true;
    QTest::newRow("light pages: no mostly dark area") << false;
}

void TestGalleryAppearance::nativeWidgetsFollowTheAppearance()
{
    QFETCH(bool, dark);
    Appearance::shared().setOverride(dark ? ColorScheme::dark : ColorScheme::light);
    QList<Finding> wrong;
    QMap<QString, int> judged;
    const auto judge = [&](const QString &where, const QString &kind, double luma) {
        ++judged[kind];
        if (dark ? luma > kLumaThreshold : luma < kLumaThreshold)
            wrong.append({where, luma});
    };
    for (const gallery::Page &page : gallery::allPages()) {
        std::unique_ptr<QWidget> widget(page.build());
        gallery::layOut(widget.get(), page.width);
        const QImage image = widget->grab().toImage();
        for (QWidget *w : widget->findChildren<QWidget *>()) {
            const QString kind = nativeKind(w);
            if (kind.isEmpty() || !w->isVisibleTo(widget.get()))
                continue;
            const QRect area = shownArea(w, widget.get());
            if (area.width() < 4 || area.height() < 4)
                continue;
            const QString where = page.name + QStringLiteral(": ") + kind + QStringLiteral(" ") + w->objectName();
            judge(where, kind, meanLuma(image, area));
            // The box or circle itself, apart from its label.
            if (auto *button = qobject_cast<QAbstractButton *>(w);
                button && (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)))
                judge(where + QStringLiteral(" (its indicator)"), kind + QStringLiteral(" indicator"),
                      meanLuma(image, indicatorArea(button, widget.get()) & area));
            // A combo box's list, as it opens.
            if (auto *combo = qobject_cast<QComboBox *>(w)) {
                combo->showPopup();
                QWidget *popup = combo->view()->window();
                const QImage list = popup->grab().toImage();
                judge(where + QStringLiteral(" (its list)"), QStringLiteral("combo box list"),
                      meanLuma(list, list.rect()));
                combo->hidePopup();
            }
        }
    }
    for (const Finding &f : wrong)
        qWarning("%s: mean luma %.2f", qPrintable(f.where), f.luma);
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 areas on the wrong side of %2").arg(wrong.size()).arg(kLumaThreshold)));
    // The walk saw each kind of widget the pages hold.
    for (const char *kind : {"scroll bar", "combo box", "combo box list", "check box", "check box indicator",
                             "radio button", "radio button indicator", "push button", "line edit", "text edit", "menu"})
        QVERIFY2(judged.value(QString::fromLatin1(kind)) > 0, kind);
}

QTEST_MAIN(TestGalleryAppearance)
#include "tst_gallery_appearance.moc"
