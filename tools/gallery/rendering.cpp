// How the gallery renders: fonts, style and the layout of a page.
#include "gallery.h"

#include "views/appearance.h"
#include "views/typography.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLayout>

#include <cstdio>

namespace qbk::gallery {

namespace {
const char *kFontDir = "/usr/share/fonts/truetype/dejavu";

bool loadFonts()
{
    bool ok = true;
    // A failure does not end the loop, so one run reports all the fonts that are missing.
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
        const QString path = QDir(QString::fromLatin1(kFontDir)).filePath(QString::fromLatin1(file));
        if (QFontDatabase::addApplicationFont(path) < 0) {
            std::fprintf(stderr, "gallery: cannot load %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}
} // namespace

// Needs a QApplication and must succeed before any page is built, since text is measured with
// these fonts.
bool prepareRendering()
{
    if (!loadFonts())
        return false;
    // The families are set before font() is asked for the application's default.
    Typography::setFamily(QStringLiteral("DejaVu Sans"));
    Typography::setMonospacedFamily(QStringLiteral("DejaVu Sans Mono"));
    QApplication::setFont(Typography::font(TextStyle::body));
    // Qt's own widgets as the client draws them.
    Appearance::shared().installApplicationStyle();
    return true;
}

void layOut(QWidget *page, int width)
{
    page->ensurePolished();
    if (QLayout *l = page->layout()) {
        l->activate();
        // Wrapping content gets the height it needs at exactly this width; other layouts give
        // their preferred height.
        const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
        page->resize(width, h);
        // The page is never shown, so the children must be given their final places here, before
        // the grab.
        l->activate();
    } else {
        page->resize(width, page->sizeHint().height());
    }
}

QList<Page> allPages() { return pages() + crashPages() + shellPages(); }

} // namespace qbk::gallery
