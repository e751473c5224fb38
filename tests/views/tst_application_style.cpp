// The application palette and style: Qt's own widgets take the interface's
// colours in each appearance, and the desktop's own palette still decides
// the appearance while nothing else does (no portal on this test's bus).
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/application_style.h"
#include "views/palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWindow>

using namespace qbk;

class TestApplicationStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void paletteFollowsTheAppearance();
    void desktopPaletteStillDecides();
    void scrollBarShowsNoThumbWithNothingToScroll();
};

void TestApplicationStyle::initTestCase()
{
    Appearance &appearance = Appearance::shared();
    QVERIFY(!appearance.applicationStyleInstalled());
    appearance.installApplicationStyle();
    QVERIFY(appearance.applicationStyleInstalled());
    QVERIFY(qobject_cast<ApplicationStyle *>(QApplication::style()));
}

void TestApplicationStyle::paletteFollowsTheAppearance()
{
    QCheckBox box(QStringLiteral("Launch at login"));
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setOverride(scheme);
        const QPalette app = QGuiApplication::palette();
        QCOMPARE(app.color(QPalette::Window), Palette::background().resolve(scheme));
        QCOMPARE(app.color(QPalette::Base), Palette::cardBackground().resolve(scheme));
        QCOMPARE(app.color(QPalette::Text), Palette::ink().resolve(scheme));
        QCOMPARE(app.color(QPalette::Highlight), Palette::brandYellow().resolve(scheme));
        QCOMPARE(app.color(QPalette::Disabled, QPalette::Text), Palette::mutedInk().resolve(scheme));
        // A widget made before the change has it too.
        QCOMPARE(box.palette().color(QPalette::WindowText), Palette::ink().resolve(scheme));
    }
    Appearance::shared().setOverride(std::nullopt);
}

void TestApplicationStyle::desktopPaletteStillDecides()
{
    Appearance &appearance = Appearance::shared();
    appearance.setOverride(std::nullopt);
    QCOMPARE(appearance.portalScheme(), std::optional<ColorScheme>());
    // The offscreen platform's own palette is light.
    QCOMPARE(appearance.scheme(), ColorScheme::light);
    QSignalSpy changed(&appearance, &Appearance::schemeChanged);

    // Something sets a dark application palette (as a desktop's theme
    // integration may): it is read as the desktop's, and ours goes back.
    QPalette dark = QGuiApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QApplication::setPalette(dark);
    QCOMPARE(appearance.scheme(), ColorScheme::dark);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Palette::background().resolve(ColorScheme::dark));

    // The desktop's theme changes: its palette (light here) is read again
    // under ours.
    QWindow window;
    QEvent themeChanged(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &themeChanged);
    QTRY_COMPARE(appearance.scheme(), ColorScheme::light);
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Palette::background().resolve(ColorScheme::light));
}

void TestApplicationStyle::scrollBarShowsNoThumbWithNothingToScroll()
{
    // Nothing to scroll: the bar paints nothing at all, neither track nor
    // thumb; with something to scroll only the thumb, in the muted ink.
    Appearance::shared().setOverride(ColorScheme::dark);
    QScrollBar bar(Qt::Vertical);
    bar.resize(10, 200);
    bar.setRange(0, 0);
    QImage empty(bar.size(), QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    bar.render(&empty, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            QCOMPARE(qAlpha(empty.pixel(x, y)), 0);
    bar.setRange(0, 100);
    bar.setPageStep(100);
    QImage scrolled(bar.size(), QImage::Format_ARGB32_Premultiplied);
    scrolled.fill(Qt::transparent);
    bar.render(&scrolled, QPoint(), QRegion(), QWidget::RenderFlags());
    QVERIFY(qAlpha(scrolled.pixel(5, 50)) > 0);
    Appearance::shared().setOverride(std::nullopt);
}

QTEST_MAIN(TestApplicationStyle)
#include "tst_application_style.moc"
