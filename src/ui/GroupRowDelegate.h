#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints one 30-point row of the sidebar (SidebarModel): a section header
// with its picture, a group with its notes count, or an add row with its
// button and, under the pointer, its hint. The selected group is filled and
// framed, the group a drag would drop into is outlined. A group is renamed
// in a field over its name (the sidebar opens and closes it); Return ends
// the rename, Escape cancels it, and so does moving the focus elsewhere in
// the window, but not switching windows or opening a menu.
class GroupRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    explicit GroupRowDelegate(QObject* parent = nullptr);

    // Where a row's name is written (and its rename field lies).
    static QRect nameRect(const QRect& row, bool header);
    // The font and text a name is shown in within a width: set a little
    // smaller, down to a size still easy to read, and past that cut with an
    // ellipsis.
    static std::pair<QFont, QString> fittedName(const QString& name, int width);

    // The row outlined as the target of a drag, if any.
    void setDropTarget(const QModelIndex& index);
    QModelIndex dropTarget() const { return m_dropTarget; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    // The rename field of a row wants to close: committed (Return, focus
    // moved elsewhere) or cancelled (Escape).
    void editingEnded(QWidget* editor, bool committed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPersistentModelIndex m_dropTarget;
};
