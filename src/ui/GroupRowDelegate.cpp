/*
 * Paints sidebar rows straight from SidebarModel's roles (kind, icon, display name, count) with
 * the same geometry the GroupCell widget uses. nameRect and fittedName are shared by painting and
 * tooltips, so a tooltip appears exactly when the painted name was cut. The drop target is a
 * persistent index, so it keeps pointing at its row when rows move. For renaming, createEditor
 * makes a styled line edit and setModelData writes nothing. The view installs the delegate as the
 * editor's event filter, and eventFilter turns Return, Enter, Escape and focus loss into
 * editingEnded for the sidebar to act on.
 */
#include "GroupRowDelegate.h"

#include "SidebarModel.h"
#include "Theme.h"
#include "app/Localization.h"
#include "app/Resources.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

constexpr int kIconX = 8;
constexpr int kIconSize = 18;
constexpr int kNameX = 32;
constexpr int kCountWidth = 32;
constexpr int kAddButtonSize = 20;
constexpr int kAddIconSize = 14;
// The name's text sits this far inside its field (the field's own margins).
constexpr int kTextInset = 2;
constexpr double kNamePoints = 13;
constexpr double kSmallestPoints = 10;

SidebarModel::Kind kindOf(const QModelIndex& index)
{
    // The kind is stored in the model as an int under KindRole.
    return SidebarModel::Kind(index.data(SidebarModel::KindRole).toInt());
}

// A picture of the sidebar at a size, for a pixel ratio; made once.
QPixmap picture(const QString& name, int size, qreal ratio)
{
    // This cache lives for the whole program. The key holds name, size and ratio (for example
    // "Foo.png@18x2"), so each pixel ratio gets its own pixmap. A failed load stores a null
    // pixmap, so it is not retried, and drawCentred skips it.
    static QHash<QString, QPixmap> made;
    const QString key = QStringLiteral("%1@%2x%3").arg(name).arg(size).arg(ratio);
    auto found = made.find(key);
    if (found == made.end()) {
        QImage image = Resources::imageWithfileName(name);
        QPixmap pixmap;
        if (!image.isNull()) {
            image = image.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(ratio);
        }
        found = made.insert(key, pixmap);
    }
    return *found;
}

void drawCentred(QPainter* painter, const QRect& box, const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    // The pixmap's size in points, not pixels, is centred in the box. Example: a 14-point icon in
    // a 20-point box is offset by 3 on each axis.
    const QSize size = pixmap.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(QPoint(box.x() + (box.width() - size.width()) / 2,
                                     box.y() + (box.height() - size.height()) / 2),
                              size),
                        pixmap);
}

// Writes a line of text in a field's rectangle as a frameless line edit
// would: inset, vertically centred.
void drawFieldText(QPainter* painter, const QRect& field, const QFont& font, const QColor& colour,
                   const QString& text)
{
    // Example: a 22-high field leaves 20 inside; with a font 17 high, top = y + (20 - 17 + 1) / 2
    // = y + 2. The clip keeps long text inside the field, and save/restore keeps the clip, font
    // and pen from leaking to later drawing.
    const QRect inside = field.adjusted(kTextInset, 1, -kTextInset, -1);
    const QFontMetrics metrics(font);
    const int top = inside.y() + (inside.height() - metrics.height() + 1) / 2;
    painter->save();
    painter->setClipRect(inside);
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(QRect(inside.x(), top, inside.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      text);
    painter->restore();
}

} // namespace

GroupRowDelegate::GroupRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect GroupRowDelegate::nameRect(const QRect& row, bool header)
{
    // Content rows keep room for the count on the right.
    const int width = std::max(0, row.width() - kNameX - (header ? 0 : kCountWidth));
    // The field sits 28 points in from the row and 4 down, and is 22 high, matching GroupCell's
    // name field.
    return {row.x() + kNameX - 4, row.y() + 4, width, kRowHeight - 8};
}

std::pair<QFont, QString> GroupRowDelegate::fittedName(const QString& name, int width)
{
    QFont font = Theme::font(kNamePoints, Theme::kBoldFamily);
    // A width of 8 or less leaves no room, so the name is returned whole at 13 points.
    const int room = width - 8;
    if (room <= 0)
        return {font, name};
    // The first half-point size from 13 down to 10 that fits is returned. If none fits, the loop
    // leaves the font at 10 and the name is cut with an ellipsis to fit the room.
    for (double points = kNamePoints; points >= kSmallestPoints; points -= 0.5) {
        font.setPointSizeF(points);
        if (QFontMetrics(font).horizontalAdvance(name) <= room)
            return {font, name};
    }
    return {font, QFontMetrics(font).elidedText(name, Qt::ElideRight, room)};
}

void GroupRowDelegate::setDropTarget(const QModelIndex& index)
{
    // Setting the same index again causes no repaint.
    if (m_dropTarget == index)
        return;
    // The old target is kept so its outline can be cleared. Repaints happen only when the parent
    // is an item view.
    const QPersistentModelIndex old = m_dropTarget;
    m_dropTarget = index;
    // The view repaints both rows.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) {
        if (old.isValid())
            view->update(old);
        if (index.isValid())
            view->update(index);
    }
}

QSize GroupRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width falls back to 200 when the option has no width yet; the height is always one row.
    return {option.rect.width() > 0 ? option.rect.width() : 200, kRowHeight};
}

void GroupRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const QRect row = option.rect;
    const SidebarModel::Kind kind = kindOf(index);
    const bool header = kind == SidebarModel::Kind::Header;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The same fill and outline as GroupCell: C4 at 40% with a 1-pixel C7 line.
    if (option.state & QStyle::State_Selected) {
        QColor fill = Theme::C4;
        fill.setAlphaF(0.4f);
        QPainterPath path;
        path.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->fillPath(path, fill);
        painter->setPen(QPen(Theme::C7, 1));
        painter->drawPath(path);
    }
    // The validity check keeps an invalid target from matching an invalid index.
    if (m_dropTarget.isValid() && m_dropTarget == index) {
        QPainterPath path;
        path.addRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 4, 4);
        painter->setPen(QPen(Theme::accent(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }

    // The pixel ratio comes from the paint device, or 1.0 when there is none.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString icon = index.data(SidebarModel::IconRole).toString();
    if (!icon.isEmpty()) {
        drawCentred(painter,
                    QRect(row.x() + kIconX, row.y() + (kRowHeight - kIconSize) / 2, kIconSize, kIconSize),
                    picture(icon, kIconSize, ratio));
    }

    const QRect field = nameRect(row, header);
    // The add icon is loaded once and drawn at 14 points, centred where GroupCell places its
    // 20-point button. The hint text appears only while the row is under the pointer.
    if (kind == SidebarModel::Kind::AddRow) {
        // Drawn as the flat tool button of the row used to draw it: the icon at its size, centred.
        static const QIcon add(QPixmap::fromImage(
            Resources::imageWithfileName(QStringLiteral("About/AddGroupButtonCollapsed.png"))));
        drawCentred(painter,
                    QRect(row.x() + kNameX - 6, row.y() + (kRowHeight - kAddButtonSize) / 2, kAddButtonSize,
                          kAddButtonSize),
                    add.pixmap(QSize(kAddIconSize, kAddIconSize), ratio));
        if (option.state & QStyle::State_MouseOver) {
            drawFieldText(painter, field, Theme::font(kNamePoints, Theme::kBoldFamily),
                          QColor(Theme::C5.red(), Theme::C5.green(), Theme::C5.blue(), 128),
                          QStringLiteral("      ") +
                              localizedStringForKey(QStringLiteral("AddItemPlString")));
        }
    } else {
        // Headers are written in C5 and groups in C6, using the font and the possibly cut text
        // from fittedName.
        const auto [font, shown] = fittedName(index.data(Qt::DisplayRole).toString(), field.width());
        drawFieldText(painter, field, font, header ? Theme::C5 : Theme::C6, shown);
    }

    const QVariant count = index.data(SidebarModel::CountRole);
    // A count is drawn only when the role holds a value of 1 or more. It is right-aligned in 32
    // points ending 6 in from the row's right edge, as in GroupCell.
    if (count.isValid() && count.toLongLong() >= 1) {
        painter->setFont(option.font);
        painter->setPen(Theme::C8);
        painter->drawText(QRect(row.right() + 1 - kCountWidth - 6, row.y(), kCountWidth, kRowHeight),
                          Qt::AlignRight | Qt::AlignVCenter, QString::number(count.toLongLong()));
    }
    painter->restore();
}

bool GroupRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Help events other than tooltips, and events for invalid indexes, go to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A name cut to fit shows whole in the tooltip.
    const QString name = index.data(Qt::DisplayRole).toString();
    const QRect field = nameRect(option.rect, kindOf(index) == SidebarModel::Kind::Header);
    // The tooltip appears only for a cut name with the pointer over its field. Passing the field
    // as the tooltip's area hides it once the pointer leaves that area. Returning true in every
    // case keeps the base class from showing a tooltip of its own.
    if (kindOf(index) != SidebarModel::Kind::AddRow && fittedName(name, field.width()).second != name &&
        field.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), name, view->viewport(), field);
    } else {
        QToolTip::hideText();
    }
    return true;
}

QWidget* GroupRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const
{
    // The field has the same white, accent-bordered look as GroupCell's name while it is edited.
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("groupNameField"));
    field->setFrame(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setFont(Theme::font(kNamePoints, Theme::kBoldFamily));
    field->setStyleSheet(QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid %1;"
                                        " border-radius: 3px; }")
                             .arg(Theme::cssColor(Theme::accent())));
    return field;
}

void GroupRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view calls this again when the model's data changes while the field is open; without
    // this check, such a refresh would overwrite what was typed.
    auto* field = qobject_cast<QLineEdit*>(editor);
    // Once opened, the field keeps what is typed in it.
    if (field && !field->isModified())
        field->setText(index.data(Qt::EditRole).toString());
}

void GroupRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The sidebar saves the name through the group operations (editingEnded);
    // the model only reads the lists.
}

void GroupRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    // The editor covers exactly the area where the name is painted.
    editor->setGeometry(nameRect(option.rect, kindOf(index) == SidebarModel::Kind::Header));
}

bool GroupRowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Only widgets, which are the editors this filter is installed on, are handled.
    auto* editor = qobject_cast<QWidget*>(watched);
    if (!editor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed, so the view's own Return and Escape handling never closes the
        // field; closing it is left to the sidebar.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            emit editingEnded(editor, key != Qt::Key_Escape);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Switching windows or opening a menu leaves the name being edited.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Any other focus loss, such as a click elsewhere in the window, reports a commit.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            emit editingEnded(editor, true);
    }
    // Nothing else: the view's own handling would close the field on its own terms.
    return false;
}
