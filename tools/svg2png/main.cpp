// Renders one SVG file to a PNG at build time.
//   svg2png input.svg output.png [size]
// Without a size the picture keeps the width and height written in the SVG
// (the pixel size); with one it becomes size × size pixels.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: svg2png input.svg output.png [size]\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    QSvgRenderer renderer(input);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svg2png: %s is not a readable SVG file\n", argv[1]);
        return 1;
    }
    QSize size = renderer.defaultSize();
    if (argc == 4) {
        bool ok = false;
        const int side = QByteArray(argv[3]).toInt(&ok);
        if (!ok || side <= 0 || side > 4096) {
            std::fprintf(stderr, "svg2png: bad size %s\n", argv[3]);
            return 2;
        }
        size = QSize(side, side);
    }
    if (size.isEmpty() || size.width() > 4096 || size.height() > 4096) {
        std::fprintf(stderr, "svg2png: %s has no usable width and height\n", argv[1]);
        return 1;
    }

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }
    // A picture that covers every pixel is saved as opaque RGB, without an alpha channel.
    bool opaque = true;
    for (int y = 0; opaque && y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                opaque = false;
                break;
            }
        }
    }
    if (opaque)
        image = image.convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "svg2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
