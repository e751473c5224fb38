// Draws the application's icon, the brand tile, for the desktop's icon
// theme (hicolor):
//   qbk_generate_app_icon <folder> <name> <size>...
// writes <folder>/<size>x<size>/apps/<name>.png for each size and the
// scalable drawing <folder>/scalable/apps/<name>.svg.
#include "views/brand.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool writePng(const QString &folder, const QString &name, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the tile leaves the image
    // unpainted.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter before the image is saved, so painting has ended by
        // then.
        QPainter painter(&image);
        qbk::BrandTile::paintTile(painter, QPointF(0, 0), side, qbk::ColorScheme::light);
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(side);
    // mkpath creates missing parents and also succeeds if the folder exists; if it fails, save is
    // not tried.
    return QDir().mkpath(dir) && image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

bool writeSvg(const QString &folder, const QString &name)
{
    constexpr int kSide = 256;
    const QString dir = folder + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(dir))
        return false;
    QSvgGenerator svg;
    svg.setFileName(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    svg.setSize(QSize(kSide, kSide));
    // The view box equals the size, so one painter unit is one SVG unit and the drawing can be
    // scaled as a whole.
    svg.setViewBox(QRect(0, 0, kSide, kSide));
    svg.setTitle(QStringLiteral("Quillbrook"));
    svg.setDescription(QStringLiteral("The Quillbrook application icon"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    qbk::BrandTile::paintTile(painter, QPointF(0, 0), kSide, qbk::ColorScheme::light);
    // Ended explicitly so that a failure reaches the caller; the destructor would drop the result.
    return painter.end();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <name> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        // Text such as 48px leaves ok false, and the tests run from left to right, so writePng
        // only sees a side of at least 1. The first failure ends the run and leaves the icons
        // already written in place.
        const int side = QByteArray(argv[i]).toInt(&ok);
        if (!ok || side < 1 || !writePng(folder, name, side)) {
            std::fprintf(stderr, "%s: cannot write the %s px icon\n", argv[0], argv[i]);
            return 1;
        }
    }
    if (!writeSvg(folder, name)) {
        std::fprintf(stderr, "%s: cannot write the scalable icon\n", argv[0]);
        return 1;
    }
    return 0;
}
