// Renders the SVG icon to a square PNG for the icon themes that want pixels:
//   zarnpsu_render_icon INPUT.svg OUTPUT.png SIZE
// Run at build time, so the PNG never drifts from the SVG.

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // Painting shapes into an image needs no window system (the icon has no text).
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool sizeOk = false;
    const int size = args.size() == 4 ? args[3].toInt(&sizeOk) : 0;
    if (!sizeOk || size < 16 || size > 1024) {
        std::fputs("usage: zarnpsu_render_icon INPUT.svg OUTPUT.png SIZE (16 to 1024)\n", stderr);
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "zarnpsu_render_icon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    if (!image.save(args[2], "PNG")) {
        std::fprintf(stderr, "zarnpsu_render_icon: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
