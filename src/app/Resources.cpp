#include "Resources.h"

#include <QFile>
#include <QImageReader>

namespace Resources {

QString imagePath(const QString& fileName)
{
    return QStringLiteral(":/Settings.bundle/") + fileName;
}

QImage readImage(const QString& path)
{
    // A PNG is read by Qt's own reader: one left to find the format by
    // itself first asks every image plugin, which loads them all (tens of
    // milliseconds at start-up). Other formats come from their plugins.
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return QImage(path);
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage imageWithfileName(const QString& fileName)
{
    // QImage on its own would also try the name with image suffixes added.
    const QString path = imagePath(fileName);
    return QFile::exists(path) ? readImage(path) : QImage();
}

QImage findImageWithfileName(const QString& name)
{
    const QString candidates[] = {name, name + QStringLiteral(".png"), name + QStringLiteral("@3x.png"),
                                  name + QStringLiteral("@2x.png")};
    for (const QString& candidate : candidates) {
        QImage image = imageWithfileName(candidate);
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace Resources
