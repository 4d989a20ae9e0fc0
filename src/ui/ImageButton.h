#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A flat button drawn from images, one per state (normal, pressed, hovered),
// with an optional title, fill, border and corner radius.
class ImageButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);

    void setImages(const QImage& normal, const QImage& pressed = QImage(), const QImage& hover = QImage());
    void setImage(const QImage& image) { setImages(image, image, image); }
    QImage currentImage() const;
    // The image drawn at this size (points); the button's size when empty.
    void setImageSize(const QSize& size) { m_imageSize = size; update(); }

    void setCornerRadius(double radius) { m_radius = radius; update(); }
    void setBorder(const QColor& color, double width) { m_border = color; m_borderWidth = width; update(); }
    void setFill(const QColor& color) { m_fill = color; update(); }
    void setHoverFill(const QColor& color) { m_hoverFill = color; update(); }
    void setTitleColor(const QColor& color) { m_titleColor = color; update(); }
    void setOpacity(double opacity) { m_opacity = opacity; update(); }
    double opacity() const { return m_opacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage m_normal;
    QImage m_pressed;
    QImage m_hover;
    QSize m_imageSize;
    double m_radius = 0;
    QColor m_border;
    double m_borderWidth = 0;
    QColor m_fill;
    QColor m_hoverFill;
    QColor m_titleColor = Qt::white;
    double m_opacity = 1.0;
    bool m_hovered = false;
};
