#pragma once

#include "engine/HidingEngine.h"
#include "model/FileModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

class ItemJobs;

// The rows of the item list: the shown items (sorted and filtered by the
// view) with what a row draws. Rows are found by item, never by a number
// kept elsewhere; a change of one item repaints its row only. Thumbnails are
// decoded off the interface thread when a row first asks for its picture,
// and cached.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        DescriptionRole = Qt::UserRole + 1, // the location while visible, the size while hidden
        StateTextRole,                      // the caption beside the toggle
        VisibleRole,                        // the record is visible
        WorkingRole,                        // a queued or running job will still change the item
        ProgressRole,                       // 0..1 while the engine copies the item, else 0
        DamageRole,                         // what is wrong with the hidden copy, or empty
        PathRole,
    };

    static constexpr int kIconSize = 40;

    explicit ItemListModel(ItemJobs& jobs, QObject* parent = nullptr);
    ~ItemListModel() override;

    // Shows these items, in this order. The same items again refresh what
    // the rows show without resetting the view (its selection and scroll
    // stay); one block of items added or removed is one insert or remove;
    // anything else resets the rows.
    void setItems(const QList<FileModelPtr>& items);
    const QList<FileModelPtr>& items() const { return m_items; }
    FileModelPtr itemAt(int row) const { return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr; }
    QModelIndex indexOf(const FileModelPtr& item) const;

    // The item's state changed: its row is drawn again.
    void itemChanged(const FileModelPtr& item);
    // The item's thumbnail may have been written or removed: what was
    // cached or is being loaded for it is dropped.
    void thumbnailChanged(const FileModelPtr& item);
    void setProgress(const FileModelPtr& item, double fraction);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Rows are dragged onto the sidebar's groups: a drag carries the owner
    // tag and path of each item, one "owner\tpath" line each.
    static constexpr const char* kItemsMimeType = "application/x-ombrel-items";
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // The owner tag and path of each dragged item.
    static QList<QPair<QString, QString>> draggedItems(const QMimeData* data);

    // Waits for the thumbnails being decoded (tests, going away).
    void waitForIcons();

private:
    QPixmap icon(const FileModelPtr& item) const;
    // Rebuilds the table of rows by item.
    void indexRows();

    ItemJobs& m_jobs;
    // Where hidden items are, for their icons; taken at each setItems.
    HidingEngine m_engine;
    QList<FileModelPtr> m_items;
    QHash<const FileModel*, int> m_rows;
    QHash<const FileModel*, double> m_progress;
    // Where each shown item's thumbnail would be (worked out once).
    mutable QHash<const FileModel*, QString> m_thumbnailPaths;
    // Thumbnails by item, the desktop's icons by kind.
    mutable QHash<QString, QPixmap> m_thumbnails;
    mutable QHash<QString, QPixmap> m_kindIcons;
    mutable QHash<QString, QString> m_kinds;
    mutable QSet<QString> m_loading;
    // Loads under way whose result came too early to be kept.
    mutable QSet<QString> m_stale;
    // Last: waited for before anything its tasks post to goes away.
    mutable QThreadPool m_iconPool;
};
