/*
 * Makes and removes the thumbnail files of items being hidden. write takes the picture itself or
 * the icon of its kind, scales it with scaledToFit so its longer side is kSide, and saves it
 * through ItemQuery at the path VaultPaths gives. remove deletes only a picture's own thumbnail.
 */
#include "Thumbnails.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "model/ItemQuery.h"
#include "app/VaultPaths.h"

#include <QFileInfo>
#include <QPainter>

namespace Thumbnails {

bool hasOwnThumbnail(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")
        || ext == QLatin1String("tiff");
}

QImage scaledToFit(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const bool wide = image.width() >= image.height();
    const qint64 longer = wide ? image.width() : image.height();
    const qint64 shorter = wide ? image.height() : image.width();
    // The shorter side is rounded to the nearest pixel and is at least 1: 300 by 199 becomes 200
    // by 133, and 1000 by 1 becomes 200 by 1. Smaller images are scaled up.
    const int side = int(std::max<qint64>(1, (shorter * kSide + longer / 2) / longer));
    const QSize size = wide ? QSize(kSide, side) : QSize(side, kSide);
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Source mode copies the pixels, alpha included, instead of blending them onto the transparent
    // canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    painter.end();
    return canvas;
}

namespace {

bool save(const QImage& image, const QString& target)
{
    // Sealed in a sealed vault, as every file of it.
    return ItemQuery::writeThumbnail(target, image).ok();
}

} // namespace

void write(const FileModel& item, const QString& vaultFolderName, const IconSource& icons)
{
    // A link is hidden as a link: what it points at is never read.
    const QFileInfo info(item.path);
    if (info.isSymLink())
        return;
    const bool own = hasOwnThumbnail(item.path);
    // An item that is not a picture needs an extension and an icon source, because its thumbnail
    // is shared by extension.
    if (!own && (info.suffix().isEmpty() || !icons))
        return;
    const QString target = VaultPaths::thumbnailPath(item.path, vaultFolderName);
    // A picture's own thumbnail is written even when one exists; a shared icon thumbnail is
    // written only when none exists yet.
    if (target.isEmpty() || (!own && FileIO::existsNoFollow(target)))
        return;
    const QImage scaled = scaledToFit(own ? QImage(item.path) : icons(item.path));
    if (scaled.isNull())
        return;
    auto made = VaultPaths::makeThumbnailFolderFor(target);
    if (!made.ok()) {
        OMB_WARN("%s", qUtf8Printable(made.error()));
        return;
    }
    if (!save(scaled, target))
        OMB_WARN("Could not write the thumbnail %s", qUtf8Printable(target));
}

void remove(const FileModel& item)
{
    if (!hasOwnThumbnail(item.path))
        return;
    const QString thumbnail = ItemQuery::thumbnailPath(item);
    if (!thumbnail.isEmpty() && FileIO::existsNoFollow(thumbnail)) {
        auto removed = FileIO::removeTree(thumbnail);
        if (!removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }
}

} // namespace Thumbnails
