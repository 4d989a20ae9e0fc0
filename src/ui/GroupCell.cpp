/*
 * A widget form of one sidebar row, built from child widgets placed by hand: an icon label, a
 * frameless read-only line edit for the name, a count label and an add button that is hidden by
 * default. The children ignore the mouse, so the cell itself receives releases and double clicks
 * and forwards them, with its row, to callbacks set by the sidebar. setIsEditingName turns the
 * name into a focused, editable field. An event filter turns Return, Enter, Escape and most focus
 * losses into endEditNameBlock calls, but only setIsEditingName(false) leaves editing and adopts
 * the typed text. m_fullName always keeps the whole name, while fitName may show it shrunk or cut.
 */
#include "GroupCell.h"

#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// These offsets match the ones GroupRowDelegate uses to paint the same row.
constexpr int kIconX = 8;
constexpr int kIconSize = 18;
constexpr int kNameX = 32;
constexpr int kCountWidth = 32;

} // namespace

GroupCell::GroupCell(const GroupModelPtr& group, QWidget* parent)
    : QWidget(parent), m_group(group)
{
    setFixedHeight(kRowHeight);
    setAttribute(Qt::WA_Hover);

    m_icon = new QLabel(this);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setAlignment(Qt::AlignCenter);

    // This localized placeholder is shown until setNameText gives the row its group's name.
    m_fullName = localizedStringForKey(QStringLiteral("group_Item4"));
    m_name = new QLineEdit(m_fullName, this);
    m_name->setFrame(false);
    m_name->setReadOnly(true);
    m_name->setFocusPolicy(Qt::NoFocus);
    m_name->setContextMenuPolicy(Qt::NoContextMenu);
    // While not editing, clicks pass through the field to the cell; setIsEditingName reverses
    // this.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_name->setFont(Theme::font(13, Theme::kBoldFamily));
    // The filter acts only while editing; see eventFilter.
    m_name->installEventFilter(this);
    setNameColor(Theme::C6);

    m_count = new QLabel(this);
    m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::cssColor(Theme::C8)));

    m_add = new QToolButton(this);
    m_add->setAutoRaise(true);
    m_add->setFocusPolicy(Qt::NoFocus);
    m_add->setIcon(QIcon(QPixmap::fromImage(
        Resources::imageWithfileName(QStringLiteral("About/AddGroupButtonCollapsed.png")))));
    m_add->setIconSize(QSize(14, 14));
    m_add->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_add->hide();
    // A click on the add button is reported exactly like a left click on the row.
    connect(m_add, &QToolButton::clicked, this, [this] {
        if (leftMouseUp)
            leftMouseUp(row);
    });
    layoutParts();
}

GroupCell::~GroupCell()
{
    // The field loses its focus as it goes: that is no end of editing.
    m_name->removeEventFilter(this);
}

void GroupCell::setSelected(bool selected)
{
    // Skipping an unchanged state avoids a needless repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void GroupCell::setIsHeader(bool header)
{
    // Header rows reserve no room for a count, so the name field is laid out again.
    m_isHeader = header;
    if (header)
        setNameColor(Theme::C5);
    layoutParts();
}

void GroupCell::setIsAddItem(bool addRow)
{
    // An add row shows no name of its own; enterEvent puts the hint text in the field while the
    // pointer is over the row.
    m_isAddItem = addRow;
    m_add->setVisible(addRow);
    if (addRow) {
        m_fullName.clear();
        m_name->clear();
    }
}

void GroupCell::setIsEditingName(bool editing)
{
    // Without this guard, a repeated call would reset the text and selection of a field that is
    // already being edited.
    if (m_editing == editing)
        return;
    m_editing = editing;
    m_name->setReadOnly(!editing);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents, !editing);
    m_name->setFocusPolicy(editing ? Qt::StrongFocus : Qt::NoFocus);
    // fitName may have shrunk or cut the shown name, so the whole name is restored at full size.
    // Selecting all of it makes the first keystroke replace it.
    if (editing) {
        m_name->setFont(Theme::font(13, Theme::kBoldFamily));
        m_name->setText(m_fullName);
        m_name->setStyleSheet(
            QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid %1;"
                           " border-radius: 3px; }")
                .arg(Theme::cssColor(Theme::accent())));
        m_name->setFocus(Qt::OtherFocusReason);
        m_name->selectAll();
    } else {
        // The typed text is read into m_fullName before fitName, because fitName overwrites the
        // field with a possibly cut version. The colour becomes C8, not the C6 set at
        // construction.
        m_name->deselect();
        m_name->clearFocus();
        setNameColor(Theme::C8);
        m_fullName = m_name->text();
        fitName();
    }
}

QString GroupCell::nameText() const
{
    // While it is edited, what is typed; otherwise the whole name, however it is shown.
    return m_editing ? m_name->text() : m_fullName;
}

// While editing, only the field's text changes, and the cursor moves to the start so the beginning
// of the name is visible. Otherwise the name is fitted again.
void GroupCell::setNameText(const QString& name)
{
    m_fullName = name;
    if (m_editing) {
        m_name->setText(name);
        m_name->setCursorPosition(0);
        return;
    }
    fitName();
}

void GroupCell::fitName()
{
    // A name longer than its row (a long translation, a drive's long name) is
    // set a little smaller, down to a size still easy to read; past that its
    // end is cut with an ellipsis, and the whole name is in the tooltip.
    constexpr double kPoints = 13, kSmallest = 10;
    QFont font = Theme::font(kPoints, Theme::kBoldFamily);
    // Eight points are kept for the field's inner margins. A field not yet laid out (width 0)
    // gives room -8.
    const int room = m_name->width() - 8;
    // While editing, the field holds the whole text at full size, so there is nothing to fit.
    if (m_editing)
        return;
    // When room is 0 or less, the font stays at 13 points and the whole name is shown uncut.
    if (room > 0) {
        // Sizes are tried from 13 down to 10 in half-point steps, seven in all. Example: with room
        // 100 and a name 120 wide at 13 points, it is about 101 wide at 11 and 97 at 10.5, so 10.5
        // is used. If even 10 is too wide, the font stays at 10 and the text is cut below.
        for (double points = kPoints; points >= kSmallest; points -= 0.5) {
            font.setPointSizeF(points);
            if (QFontMetrics(font).horizontalAdvance(m_fullName) <= room)
                break;
        }
    }
    m_name->setFont(font);
    const QFontMetrics metrics(font);
    const QString shown = room <= 0 || metrics.horizontalAdvance(m_fullName) <= room
                              ? m_fullName
                              : metrics.elidedText(m_fullName, Qt::ElideRight, room);
    // A tooltip is set only when the shown text differs from the whole name.
    m_name->setToolTip(shown == m_fullName ? QString() : m_fullName);
    m_name->setText(shown);
    // The cursor moves to the start so the field shows the start of the name rather than its end.
    m_name->setCursorPosition(0);
}

void GroupCell::setCount(qsizetype count)
{
    // A count of zero or less leaves the label empty.
    m_count->setText(count >= 1 ? QString::number(count) : QString());
}

void GroupCell::setIcon(const QString& imageName)
{
    // An empty name or an image that fails to load leaves the icon blank.
    QImage image = imageName.isEmpty() ? QImage() : Resources::imageWithfileName(imageName);
    if (image.isNull()) {
        m_icon->clear();
        return;
    }
    // The image is scaled to 18 points times the pixel ratio and tagged with that ratio, so it
    // still draws 18 points wide but stays sharp. At ratio 2 that is 36×36 pixels.
    const qreal ratio = devicePixelRatioF();
    image = image.scaled(QSize(kIconSize, kIconSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    m_icon->setPixmap(pixmap);
}

void GroupCell::setNameColor(const QColor& color)
{
    // The whole field style sheet is replaced, including the white editing style set by
    // setIsEditingName.
    m_name->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; }").arg(Theme::cssColor(color)));
}

void GroupCell::layoutParts()
{
    // Example with width 200: the icon sits at (8, 6), 18 square; a content row's name field spans
    // x 28 to 164 (136 wide; 168 for a header); the count sits at x 162, 32 wide; the add button
    // is 20 square at (26, 5). fitName runs after the field is sized, because it measures the
    // field's width.
    const int w = width();
    m_icon->setGeometry(kIconX, (kRowHeight - kIconSize) / 2, kIconSize, kIconSize);
    // Content rows keep room for the count on the right.
    const int nameWidth = std::max(0, w - kNameX - (m_isHeader ? 0 : kCountWidth));
    m_name->setGeometry(kNameX - 4, 4, nameWidth, kRowHeight - 8);
    fitName();
    m_count->setGeometry(w - kCountWidth - 6, 0, kCountWidth, kRowHeight);
    m_add->setGeometry(kNameX - 6, (kRowHeight - 20) / 2, 20, 20);
}

void GroupCell::setDropHighlighted(bool highlighted)
{
    if (m_dropHighlighted == highlighted)
        return;
    m_dropHighlighted = highlighted;
    update();
}

void GroupCell::paintEvent(QPaintEvent*)
{
    // With neither state set, nothing is painted and the parent's background shows through.
    if (!m_selected && !m_dropHighlighted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres so it draws crisp. The drop
    // outline uses a 2-pixel pen, so it is inset by 1, and it is drawn over any selection.
    if (m_selected) {
        QColor fill = Theme::C4;
        fill.setAlphaF(0.4f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(path, fill);
        painter.setPen(QPen(Theme::C7, 1));
        painter.drawPath(path);
    }
    if (m_dropHighlighted) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.setPen(QPen(Theme::accent(), 2));
        painter.drawPath(path);
    }
}

void GroupCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // All child geometry depends on the cell's width, so it is recomputed on every resize.
    layoutParts();
}

void GroupCell::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the cell, after dragging out of it, counts as no click.
    const QPointF p = event->position();
    OMB_LOG("func:%s p.x:%f --p.y:%f", Q_FUNC_INFO, p.x(), p.y());
    if (!rect().contains(p.toPoint()))
        return;
    // A right release also passes the global position, where the sidebar can open a menu.
    if (event->button() == Qt::LeftButton && leftMouseUp)
        leftMouseUp(row);
    else if (event->button() == Qt::RightButton && rightMouseUp)
        rightMouseUp(event->globalPosition().toPoint(), row);
}

void GroupCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt also delivers release events around a double click, so leftMouseUp has run for this row
    // too.
    if (event->button() == Qt::LeftButton && doubleClicked)
        doubleClicked(row);
}

void GroupCell::enterEvent(QEnterEvent* event)
{
    // The six leading spaces keep the hint clear of the add button, which overlaps the start of
    // the field. The hint is drawn in C5 at half opacity.
    QWidget::enterEvent(event);
    if (!m_isAddItem)
        return;
    m_name->setText(QStringLiteral("      ") + localizedStringForKey(QStringLiteral("AddItemPlString")));
    setNameColor(QColor(Theme::C5.red(), Theme::C5.green(), Theme::C5.blue(), 128));
}

void GroupCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_isAddItem)
        m_name->clear();
}

void GroupCell::endEditing(bool committed)
{
    // This only reports the end of editing; the cell stays editable until setIsEditingName(false)
    // is called.
    if (!m_editing)
        return;
    if (endEditNameBlock)
        endEditNameBlock(row, committed);
}

bool GroupCell::eventFilter(QObject* watched, QEvent* event)
{
    // Events for other objects, and events while not editing, get the default handling.
    if (watched != m_name || !m_editing)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape reports a cancel and the other two keys report a commit. The key is consumed so
        // the field does not act on it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            endEditing(key != Qt::Key_Escape);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Switching windows or opening a menu leaves the name being edited.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Any other focus loss, such as a click elsewhere in the window, commits the name.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            endEditing(true);
    }
    return QWidget::eventFilter(watched, event);
}
