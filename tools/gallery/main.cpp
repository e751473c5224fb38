// quillbrook-gallery <outdir>: renders every shared screen component in the
// light and the dark appearance into PNG files, on the offscreen platform at
// scale 1, with the DejaVu fonts and a fixed clock, so that the pictures do
// not depend on the machine.
#include "gallery.h"

#include "platform/testing/manual_clock.h"
#include "views/appearance.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>

#include <cstdio>
#include <memory>

using namespace qbk;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);

    const QStringList args = app.arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: quillbrook-gallery <outdir>\n");
        return 2;
    }
    const QString outDir = args.at(1);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    if (!gallery::prepareRendering())
        return 1;

    // Monday 5 January 2026, 09:00 UTC, standing still.
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    Clock::setShared(&clock);

    int failures = 0;
    QTextStream out(stdout);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setOverride(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const gallery::Page &page : gallery::allPages()) {
            std::unique_ptr<QWidget> widget(page.build());
            gallery::layOut(widget.get(), page.width);
            const QPixmap pixmap = widget->grab();
            const QString file = QDir(outDir).filePath(page.name + QLatin1Char('-') + suffix + QStringLiteral(".png"));
            if (pixmap.isNull() || !pixmap.save(file, "PNG")) {
                std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            out << file << ' ' << pixmap.width() << 'x' << pixmap.height() << '\n';
        }
    }
    // The pages are gone: let the ticker's loops see nobody left and end.
    clock.advance(std::chrono::milliseconds(2000));
    Clock::setShared(nullptr);
    return failures == 0 ? 0 : 1;
}
