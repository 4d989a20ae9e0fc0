/*
 * Small custom widgets used by the dialogs: a filled rounded box, an image that turns by
 * animation, frameless line edits that report focus changes (one of them masked), a row of
 * clickable page dots and a read-only path field that shortens long paths in the middle. A helper
 * cuts child-to-receiver connections. Each widget keeps its look in its own fields, and its
 * setters store the value and then repaint or restyle.
 */
#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

RoundedBox::RoundedBox(QWidget* parent) : QWidget(parent)
{
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the shape is inset by half the border width: a 2 px border
    // strokes from 0 to 2 around a path at 1 and is not clipped.
    const double inset = m_borderWidth / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    if (m_fill.isValid())
        painter.fillPath(shape, m_fill);
    // An invalid colour or a zero width means no border.
    if (m_border.isValid() && m_borderWidth > 0) {
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.drawPath(shape);
    }
}

RotatingImage::RotatingImage(QWidget* parent) : QWidget(parent)
{
}

void RotatingImage::setImage(const QImage& image)
{
    m_image = image;
    updateGeometry();
    update();
}

void RotatingImage::setAngle(double radians)
{
    m_angle = radians;
    update();
}

void RotatingImage::animateTo(double radians, int milliseconds)
{
    // Stops any running animation so two animations do not fight over the angle; each one deletes
    // itself when stopped.
    for (auto* running : findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
    // Runs the angle property from the current m_angle to the target.
    auto* animation = new QPropertyAnimation(this, "angle", this);
    animation->setStartValue(m_angle);
    animation->setEndValue(radians);
    animation->setDuration(milliseconds);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize RotatingImage::sizeHint() const
{
    if (m_image.isNull())
        return QSize(64, 64);
    // Reports the logical size: a 128×128 image at pixel ratio 2 asks for 64×64.
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void RotatingImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = QSizeF(m_image.size());
    // The image is fitted inside the widget and rotated about its centre: a 100×50 image in an
    // 80×80 widget draws at 80×40.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.translate(width() / 2.0, height() / 2.0);
    // QPainter rotates in degrees; the angle is kept in radians.
    painter.rotate(m_angle * 180.0 / M_PI);
    painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), m_image);
}

PlainField::PlainField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    restyle();
}

void PlainField::setStyledPlaceholder(const QString& text, const QColor& color, const QFont& font)
{
    m_placeholderColor = color;
    setPlaceholderText(text);
    setFont(font);
    restyle();
}

void PlainField::setTextColor(const QColor& color)
{
    m_textColor = color;
    restyle();
}

void PlainField::restyle()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_textColor);
    palette.setColor(QPalette::PlaceholderText, m_placeholderColor);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The style sheet carries the text colour too: with a style sheet set, a
    // later palette change alone does not reach the text.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: rgb(%1, %2, %3); }")
                      .arg(m_textColor.red())
                      .arg(m_textColor.green())
                      .arg(m_textColor.blue()));
}

void PlainField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit focusIn();
}

void PlainField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit focusOut();
}

SecretField::SecretField(QWidget* parent) : PlainField(parent)
{
    setEchoMode(QLineEdit::Password);
    // These hints ask input methods not to show, predict or capitalise what is typed.
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
}

namespace {
constexpr int kDot = 8;
constexpr int kDotGap = 12;
} // namespace

PageDots::PageDots(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void PageDots::setCount(int count)
{
    m_count = count;
    // Keeps the current dot inside the new range; with count 0 the upper bound is 0, so the
    // current dot becomes 0.
    m_current = qBound(0, m_current, qMax(0, count - 1));
    updateGeometry();
    update();
}

void PageDots::setCurrentIndex(int index)
{
    m_current = qBound(0, index, qMax(0, m_count - 1));
    update();
}

QSize PageDots::sizeHint() const
{
    return QSize(qMax(1, m_count) * (kDot + kDotGap), kDot + 12);
}

QRect PageDots::dotRect(int index) const
{
    // The dots are centred as a row: 3 dots need 3·8 + 2·12 = 48 px, so in a 100 px widget left is
    // 26 and dot 1 starts at 46.
    const int total = m_count * kDot + qMax(0, m_count - 1) * kDotGap;
    const int left = (width() - total) / 2;
    return QRect(left + index * (kDot + kDotGap), (height() - kDot) / 2, kDot, kDot);
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_count; ++i) {
        const QRect dot = dotRect(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == m_current ? QColor(186, 186, 189) : QColor(100, 100, 104));
        painter.drawEllipse(dot);
    }
}

void PageDots::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_count; ++i) {
        // The hit area reaches half a gap to each side and 6 px up and down, so a click in a gap
        // still picks the nearest dot.
        if (dotRect(i).adjusted(-kDotGap / 2, -6, kDotGap / 2, 6).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            emit PageActionBlock(i);
            return;
        }
    }
    // A release away from every dot goes to the base widget.
    QWidget::mouseReleaseEvent(event);
}

void disconnectChildren(QObject* receiver)
{
    // Every signal of every descendant is disconnected from any slot of the receiver; connections
    // to other objects remain.
    for (QObject* child : receiver->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, receiver, nullptr);
}

PathField::PathField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The elided form is what others measure: the whole path is in the tooltip.
    setProperty("elidedWithTooltip", true);
}

void PathField::setPath(const QString& path)
{
    setText(path);
    setToolTip(path);
    setCursorPosition(0);
}

QString PathField::shownText() const
{
    // Leaves 4 px beyond the text margins; a negative room is clamped to 0.
    const int room = contentsRect().width() - textMargins().left() - textMargins().right() - 4;
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room));
}

void PathField::paintEvent(QPaintEvent* event)
{
    // While the field is focused, or when the whole path fits, the normal line edit paints, so the
    // cursor and selection work; otherwise only the shortened text is drawn.
    if (hasFocus() || shownText() == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    const QRect room = contentsRect().adjusted(textMargins().left() + 2, 0, -textMargins().right() - 2, 0);
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
