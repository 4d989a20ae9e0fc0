#pragma once

#include "model/FileModel.h"

#include <QAbstractListModel>

// The rows of the notes list: the shown notes (NotesPane sorts and filters
// them) with their titles and dates. The model only reads the notes: a
// title typed in a row's field is handed on as renameRequested, and the
// pane renames the note and shows the notes again.
class NotesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        DateRole = Qt::UserRole + 1, // the note's date as a row shows it
    };

    explicit NotesListModel(QObject* parent = nullptr);

    // Shows these notes, in this order. Rows of notes shown before keep
    // their place (only those whose title or date changed are repainted);
    // one block of notes added or removed is one insert or remove, one note
    // moved elsewhere one move; any other change resets the rows.
    void setNotes(const QList<FileModelPtr>& notes);
    FileModelPtr noteAt(int row) const;
    QModelIndex indexOf(const FileModelPtr& note) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A new title (trimmed, not empty, not the present one) is handed on;
    // the rows change when the pane shows the renamed note.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void renameRequested(const FileModelPtr& note, const QString& title);

private:
    struct Row
    {
        FileModelPtr note;
        QString title;
        QString date;
    };
    static Row rowFor(const FileModelPtr& note);

    QList<Row> m_rows;
};
