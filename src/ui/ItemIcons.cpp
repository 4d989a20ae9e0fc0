#include "ItemIcons.h"

#include "engine/HidingEngine.h"
#include "model/ItemQuery.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace ItemIcons {

QImage thumbnail(const FileModel& item)
{
    const QString path = ItemQuery::thumbnailPath(item);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return QImage(path);
}

QPixmap fileIcon(const FileModel& item, const HidingEngine& engine, int size)
{
    // A visible item is on disk; a hidden one has only its store.
    const bool folder = QFileInfo::exists(item.path) ? HidingEngine::isDirectory(item.path)
                                                     : HidingEngine::isDirectory(engine.storedItemPath(item));
    QIcon icon;
    QFileIconProvider provider;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"), provider.icon(QFileIconProvider::Folder));
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(item.name, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = provider.icon(QFileIconProvider::File);
    }
    return icon.pixmap(size, size);
}

QPixmap iconFor(const FileModel& item, const HidingEngine& engine, int size)
{
    const QImage image = thumbnail(item);
    if (!image.isNull())
        return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return fileIcon(item, engine, size);
}

} // namespace ItemIcons
