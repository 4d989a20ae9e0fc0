#pragma once

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

// A box with rounded corners, a fill and a border; frames text fields.
class RoundedBox : public QWidget
{
    Q_OBJECT
public:
    explicit RoundedBox(QWidget* parent = nullptr);
    void setCornerRadius(double radius) { m_radius = radius; update(); }
    void setFill(const QColor& color) { m_fill = color; update(); }
    void setBorder(const QColor& color, double width) { m_border = color; m_borderWidth = width; update(); }
    QColor borderColor() const { return m_border; }
    double borderWidth() const { return m_borderWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius = 0;
    QColor m_fill;
    QColor m_border;
    double m_borderWidth = 0;
};

// A picture that can be turned about its centre (the lock on the login
// screen and the wizard's password page).
class RotatingImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double angle READ angle WRITE setAngle)
public:
    explicit RotatingImage(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    // Radians.
    double angle() const { return m_angle; }
    void setAngle(double radians);
    // Turns from the current angle to the target in the given time.
    void animateTo(double radians, int milliseconds);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_angle = 0;
};

// A single-line field without a frame of its own, for the boxes above: plain
// text (PlainField) or secret (SecretField).
class PlainField : public QLineEdit
{
    Q_OBJECT
public:
    explicit PlainField(QWidget* parent = nullptr);
    // The placeholder in its own colour and the given font.
    void setStyledPlaceholder(const QString& text, const QColor& color, const QFont& font);
    void setTextColor(const QColor& color);

signals:
    void focusIn();
    void focusOut();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyle();
    QColor m_textColor = QColor(211, 211, 211);
    QColor m_placeholderColor = QColor(160, 160, 164);
};

class SecretField : public PlainField
{
    Q_OBJECT
public:
    explicit SecretField(QWidget* parent = nullptr);
};

// A read-only line for a path: while it has no focus, a path longer than the
// line is drawn with its middle cut by an ellipsis (the whole path is its
// tooltip); a click gives the whole text, to select and copy.
class PathField : public QLineEdit
{
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);
    void setPath(const QString& path);
    // The text as it is drawn without the focus.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page dots under the wizard: one per page, the current one filled;
// clicking a dot reports its index.
class PageDots : public QWidget
{
    Q_OBJECT
public:
    explicit PageDots(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    // The rectangle of a dot, for clicks and tests.
    QRect dotRect(int index) const;
    QSize sizeHint() const override;

signals:
    void PageActionBlock(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_count = 0;
    int m_current = 0;
};

// Cuts every connection from a widget's children to the widget. A widget
// calls it in its destructor: its children go after it, and one losing the
// focus on its way out must not call back into the half-destroyed widget.
void disconnectChildren(QObject* receiver);
