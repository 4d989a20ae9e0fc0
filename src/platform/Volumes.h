#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Removable volumes are mounted as folders under one root: this desktop's
// /media/$USER (or /run/media/$USER), or $OMBREL_VOLUMES_ROOT when set.
namespace Volumes {

QString root();

// The volume root joined with a relative path ("Stick/Vault.omb").
QString pathOnVolumes(const QString& relative);

// When path lies on a mounted volume: the volume's name (the first component
// below the root). Otherwise nothing.
std::optional<QString> volumeNameOf(const QString& path);

// Moves a path stored by a portable vault onto the volume as it is mounted
// now. The stored path names the volume it was written on, under this root,
// under "/Volumes/" (written on a Mac) or under another user's /media or
// /run/media folder; that volume name is replaced by volumeName. Returns
// nothing when the path has none of these forms or would leave the volume.
std::optional<QString> reRoot(const QString& storedPath, const QString& volumeName);

// A drive's folder is written to only while the drive seen when its vault was
// opened is still mounted there: an unplugged drive leaves an empty folder (or
// none), and writing there would put files on the local disk.
// Remembers what is at the drive's folder now (its device and inode).
void rememberDrive(const QString& volumeName);
// Whether the drive's folder is there and is the one remembered; false for a
// drive never remembered.
bool isStillMounted(const QString& volumeName);

} // namespace Volumes
