#include "Resources.h"

namespace Resources {

QString imagePath(const QString& fileName)
{
    return QStringLiteral(":/Settings.bundle/") + fileName;
}

QImage imageWithfileName(const QString& fileName)
{
    return QImage(imagePath(fileName));
}

QImage findImageWithfileName(const QString& name)
{
    const QString candidates[] = {name, name + QStringLiteral(".png"), name + QStringLiteral("@3x.png"),
                                  name + QStringLiteral("@2x.png")};
    for (const QString& candidate : candidates) {
        QImage image(imagePath(candidate));
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace Resources
