/*
 * Paints each row of the item list and turns clicks and tooltips on a row into actions. Every row
 * is measured from right to left by layoutFor: the button sits at the right edge, then the toggle,
 * the state caption sized to its text, the damage badge, and the icon and two text lines fill the
 * rest. paint draws into that layout, and partAt hit-tests the same layout, so what is drawn and
 * what is clicked always agree. editorEvent remembers the press and emits toggleClicked,
 * revealClicked or cancelClicked only when the release lands on the same row and part.
 */
#include "ItemRowDelegate.h"

#include "ItemListModel.h"
#include "Theme.h"
#include "app/Localization.h"
#include "app/Resources.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace {

const QColor kToggleColor = Theme::C3;
const QColor kDescriptionColor = Theme::C5; // also the hidden state
const QColor kVisibleColor(255, 190, 50);      // the visible state
const QColor kSelectedBorder(126, 138, 154);
const QColor kSelectedBackground(Theme::C4.red(), Theme::C4.green(), Theme::C4.blue(), 102); // C4 at 40 %
const QColor kLineColor = Theme::C1;

// Each side loses 4 + 12 = 16 px: a row spanning x 0..399 keeps content from 16 to 383.
constexpr int kOuterMargin = 4;
constexpr int kInnerMargin = 12;
constexpr int kSpacing = 10;
constexpr int kButtonSize = 24;
constexpr int kToggleSize = 20;
constexpr int kBadgeSize = 18;

// The pictures of a row, read once.
const QImage& picture(const char* name)
{
    // Entries are inserted even when the image fails to load, so a missing resource is looked up
    // only once and then stays a null image.
    static QHash<QByteArray, QImage> pictures;
    auto found = pictures.find(name);
    if (found == pictures.end())
        found = pictures.insert(name, Resources::imageWithfileName(QString::fromLatin1(name)));
    return *found;
}

const QPixmap& warningSign()
{
    // Built on the first call from the current style's warning icon, at badge size.
    static const QPixmap sign =
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kBadgeSize, kBadgeSize);
    return sign;
}

QRect content(const QRect& row)
{
    // The bottom pixel is left out because paint draws the separator line there.
    return row.adjusted(kOuterMargin + kInnerMargin, 0, -(kOuterMargin + kInnerMargin), -1);
}

// Where everything of a row goes; the caption's width follows its text.
struct Layout
{
    QRect icon;
    QRect texts;
    QRect badge;
    QRect state;
    QRect toggle;
    QRect button;
};

// Worked example for content 16..383 and a 50 px caption: button 360..383, toggle 330..349, state
// 270..319, badge 242..259. The texts then end at 232 with a badge or at 260 without one.
Layout layoutFor(const QRect& row, const QString& state, const QFontMetrics& metrics, bool damaged)
{
    const QRect c = content(row);
    const int middle = c.center().y();
    Layout layout;
    layout.button = QRect(c.right() + 1 - kButtonSize, middle - kButtonSize / 2, kButtonSize, kButtonSize);
    layout.toggle =
        QRect(layout.button.left() - kSpacing - kToggleSize, middle - kToggleSize / 2, kToggleSize, kToggleSize);
    const int stateWidth = metrics.horizontalAdvance(state);
    layout.state = QRect(layout.toggle.left() - kSpacing - stateWidth, c.top(), stateWidth, c.height());
    layout.badge =
        QRect(layout.state.left() - kSpacing - kBadgeSize, middle - kBadgeSize / 2, kBadgeSize, kBadgeSize);
    layout.icon = QRect(c.left(), middle - ItemListModel::kIconSize / 2, ItemListModel::kIconSize,
                        ItemListModel::kIconSize);
    // The badge rect is computed even when there is no damage; in that case the texts run over it,
    // which is why partAt checks the damage text before the badge.
    const int textsRight = (damaged ? layout.badge.left() : layout.state.left()) - kSpacing;
    layout.texts = QRect(QPoint(layout.icon.right() + 1 + kSpacing, c.top()), QPoint(textsRight, c.bottom()));
    return layout;
}

Layout layoutFor(const QRect& row, const QModelIndex& index, const QFont& font)
{
    // A row counts as damaged when its DamageRole text is not empty.
    return layoutFor(row, index.data(ItemListModel::StateTextRole).toString(), QFontMetrics(font),
                     !index.data(ItemListModel::DamageRole).toString().isEmpty());
}

void paintToggle(QPainter* painter, const QRect& rect, bool visible, bool enabled, double progress)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    QPainterPath circle;
    circle.addRoundedRect(box, box.width() / 2, box.height() / 2);
    // Progress strictly between 0 and 1 draws a fill across the clipped circle instead of the
    // picture. For example, 0.25 on the 18 px box fills 4.5 px from the left.
    if (progress > 0 && progress < 1) {
        painter->save();
        painter->setClipPath(circle);
        painter->fillRect(QRectF(box.left(), box.top(), box.width() * progress, box.height()), kToggleColor);
        painter->restore();
    } else {
        const QImage& image = picture(visible ? "About/visableon.png" : "About/visableoff.png");
        if (!image.isNull())
            painter->drawImage(box.adjusted(3, 3, -3, -3), image);
        else if (visible)
            painter->fillPath(circle, kVisibleColor);
    }
    // The ring is drawn darker while the row is busy, so a disabled toggle stays visible.
    painter->setPen(QPen(enabled ? kToggleColor : kToggleColor.darker(160), 2));
    painter->drawPath(circle);
    painter->restore();
}

bool isWorking(const QModelIndex& index)
{
    // Both ends are excluded, so 0 (not started) and 1 (done) show the reveal button rather than
    // cancel.
    const double progress = index.data(ItemListModel::ProgressRole).toDouble();
    return progress > 0 && progress < 1;
}

} // namespace

ItemRowDelegate::ItemRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ItemRowDelegate::partRect(const QRect& row, Part part)
{
    // The toggle and the button keep their places whatever the caption says.
    const Layout layout = layoutFor(row, QString(), QFontMetrics(QApplication::font()), false);
    switch (part) {
    case Part::Icon:
        return layout.icon;
    case Part::Toggle:
        return layout.toggle;
    case Part::Reveal:
    case Part::Cancel:
        return layout.button;
    // The badge's place depends on the caption's width, so no fixed rect can be given for it; both
    // cases return an empty QRect.
    case Part::Damage:
    case Part::None:
        break;
    }
    return {};
}

ItemRowDelegate::Part ItemRowDelegate::partAt(const QRect& row, const QModelIndex& index, const QPoint& point,
                                               const QFont& font)
{
    const Layout layout = layoutFor(row, index, font);
    // Checks run in this order: icon, toggle, button, badge. The button is reported as Cancel
    // while progress is between 0 and 1, matching the picture that paint shows.
    if (layout.icon.contains(point))
        return Part::Icon;
    if (layout.toggle.contains(point))
        return Part::Toggle;
    if (layout.button.contains(point))
        return isWorking(index) ? Part::Cancel : Part::Reveal;
    if (!index.data(ItemListModel::DamageRole).toString().isEmpty() && layout.badge.contains(point))
        return Part::Damage;
    return Part::None;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Falls back to 400 px when the option has no width yet; the height is always kRowHeight.
    return {option.rect.width() > 0 ? option.rect.width() : 400, kRowHeight};
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect row = option.rect;
    const QString state = index.data(ItemListModel::StateTextRole).toString();
    const QString damage = index.data(ItemListModel::DamageRole).toString();
    const bool visible = index.data(ItemListModel::VisibleRole).toBool();
    const bool working = index.data(ItemListModel::WorkingRole).toBool();
    const double progress = index.data(ItemListModel::ProgressRole).toDouble();
    const QFontMetrics metrics(option.font);
    const Layout layout = layoutFor(row, state, metrics, !damage.isEmpty());

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The selection frame keeps only the outer margin, so it is wider than the content.
    const QRect frame = row.adjusted(kOuterMargin, 0, -kOuterMargin, -1);
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->fillPath(path, kSelectedBackground);
        painter->setPen(QPen(kSelectedBorder, 1));
        painter->drawPath(path);
        painter->restore();
    }

    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!icon.isNull()) {
        const QSize size = icon.size().scaled(layout.icon.size(), Qt::KeepAspectRatio);
        const QRect target(layout.icon.center() - QPoint(size.width() / 2, size.height() / 2), size);
        painter->drawPixmap(target, icon);
    }

    const int lineHeight = metrics.height();
    // Two lines straddle the row's middle: the name ends 2 px above the center, and the
    // description starts 1 px below it. The name is elided at its end, the path-like description
    // in its middle.
    const int top = layout.texts.center().y() - lineHeight - 1;
    painter->setFont(option.font);
    painter->setPen(Qt::white);
    painter->drawText(QRect(layout.texts.left(), top, layout.texts.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, layout.texts.width()));
    painter->setPen(kDescriptionColor);
    painter->drawText(QRect(layout.texts.left(), top + lineHeight + 2, layout.texts.width(), lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(ItemListModel::DescriptionRole).toString(), Qt::ElideMiddle,
                                         layout.texts.width()));

    if (!damage.isEmpty())
        painter->drawPixmap(layout.badge, warningSign());
    // The caption is amber while the item is visible and grey while it is hidden.
    painter->setPen(visible ? kVisibleColor : kDescriptionColor);
    painter->drawText(layout.state, Qt::AlignRight | Qt::AlignVCenter, state);

    paintToggle(painter, layout.toggle, visible, !working, progress);
    // Chosen by progress (isWorking), the same test partAt uses for Cancel, while the toggle's
    // enabled look follows WorkingRole.
    const QImage& button = picture(isWorking(index) ? "About/ActivityCancel.png" : "About/openPath.png");
    if (!button.isNull()) {
        const QRect image(layout.button.center() - QPoint(8, 8), QSize(18, 18));
        painter->drawImage(image, button);
    }

    painter->fillRect(QRect(frame.left(), row.bottom(), frame.width(), 1), kLineColor);
    painter->restore();
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Only mouse presses, releases and double clicks are handled here; every other event goes to
    // the base delegate.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const Part part = partAt(option.rect, index, mouse->position().toPoint(), option.font);
    // Clicks on the icon, the badge or empty space are passed on so the view selects the row as
    // usual.
    if (part == Part::None || part == Part::Icon || part == Part::Damage)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A button of the row takes the click; the row's selection stays.
    if (event->type() != QEvent::MouseButtonRelease) {
        // A double click is stored like a press, so its following release still counts as a click.
        m_pressed = index;
        m_pressedPart = part;
        return true;
    }
    // The stored press is cleared on every release; a release on another row or part does nothing
    // but is still consumed.
    const bool same = m_pressed == index && m_pressedPart == part;
    m_pressed = {};
    m_pressedPart = Part::None;
    if (!same)
        return true;
    switch (part) {
    case Part::Toggle:
        emit toggleClicked(index);
        break;
    case Part::Reveal:
        emit revealClicked(index);
        break;
    case Part::Cancel:
        emit cancelClicked(index);
        break;
    default:
        break;
    }
    return true;
}

bool ItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    // Only the damage badge gets a tooltip: the localized damaged caption, then ": " and the row's
    // damage text. Any other spot falls back to the default help handling.
    if (event->type() == QEvent::ToolTip && partAt(option.rect, index, event->pos(), option.font) == Part::Damage) {
        QToolTip::showText(event->globalPos(),
                           localizedStringForKey(QStringLiteral("itemDamaged.text")) + QStringLiteral(": ")
                               + index.data(ItemListModel::DamageRole).toString(),
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
