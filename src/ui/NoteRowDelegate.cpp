/*
 * Draws each notes-list row from the model's display and date roles, using the view style's
 * background and this file's own fonts and colours. lines() splits a row into title and date
 * areas. paint and updateEditorGeometry both use that split, so the painted title and the rename
 * field sit in the same place. rowHeight and sizeHint size a row from the same fonts that are
 * later painted.
 */
#include "NoteRowDelegate.h"

#include "NotesListModel.h"
#include "Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

namespace {

// Row and layout sizes in pixels: rows are never shorter than kMinimumHeight, kMarginX and
// kMarginY pad the row's edges, and kSpacing separates the two lines.
constexpr int kMinimumHeight = 50;
constexpr int kMarginX = 12;
constexpr int kMarginY = 6;
constexpr int kSpacing = 2;

const QColor kTitleColour(206, 206, 208);
const QColor kDateColour(170, 171, 177);

// Where the title and the date lie in a row: two lines sharing the room
// left between the margins.
std::pair<QRect, QRect> lines(const QRect& row)
{
    // Any height beyond the two lines and the spacing is split between them. For example, a
    // 50-pixel row gives an inside of 38; with a 16-pixel title and a 14-pixel date, extra is 6.
    // The title then gets 19 and the date starts 2 pixels lower with 17. When the row is too
    // short, extra stays 0 rather than going negative.
    const QRect inside = row.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    const int title = QFontMetrics(NoteRowDelegate::titleFont()).height();
    const int date = QFontMetrics(NoteRowDelegate::dateFont()).height();
    const int extra = std::max(0, inside.height() - kSpacing - title - date);
    const int titleHeight = title + extra / 2;
    const QRect titleRect(inside.x(), inside.y(), inside.width(), titleHeight);
    const QRect dateRect(inside.x(), titleRect.bottom() + 1 + kSpacing, inside.width(),
                         inside.height() - titleHeight - kSpacing);
    return {titleRect, dateRect};
}

} // namespace

NoteRowDelegate::NoteRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont NoteRowDelegate::titleFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSize(12);
    return font;
}

QFont NoteRowDelegate::dateFont()
{
    return Theme::font(11);
}

int NoteRowDelegate::rowHeight()
{
    // Two lines of their own fonts, whatever the language's script needs.
    // (Chinese and Japanese faces run a few pixels taller than the Latin one.)
    return std::max(kMinimumHeight, kMarginY + QFontMetrics(titleFont()).height() + 3 + kSpacing +
                                        QFontMetrics(dateFont()).height() + 3 + kMarginY);
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A row with no width yet is given 250 so the hint is never empty; the height never depends on
    // the index.
    return {option.rect.width() > 0 ? option.rect.width() : 250, rowHeight()};
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    // The row's background as the view's style draws it, without its text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Clearing the text and the HasDisplay feature makes the style draw only the background and
    // selection, so the title is not drawn twice.
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const auto [titleRect, dateRect] = lines(option.rect);
    // The clip keeps long titles inside the row, and save/restore hands the painter back unchanged
    // for the next row.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(titleFont());
    painter->setPen(kTitleColour);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->setFont(dateFont());
    painter->setPen(kDateColour);
    painter->drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(NotesListModel::DateRole).toString());
    painter->restore();
}

QWidget* NoteRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("noteRenameField"));
    // The field uses the same font as the painted title, so the text does not jump when editing
    // starts.
    field->setFont(titleFont());
    return field;
}

void NoteRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    // Qt can call this again while the field is open, for instance when the model's data changes.
    // A field the user has already typed in keeps its text instead of being reset to the model's
    // title.
    if (!field || field->isModified())
        return; // what is typed stays
    field->setText(index.data(Qt::EditRole).toString());
    // Selecting all means the first key typed replaces the old title.
    field->selectAll();
}

void NoteRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    // Over the title, as tall as the field needs.
    const QRect title = lines(option.rect).first;
    const int height = std::max(title.height(), editor->sizeHint().height());
    // The field is centred on the title line. If the field's size hint is taller than the line, it
    // extends equally above and below. For example, a 24-pixel field over a 19-pixel title starts
    // 12 pixels above the title's centre.
    editor->setGeometry(title.x(), title.center().y() - height / 2, title.width(), height);
}
