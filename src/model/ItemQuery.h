#pragma once

#include "core/Result.h"

#include "GroupModel.h"

#include <QList>
#include <QImage>
#include <QString>

class GroupLists;

// Which items the item list shows, in which order, and which of them a
// search finds. Nothing here changes a list: sorting orders the shown list,
// never a group's own array, so positions and saved order stay as they are.
namespace ItemQuery {

// Sort keys of the item list.
enum SortKey
{
    SortByAddDate = 1,
    SortByName = 2,
    SortByPath = 3,
    SortBySize = 4,
    SortByState = 5,
    SortByCreateDate = 6,
};

// The items of the group at a position of an owner's list: for the All
// files group (position 1 of a file list) every item of every group of that
// list, group by group in list order; for any other content group its own
// items; nothing for a notes group, a header, an add row or a list that is
// not open.
QList<FileModelPtr> listedItems(const GroupLists& lists, const QString& owner, qint64 position);

// The list of an owner tag, when it is a file list that is open (the system
// list or a portable vault's list).
const GroupList* fileList(const GroupLists& lists, const QString& owner);

// A key outside 1..6 counts as 1. Items that compare equal keep their order.
// Text keys compare plainly, case first ("A" < "a" < "b"); the state key puts
// hidden items first when ascending.
void sortItems(QList<FileModelPtr>& items, int sortType, bool ascending);
int normalizedSortType(int sortType);

// The items whose name contains the text, ignoring case; an empty text
// finds every item.
QList<FileModelPtr> search(const QList<FileModelPtr>& items, const QString& text);

// The rows to show: listed, searched, sorted.
QList<FileModelPtr> shownItems(const GroupLists& lists, const QString& owner, qint64 position,
                               const QString& searchText, int sortType, bool ascending);

// The listed item at a path (absolute and clean), in the system list or the
// list of a vault whose drive is connected; null when none is. Where it is:
// its list's owner tag and its group's position.
struct Listed
{
    FileModelPtr item;
    QString owner;
    qint64 groupPosition = -1;
};
Listed listedAt(const GroupLists& lists, const QString& path);

// The thumbnail file of an item (it may not exist).
QString thumbnailPath(const FileModel& item);

// A thumbnail file as its vault keeps it (sealed in a sealed vault): read
// back as a picture (a null one when it is missing or cannot be read, the
// reason logged), and written atomically.
QImage readThumbnail(const QString& path);
Result<void> writeThumbnail(const QString& path, const QImage& image);

// What a thumbnail file holds before a sealed vault seals it. A compatible
// vault keeps an uncompressed TIFF, as that format does. A sealed vault's
// sealed length would give the TIFF's size, and so the hidden picture's
// proportions: there the picture (PNG, or JPEG for an opaque one that does
// not fit as PNG) is put in a frame of kThumbnailFrameSize bytes: its length
// as 4 bytes big-endian, the picture, then zero bytes. A picture that fits
// in neither way is made smaller until it does, so every frame is the same.
inline constexpr qsizetype kThumbnailFrameSize = 64 * 1024;
Result<QByteArray> thumbnailContent(const QImage& image, bool sealed);
// The picture of a thumbnail's plain content: a frame (it begins with a zero
// byte: its length is far below 2^24), or a picture itself, as compatible
// vaults and sealed vaults before frames keep it. A frame of any other size,
// or whose length goes beyond it, is damaged.
Result<QImage> thumbnailPicture(const QByteArray& plain);

} // namespace ItemQuery
