#pragma once

#include "model/FileModel.h"

#include <QImage>
#include <QPixmap>

class HidingEngine;

// Pictures of items: the thumbnail written when the item was added, or the
// desktop's icon for the kind of file.
namespace ItemIcons {

// The thumbnail file's image; a null image when there is none. Safe on any thread.
QImage thumbnail(const FileModel& item);

// The kind of icon an item gets: "folder", or its file type's icon names.
// Reads the file system (a hidden folder is known by its store): safe on any
// thread, best off the interface thread.
QString iconKind(const FileModel& item, const HidingEngine& engine);
// The desktop's icon for a kind. Interface thread only.
QPixmap iconForKind(const QString& kind, int size);

// The desktop's icon for the item (a folder or its file type), looked up by
// name so that it also serves a hidden item. Interface thread only.
QPixmap fileIcon(const FileModel& item, const HidingEngine& engine, int size);

// The desktop's icon for the file or folder at a path, as an image of the
// given size (the icon source of the thumbnails). Interface thread only.
QImage iconImageForPath(const QString& path, int size);

// The thumbnail, else the file icon. Interface thread only.
QPixmap iconFor(const FileModel& item, const HidingEngine& engine, int size);

} // namespace ItemIcons
