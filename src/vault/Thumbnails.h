#pragma once

#include "model/FileModel.h"

#include <QImage>
#include <QString>

#include <functional>

// The thumbnail files of a vault's "Thumb" folder: a picture gets one of its
// own, drawn from its pixels; every other item shows the desktop's icon for
// its kind, written once per file extension and shared.
namespace Thumbnails {

// The longer side of a thumbnail, in pixels.
inline constexpr int kSide = 200;

// The desktop's icon for the file or folder at a path (null when there is
// none). Given by the interface, which knows the icon theme.
using IconSource = std::function<QImage(const QString& path)>;

// Whether the item at path is a picture that gets a thumbnail of its own.
bool hasOwnThumbnail(const QString& path);

// An image scaled so that its longer side is kSide, keeping its proportions
// (400 by 100 becomes 200 by 50).
QImage scaledToFit(const QImage& image);

// Writes the thumbnail of an item that is being added: a picture's own,
// replacing an earlier one; for anything else the icon of its kind, when no
// thumbnail of that kind is there yet. Items without an extension (folders
// among them) share no thumbnail: their kinds differ. Nothing is reported;
// a thumbnail that cannot be written is left out (the row shows the icon).
void write(const FileModel& item, const QString& vaultFolderName, const IconSource& icons);

// The two halves of write, for an add whose thumbnails are made on a worker:
// the icon of the item's kind, asked on the interface thread (icons come from
// the desktop's theme there; a null image when the item needs none), then
// the thumbnail written from it or from the picture, on any thread.
QImage iconFor(const QString& path, const IconSource& icons);
void writeWith(const FileModel& item, const QString& vaultFolderName, const QImage& icon);

// Removes a picture's own thumbnail (shared ones stay for the others).
void remove(const FileModel& item);

} // namespace Thumbnails
