/*
 * Answers the item list's read-only questions and stores thumbnails. listedItems picks a group's
 * items from an open file list held by GroupLists, search filters them by name and sortItems
 * orders that copy; shownItems chains the three. listedAt looks for one path across the sidebar's
 * file lists. Thumbnails pass through thumbnailContent or thumbnailPicture between a picture and
 * plain bytes, and VaultKeys seals or opens those bytes under an id built from the file name, with
 * the vault taken as the folder above the thumbnail's own folder.
 */
#include "ItemQuery.h"

#include "GroupLists.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "app/VaultPaths.h"

#include <QBuffer>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace ItemQuery {

namespace {

// Only groups that hold items count: header, add and notes rows are passed over, both for a single
// position and when gathering All files.
bool isContentGroup(const GroupModel& group)
{
    return !group.isHeader && !group.isAddItem && !group.isNotes;
}

} // namespace

const GroupList* fileList(const GroupLists& lists, const QString& owner)
{
    // The notes list holds notes, not items, so it never counts as a file list, even when it is
    // open.
    if (owner == kNotesOwner)
        return nullptr;
    return lists.listOf(owner);
}

QList<FileModelPtr> listedItems(const GroupLists& lists, const QString& owner, qint64 index)
{
    const GroupList* list = fileList(lists, owner);
    // A position out of range, or one holding a header, add row or notes group, lists nothing
    // rather than failing.
    if (!list || index < 0 || index >= list->size() || !isContentGroup(*list->at(index)))
        return {};
    // Position 1 is All files. Any other content group returns a copy of its own array, so sorting
    // the result never reorders the group.
    if (index != 1)
        return list->at(index)->fileModels;
    QList<FileModelPtr> all;
    // Gathers group by group in list order, including the group at position 1 itself. For example,
    // groups at 1, 2 and 3 holding 0, 2 and 1 items give 3 items, those of position 2 first.
    for (const GroupModelPtr& group : *list) {
        if (isContentGroup(*group))
            all.append(group->fileModels);
    }
    return all;
}

int normalizedSortType(int sortType)
{
    // For example, 0 or 7 become SortByAddDate, while 4 stays SortBySize.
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
            // fileSize is atomic and is read with load() on each comparison.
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
    // Descending order flips the test rather than the operands. Equal items still compare as
    // not-before either way, so stable_sort keeps their listed order in both directions.
    std::stable_sort(items.begin(), items.end(), [&](const FileModelPtr& a, const FileModelPtr& b) {
        const int order = compare(*a, *b);
        return ascending ? order < 0 : order > 0;
    });
}

QList<FileModelPtr> search(const QList<FileModelPtr>& items, const QString& text)
{
    // An empty text returns the list as given, with no item tested.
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
    // Searching comes before sorting, so only the found items are sorted.
    QList<FileModelPtr> items = search(listedItems(lists, owner, position), searchText);
    sortItems(items, sortType, ascending);
    return items;
}

Listed listedAt(const GroupLists& lists, const QString& path)
{
    // Owners are walked in sidebar order with the notes list skipped, so the first match wins: the
    // system list before any vault, and within a list the lower group position. Vaults whose drive
    // is not connected are absent from shownOwners and are not searched.
    for (const QString& owner : lists.shownOwners()) {
        if (owner == kNotesOwner)
            continue;
        const GroupList* list = lists.listOf(owner);
        if (!list)
            continue;
        // Every position is looked at, headers included. Only exact string equality matches, so
        // the path must be in the same form the items hold.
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
    // The part after the last '/' of the owner tag: a vault key such as "Volume/Vault.omb" gives
    // "Vault.omb", and a tag with no '/' is passed whole.
    return VaultPaths::thumbnailPath(item.path, item.groupName.section(QLatin1Char('/'), -1));
}

namespace {

// Thumbnails live in the "Thumb" folder of their vault.
QString vaultOfThumbnail(const QString& path)
{
    // Two folders up: for "/V/Thumb/x" the folder is "/V/Thumb" and the vault is "/V".
    return QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
}

QByteArray thumbnailId(const QString& path)
{
    // The id depends only on the file name, so reading and writing the same path give VaultKeys
    // the same id.
    return QByteArrayLiteral("thumb/") + QFileInfo(path).fileName().toUtf8();
}

} // namespace

namespace {

// Size of the frame's length field: 4 bytes, big-endian.
constexpr qsizetype kFrameHeader = 4;

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An encoder that cannot open or save gives an empty array, and every caller treats that as
    // failure.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality))
        return {};
    return bytes;
}

bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // The picture is converted so each pixel's alpha can be read as a QRgb. Any pixel below 255
    // makes the picture not opaque.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

// The picture in the fewest bytes that keep it well: PNG (exact), else for
// an opaque picture JPEG; smaller and smaller until it fits in room.
QByteArray fitted(const QImage& image, qsizetype room)
{
    const bool opaque = isOpaque(image);
    // An opaque picture drops its alpha channel before encoding, so neither PNG nor JPEG carries
    // one.
    QImage picture = opaque ? image.convertToFormat(QImage::Format_RGB888) : image;
    for (;;) {
        QByteArray bytes = encoded(picture, "PNG");
        if (!bytes.isEmpty() && bytes.size() <= room)
            return bytes;
        if (opaque) {
            bytes = encoded(picture, "JPEG", 90);
            if (!bytes.isEmpty() && bytes.size() <= room)
                return bytes;
        }
        // A 1x1 picture that still does not fit ends the loop with an empty result.
        if (picture.width() <= 1 && picture.height() <= 1)
            return {};
        // Each step keeps three quarters of each side, at least 1: 400x300 becomes 300x225, then
        // 225x168.
        const QSize smaller(std::max(1, picture.width() * 3 / 4), std::max(1, picture.height() * 3 / 4));
        OMB_LOG("A thumbnail of %dx%d does not fit its frame: made %dx%d", picture.width(), picture.height(),
                smaller.width(), smaller.height());
        picture = picture.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

} // namespace

Result<QByteArray> thumbnailContent(const QImage& image, bool sealed)
{
    if (image.isNull())
        return Error{Error::Code::Failed, QString(), QStringLiteral("there is no picture to make a thumbnail of")};
    // An unsealed vault stores the TIFF as it is, whatever its size.
    if (!sealed) {
        QByteArray tiff = encoded(image, "TIFF");
        if (tiff.isEmpty())
            return Error{Error::Code::Failed, QString(), QStringLiteral("the thumbnail could not be made")};
        return tiff;
    }
    // The room is the frame less its 4-byte header: 65536 - 4 = 65532 bytes.
    const QByteArray picture = fitted(image, kThumbnailFrameSize - kFrameHeader);
    if (picture.isEmpty())
        return Error{Error::Code::Failed, QString(), QStringLiteral("the thumbnail could not be made")};
    // The frame starts all zero, so the bytes after the picture are zero padding and every sealed
    // thumbnail has the same plain length.
    QByteArray frame(kThumbnailFrameSize, '\0');
    // A length of at most 65532 leaves the first byte zero, which is how thumbnailPicture tells a
    // frame from a bare picture.
    qToBigEndian(quint32(picture.size()), frame.data());
    std::copy(picture.cbegin(), picture.cend(), frame.begin() + kFrameHeader);
    return frame;
}

Result<QImage> thumbnailPicture(const QByteArray& plain)
{
    QByteArray picture = plain;
    // A bare PNG, JPEG or TIFF file begins with a nonzero byte, so a leading zero byte marks a
    // frame.
    if (!plain.isEmpty() && plain.at(0) == '\0') {
        if (plain.size() != kThumbnailFrameSize)
            return Error{Error::Code::Damaged, QString(),
                         QStringLiteral("a thumbnail frame of %1 bytes instead of %2").arg(plain.size()).arg(kThumbnailFrameSize)};
        const quint32 length = qFromBigEndian<quint32>(plain.constData());
        // A zero length is refused as well as one past the room, so a frame holding only padding
        // is damaged.
        if (length == 0 || length > quint32(kThumbnailFrameSize - kFrameHeader))
            return Error{Error::Code::Damaged, QString(),
                         QStringLiteral("a thumbnail frame says its picture has %1 bytes, but it holds at most %2")
                             .arg(length)
                             .arg(kThumbnailFrameSize - kFrameHeader)};
        // Only the picture goes to the decoder; the zero padding after it is dropped.
        picture = plain.mid(kFrameHeader, qsizetype(length));
    }
    QImage image = QImage::fromData(picture);
    if (image.isNull())
        return Error{Error::Code::Damaged, QString(), QStringLiteral("the thumbnail holds no picture that can be read")};
    return image;
}

QImage readThumbnail(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Reads are capped at 16 MiB. A missing or unreadable file yields a null image without a log
    // line.
    auto bytes = FileIO::readFile(path, 16 * 1024 * 1024);
    if (!bytes.ok())
        return {};
    auto plain = VaultKeys::decode(vaultOfThumbnail(path), thumbnailId(path), bytes.value());
    if (!plain.ok()) {
        OMB_LOG("%s", qUtf8Printable(plain.failure().about(path).message()));
        return {};
    }
    auto image = thumbnailPicture(plain.value());
    if (!image.ok()) {
        OMB_LOG("%s", qUtf8Printable(image.failure().about(path).message()));
        return {};
    }
    return image.value();
}

Result<void> writeThumbnail(const QString& path, const QImage& image)
{
    const QString vault = vaultOfThumbnail(path);
    // The vault folder decides whether the content is framed, so every thumbnail in a sealed vault
    // has the same length.
    auto content = thumbnailContent(image, VaultKeys::isSealed(vault));
    if (!content.ok())
        return content.failure().about(path);
    auto stored = VaultKeys::encode(vault, thumbnailId(path), content.value());
    if (!stored.ok())
        return stored.failure();
    return FileIO::writeFileAtomically(path, stored.value());
}

} // namespace ItemQuery
