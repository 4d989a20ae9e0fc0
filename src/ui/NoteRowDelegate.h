#pragma once

#include <QStyledItemDelegate>

// Paints one row of the notes list (NotesListModel): the note's title in
// bold over its date, on the list's own row background (the pane's style
// sheet draws the selected row and the line under each row). A note is
// renamed in a field over its title: Return or moving the focus away keeps
// the new title, Escape drops it.
class NoteRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NoteRowDelegate(QObject* parent = nullptr);

    // The row's height: at least 50, more where the language's script needs it.
    static int rowHeight();
    static QFont titleFont();
    static QFont dateFont();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
