/*
 * Moves a widget left and right around its place by animating its position; the animation is
 * parented to the widget and deletes itself when it stops, so each call leaves nothing behind.
 */
#include "Shake.h"

#include <QPropertyAnimation>
#include <QWidget>

void shakeWidget(QWidget* widget)
{
    auto* animation = new QPropertyAnimation(widget, "pos", widget);
    const QPoint at = widget->pos();
    animation->setDuration(240);
    animation->setKeyValueAt(0, at);
    animation->setKeyValueAt(0.125, at + QPoint(10, 0));
    animation->setKeyValueAt(0.375, at - QPoint(10, 0));
    animation->setKeyValueAt(0.625, at + QPoint(10, 0));
    animation->setKeyValueAt(0.875, at - QPoint(10, 0));
    animation->setKeyValueAt(1, at);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
