/*
 * Picks the picture for a file item: its stored thumbnail when one can be read, otherwise a theme
 * icon chosen from the file name's extension, or the folder icon. A kind string, either "folder"
 * or a MIME icon name and its generic name joined by a newline, lets the choice be computed once
 * and drawn at any size.
 */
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
    return ItemQuery::readThumbnail(ItemQuery::thumbnailPath(item));
}

QString iconKind(const FileModel& item, const HidingEngine& engine)
{
    // A visible item is on disk; a hidden one has only its store.
    const bool folder = QFileInfo::exists(item.path) ? HidingEngine::isDirectory(item.path)
                                                     : engine.isHiddenFolder(item);
    if (folder)
        return QStringLiteral("folder");
    // Matched by name only, so no file content is read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(item.name, QMimeDatabase::MatchExtension);
    return type.iconName() + QLatin1Char('\n') + type.genericIconName();
}

QPixmap iconForKind(const QString& kind, int size)
{
    QIcon icon;
    QFileIconProvider provider;
    if (kind == QLatin1String("folder")) {
        icon = QIcon::fromTheme(QStringLiteral("folder"), provider.icon(QFileIconProvider::Folder));
    } else {
        // Tries the specific theme icon, then the generic one, then the platform's plain file
        // icon.
        icon = QIcon::fromTheme(kind.section(QLatin1Char('\n'), 0, 0),
                                QIcon::fromTheme(kind.section(QLatin1Char('\n'), 1, 1)));
        if (icon.isNull())
            icon = provider.icon(QFileIconProvider::File);
    }
    return icon.pixmap(size, size);
}

QPixmap fileIcon(const FileModel& item, const HidingEngine& engine, int size)
{
    return iconForKind(iconKind(item, engine), size);
}

QImage iconImageForPath(const QString& path, int size)
{
    const QFileInfo info(path);
    QString kind = QStringLiteral("folder");
    if (!info.isDir()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        kind = type.iconName() + QLatin1Char('\n') + type.genericIconName();
    }
    return iconForKind(kind, size).toImage();
}

QPixmap iconFor(const FileModel& item, const HidingEngine& engine, int size)
{
    const QImage image = thumbnail(item);
    if (!image.isNull())
        return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return fileIcon(item, engine, size);
}

} // namespace ItemIcons
