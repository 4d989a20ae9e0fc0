/*
 * Paints a button from per-state images, an optional rounded fill and border, and a title, reading
 * its state at paint time from isDown(), isEnabled(), focus and a hover flag kept by the enter and
 * leave events. The setters store a value and call update(), so all drawing happens in
 * paintEvent().
 */
#include "ImageButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

// The hover attribute makes enter and leave events arrive, which keep m_hovered current; focus
// comes by Tab only.
ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void ImageButton::setImages(const QImage& normal, const QImage& pressed, const QImage& hover)
{
    m_normal = normal;
    // A missing pressed or hover image falls back to the normal one.
    m_pressed = pressed.isNull() ? normal : pressed;
    m_hover = hover.isNull() ? normal : hover;
    update();
}

QImage ImageButton::currentImage() const
{
    // Pressed wins over hover, and hover counts only while enabled.
    if (isDown())
        return m_pressed;
    if (m_hovered && isEnabled())
        return m_hover;
    return m_normal;
}

QSize ImageButton::sizeHint() const
{
    // Image size or 20×20, widened by the title plus 20 pixels and at least 8 taller than a line:
    // a 60-pixel title with 16-pixel lines gives 100×24.
    QSize size = m_imageSize.isValid() ? m_imageSize : QSize(20, 20);
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        size.setWidth(size.width() + metrics.horizontalAdvance(text()) + 20);
        size.setHeight(qMax(size.height(), metrics.height() + 8));
    }
    return size;
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(isEnabled() ? m_opacity : m_opacity * 0.4);

    // Inset by half the border width so the pen's stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2,
                                               -m_borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    const QColor fill = (m_hovered && m_hoverFill.isValid()) ? m_hoverFill : m_fill;
    if (fill.isValid())
        painter.fillPath(shape, isDown() ? fill.darker(120) : fill);
    if (m_border.isValid() && m_borderWidth > 0) {
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.drawPath(shape);
    }

    const QImage image = currentImage();
    QRectF imageRect;
    if (!image.isNull()) {
        QSizeF drawSize = m_imageSize.isValid() ? QSizeF(m_imageSize) : QSizeF(rect().size());
        if (text().isEmpty()) {
            imageRect = QRectF(QPointF((width() - drawSize.width()) / 2, (height() - drawSize.height()) / 2),
                               drawSize);
        } else {
            // With a title, the image shrinks to the height less 8 and sits 8 pixels from the
            // left, and the text centers in the space to its right.
            drawSize.scale(QSizeF(drawSize.width(), height() - 8), Qt::KeepAspectRatio);
            imageRect = QRectF(QPointF(8, (height() - drawSize.height()) / 2), drawSize);
        }
        painter.drawImage(imageRect, image);
    }
    if (!text().isEmpty()) {
        painter.setPen(m_titleColor);
        painter.setFont(font());
        QRectF textRect = rect();
        if (!imageRect.isNull())
            textRect.setLeft(imageRect.right());
        painter.drawText(textRect, Qt::AlignCenter, text());
    }
    // The focus ring, in a fixed blue, is drawn over everything else.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(QColor(80, 162, 246), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
