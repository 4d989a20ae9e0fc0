#include "ItemQuery.h"

#include "GroupLists.h"
#include "core/FileIO.h"
#include "format/VaultKeys.h"
#include "app/VaultPaths.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>

namespace ItemQuery {

namespace {

bool isContentGroup(const GroupModel& group)
{
    return !group.isHeader && !group.isAddItem && !group.isNotes;
}

} // namespace

const GroupList* fileList(const GroupLists& lists, const QString& owner)
{
    if (owner == kNotesOwner)
        return nullptr;
    return lists.listOf(owner);
}

QList<FileModelPtr> listedItems(const GroupLists& lists, const QString& owner, qint64 index)
{
    const GroupList* list = fileList(lists, owner);
    if (!list || index < 0 || index >= list->size() || !isContentGroup(*list->at(index)))
        return {};
    if (index != 1)
        return list->at(index)->fileModels;
    QList<FileModelPtr> all;
    for (const GroupModelPtr& group : *list) {
        if (isContentGroup(*group))
            all.append(group->fileModels);
    }
    return all;
}

int normalizedSortType(int sortType)
{
    return sortType >= SortByAddDate && sortType <= SortByCreateDate ? sortType : SortByAddDate;
}

void sortItems(QList<FileModelPtr>& items, int sortType, bool ascending)
{
    const int key = normalizedSortType(sortType);
    // Negative: a before b ascending; 0: equal.
    auto compare = [key](const FileModel& a, const FileModel& b) -> int {
        auto number = [](qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
        switch (key) {
        case SortByName:
            return QString::compare(a.name, b.name, Qt::CaseSensitive);
        case SortByPath:
            return QString::compare(a.path, b.path, Qt::CaseSensitive);
        case SortBySize:
            return number(a.fileSize.load(), b.fileSize.load());
        case SortByState:
            // Hidden before visible.
            return number(a.isHidden ? 0 : 1, b.isHidden ? 0 : 1);
        case SortByCreateDate:
            return number(a.createDate, b.createDate);
        default:
            return number(a.addDate, b.addDate);
        }
    };
    std::stable_sort(items.begin(), items.end(), [&](const FileModelPtr& a, const FileModelPtr& b) {
        const int order = compare(*a, *b);
        return ascending ? order < 0 : order > 0;
    });
}

QList<FileModelPtr> search(const QList<FileModelPtr>& items, const QString& text)
{
    if (text.isEmpty())
        return items;
    QList<FileModelPtr> found;
    for (const FileModelPtr& item : items) {
        if (item->name.contains(text, Qt::CaseInsensitive))
            found.append(item);
    }
    return found;
}

QList<FileModelPtr> shownItems(const GroupLists& lists, const QString& owner, qint64 position,
                               const QString& searchText, int sortType, bool ascending)
{
    QList<FileModelPtr> items = search(listedItems(lists, owner, position), searchText);
    sortItems(items, sortType, ascending);
    return items;
}

Listed listedAt(const GroupLists& lists, const QString& path)
{
    for (const QString& owner : lists.shownOwners()) {
        if (owner == kNotesOwner)
            continue;
        const GroupList* list = lists.listOf(owner);
        if (!list)
            continue;
        for (qint64 position = 0; position < list->size(); ++position) {
            for (const FileModelPtr& item : list->at(position)->fileModels) {
                if (item->path == path)
                    return {item, owner, position};
            }
        }
    }
    return {};
}

QString thumbnailPath(const FileModel& item)
{
    return VaultPaths::thumbnailPath(item.path, item.groupName.section(QLatin1Char('/'), -1));
}

namespace {

// Thumbnails live in the "Thumb" folder of their vault.
QString vaultOfThumbnail(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
}

QByteArray thumbnailId(const QString& path)
{
    return QByteArrayLiteral("thumb/") + QFileInfo(path).fileName().toUtf8();
}

} // namespace

QImage readThumbnail(const QString& path)
{
    if (path.isEmpty())
        return {};
    auto bytes = FileIO::readFile(path, 16 * 1024 * 1024);
    if (!bytes.ok())
        return {};
    auto plain = VaultKeys::decode(vaultOfThumbnail(path), thumbnailId(path), bytes.value());
    if (!plain.ok())
        return {};
    return QImage::fromData(plain.value());
}

Result<void> writeThumbnail(const QString& path, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "TIFF"))
        return Error{Error::Code::WriteFailed, path, QStringLiteral("the thumbnail could not be made")};
    auto stored = VaultKeys::encode(vaultOfThumbnail(path), thumbnailId(path), bytes);
    if (!stored.ok())
        return stored.failure();
    return FileIO::writeFileAtomically(path, stored.value());
}

} // namespace ItemQuery
