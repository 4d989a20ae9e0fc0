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

// The desktop's icon for the item (a folder or its file type), looked up by
// name so that it also serves a hidden item. Interface thread only.
QPixmap fileIcon(const FileModel& item, const HidingEngine& engine, int size);

// The thumbnail, else the file icon. Interface thread only.
QPixmap iconFor(const FileModel& item, const HidingEngine& engine, int size);

} // namespace ItemIcons
