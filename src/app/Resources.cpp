#include "Resources.h"

#include <QFile>

namespace Resources {

QString imagePath(const QString& fileName)
{
    return QStringLiteral(":/Settings.bundle/") + fileName;
}

QImage imageWithfileName(const QString& fileName)
{
    // QImage on its own would also try the name with image suffixes added.
    const QString path = imagePath(fileName);
    return QFile::exists(path) ? QImage(path) : QImage();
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
