#pragma once

#include <QStyledItemDelegate>

// Paints one 60-point row of the item list (thumbnail, name, size or
// location, damage sign, state caption, visibility toggle with the job's
// progress, reveal or cancel button) and turns clicks on its buttons into
// signals. Nothing per row lives between two paints.
class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;

    // The clickable and marked places of a row.
    enum class Part
    {
        None,
        Icon,   // the thumbnail (a click there selects the row, as anywhere but a button)
        Toggle, // the visibility toggle
        Reveal, // the reveal button (while no job runs on the item)
        Cancel, // the cancel button (while the engine copies the item)
        Damage, // the damage sign
    };

    explicit ItemRowDelegate(QObject* parent = nullptr);

    // Where the thumbnail, the toggle or the button lies in a row of the given rectangle.
    static QRect partRect(const QRect& row, Part part);
    // The part under a point of a row drawn in font, as the row is now
    // (Reveal and Cancel take turns; the damage sign counts while it is shown).
    static Part partAt(const QRect& row, const QModelIndex& index, const QPoint& point, const QFont& font);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void toggleClicked(const QModelIndex& index);
    void revealClicked(const QModelIndex& index);
    void cancelClicked(const QModelIndex& index);

private:
    QModelIndex m_pressed;
    Part m_pressedPart = Part::None;
};
