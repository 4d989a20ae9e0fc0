/*
 * Serves the item list's rows from a list of shared item pointers, with a table from item to row
 * so that any item's row is found without a search. setItems compares the new list with the old
 * one and emits the smallest change that keeps the view's selection and scroll. A row's picture is
 * looked up under a key made of the item's path and its thumbnail path. The picture is decoded, or
 * its file kind found, on a two-thread pool and posted back to the interface thread, where it is
 * cached and the row repainted. thumbnailChanged drops what is cached and marks loads in progress
 * stale, so their results are thrown away.
 */
#include "ItemListModel.h"

#include "RowChanges.h"

#include <QMimeData>

#include "ItemIcons.h"
#include "app/Localization.h"
#include "model/ItemQuery.h"
#include "vault/ItemJobs.h"

#include <QFileInfo>
#include <QImage>

ItemListModel::ItemListModel(ItemJobs& jobs, QObject* parent)
    : QAbstractListModel(parent), m_jobs(jobs), m_engine(jobs.engine())
{
    // At most two pictures are decoded at the same time.
    m_iconPool.setMaxThreadCount(2);
}

ItemListModel::~ItemListModel()
{
    // Queued icon tasks capture this model, so they are finished or dropped before its members go.
    waitForIcons();
}

void ItemListModel::waitForIcons()
{
    // clear drops the tasks not yet started, and waitForDone blocks until the running ones end.
    m_iconPool.clear();
    m_iconPool.waitForDone();
}

void ItemListModel::setItems(const QList<FileModelPtr>& items)
{
    // Takes a new copy of the engine each time, so later icon lookups for hidden items use where
    // the engine now puts them.
    m_engine = m_jobs.engine();
    // head and tail are the numbers of equal items at the start and at the end of both lists. With
    // old [a,b,c] and new [a,x,b,c], head is 1 and tail is 2, which covers the whole old list, so
    // one row is inserted at 1.
    const auto [head, tail] = commonEnds(m_items, items, std::equal_to<FileModelPtr>());
    const qsizetype before = m_items.size();
    const qsizetype after = items.size();
    if (head + tail == before && head + tail == after) {
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    if (head + tail == before) {
        // One block of items came (added to the group, found by the search).
        beginInsertRows({}, int(head), int(after - tail - 1));
        m_items = items;
        indexRows();
        endInsertRows();
    } else if (head + tail == after) {
        // One block went (removed, moved to another group, no longer matching).
        beginRemoveRows({}, int(head), int(before - tail - 1));
        // Thumbnail paths of the removed items are forgotten; pictures cached by key stay.
        for (qsizetype i = head; i < before - tail; ++i)
            m_thumbnailPaths.remove(m_items.at(i).get());
        m_items = items;
        indexRows();
        endRemoveRows();
    } else {
        beginResetModel();
        m_items = items;
        m_thumbnailPaths.clear();
        indexRows();
        endResetModel();
        return;
    }
    // What the rows kept show is taken again, as for the same items.
    if (head > 0)
        emit dataChanged(index(0), index(int(head) - 1));
    if (tail > 0)
        emit dataChanged(index(int(after - tail)), index(int(after) - 1));
}

// Maps each item pointer to its row; a pointer that appears twice keeps its last row.
void ItemListModel::indexRows()
{
    m_rows.clear();
    m_rows.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_rows.insert(m_items.at(i).get(), int(i));
}

QModelIndex ItemListModel::indexOf(const FileModelPtr& item) const
{
    const auto found = m_rows.constFind(item.get());
    return found == m_rows.constEnd() ? QModelIndex() : index(*found);
}

void ItemListModel::itemChanged(const FileModelPtr& item)
{
    const QModelIndex at = indexOf(item);
    if (at.isValid())
        emit dataChanged(at, at);
}

void ItemListModel::thumbnailChanged(const FileModelPtr& item)
{
    auto path = m_thumbnailPaths.constFind(item.get());
    // Uses the remembered thumbnail path when there is one, so the key matches the one icon()
    // cached under.
    const QString thumb = path != m_thumbnailPaths.constEnd() ? *path : ItemQuery::thumbnailPath(*item);
    const QString key = item->path + QLatin1Char('\n') + thumb;
    m_thumbnails.remove(key);
    m_kinds.remove(key);
    // A load under way for this key is marked stale: its result will be dropped, and the row asked
    // to look again.
    if (m_loading.contains(key))
        m_stale.insert(key);
}

void ItemListModel::setProgress(const FileModelPtr& item, double fraction)
{
    // Only fractions strictly between 0 and 1 are kept. Zero, one or anything outside clears the
    // entry, so data() reports 0.
    if (fraction > 0 && fraction < 1)
        m_progress.insert(item.get(), fraction);
    else
        m_progress.remove(item.get());
    const QModelIndex at = indexOf(item);
    if (at.isValid())
        emit dataChanged(at, at, {ProgressRole, WorkingRole});
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // An item whose job is running stays where the job expects it.
    if (const FileModelPtr item = itemAt(index.row()); item && !m_jobs.itemsInFlight().contains(item))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ItemListModel::mimeTypes() const
{
    return {QString::fromLatin1(kItemsMimeType)};
}

// Each row that names an item becomes one "owner\tpath" line in UTF-8. Null comes back when no
// index names an item.
QMimeData* ItemListModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList lines;
    for (const QModelIndex& index : indexes) {
        if (const FileModelPtr item = itemAt(index.row()))
            lines.append(item->groupName + QLatin1Char('\t') + item->path);
    }
    if (lines.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kItemsMimeType), lines.join(QLatin1Char('\n')).toUtf8());
    return data;
}

QList<QPair<QString, QString>> ItemListModel::draggedItems(const QMimeData* data)
{
    QList<QPair<QString, QString>> items;
    if (!data || !data->hasFormat(QString::fromLatin1(kItemsMimeType)))
        return items;
    const QStringList lines = QString::fromUtf8(data->data(QString::fromLatin1(kItemsMimeType))).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Lines with no tab, or with a tab first, are skipped, so no entry has an empty owner; the
        // path keeps any later tabs.
        if (tab > 0)
            items.append({line.left(tab), line.mid(tab + 1)});
    }
    return items;
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    const FileModelPtr item = itemAt(index.row());
    // Out-of-range rows and child indexes give an empty value.
    if (!item || index.parent().isValid())
        return {};
    const bool visible = !item->isHidden;
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case Qt::ToolTipRole:
    case PathRole:
        return item->path;
    case DescriptionRole:
        // A hidden item shows its content size instead of its path.
        return visible ? item->path : ItemJobs::contentSizeForPath(*item);
    case StateTextRole:
        if (m_jobs.itemsInFlight().contains(item)) {
            // The record already shows where the job is going.
            return visible ? localizedStringForKey(QStringLiteral("hideState"))
                           : localizedStringForKey(QStringLiteral("showState"));
        }
        // The state the item is in, in its state's colour.
        return visible ? localizedStringForKey(QStringLiteral("visableLabel.stringValue"))
                       : localizedStringForKey(QStringLiteral("hideState.text"));
    case VisibleRole:
        return visible;
    case WorkingRole:
        return m_jobs.itemsInFlight().contains(item);
    case ProgressRole:
        return m_progress.value(item.get(), 0.0);
    case DamageRole:
        return item->damage;
    case Qt::DecorationRole:
        return icon(item);
    default:
        return {};
    }
}

// Returns the cached thumbnail, or the shared icon for the cached kind. Otherwise it starts one
// background load for the key and returns a null pixmap until the result lands. Because the key
// joins the item path and the thumbnail path with a newline, a new path for either starts a new
// entry.
QPixmap ItemListModel::icon(const FileModelPtr& item) const
{
    auto path = m_thumbnailPaths.constFind(item.get());
    if (path == m_thumbnailPaths.constEnd())
        path = m_thumbnailPaths.insert(item.get(), ItemQuery::thumbnailPath(*item));
    const QString thumb = *path;
    // The desktop's icon stands in for a missing thumbnail: both are kept.
    const QString key = item->path + QLatin1Char('\n') + thumb;
    if (auto cached = m_thumbnails.constFind(key); cached != m_thumbnails.constEnd())
        return *cached;
    if (auto kind = m_kinds.constFind(key); kind != m_kinds.constEnd()) {
        auto icon = m_kindIcons.constFind(*kind);
        if (icon == m_kindIcons.constEnd())
            icon = m_kindIcons.insert(*kind, ItemIcons::iconForKind(*kind, kIconSize));
        return *icon;
    }
    if (m_loading.contains(key))
        return {};
    // Marked before the task starts, so repaints during the load do not start another one.
    m_loading.insert(key);
    // Decoding a picture and looking at the disk happen on the pool.
    auto* self = const_cast<ItemListModel*>(this);
    m_iconPool.start([self, item, thumb, key, engine = m_engine] {
        QImage image = ItemQuery::readThumbnail(thumb);
        if (!image.isNull())
            image = image.scaled(2 * kIconSize, 2 * kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The kind is looked up only when there is no thumbnail, using the engine copy taken at
        // the last setItems.
        const QString kind = image.isNull() ? ItemIcons::iconKind(*item, engine) : QString();
        QMetaObject::invokeMethod(
            self,
            [self, item, key, image, kind] {
                // Runs on the interface thread through the queued invocation, so the caches are
                // written only there.
                self->m_loading.remove(key);
                if (self->m_stale.remove(key)) {
                    // Looked for before the thumbnail changed: looked for again.
                    const QModelIndex at = self->indexOf(item);
                    if (at.isValid())
                        emit self->dataChanged(at, at, {Qt::DecorationRole});
                    return;
                }
                if (image.isNull())
                    self->m_kinds.insert(key, kind);
                else
                    self->m_thumbnails.insert(key, QPixmap::fromImage(image));
                const QModelIndex at = self->indexOf(item);
                if (at.isValid())
                    emit self->dataChanged(at, at, {Qt::DecorationRole});
            },
            Qt::QueuedConnection);
    });
    return {};
}
