/*
 * Wraps whichever style the application already uses in a proxy that draws the toolbar overflow
 * arrows itself and hands every other icon request to the wrapped style. The arrow is two chevrons
 * painted into a 16 and a 32 pixel pixmap in the palette's button-text colour.
 */
#include "AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QWidget>

void AppStyle::install()
{
    // A new instance made from the current style's name becomes the base style that the proxy
    // draws through.
    QStyle* chosen = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new AppStyle(chosen));
}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    if (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        return overflowArrow(standardIcon == SP_ToolBarVerticalExtensionButton, palette.color(QPalette::ButtonText));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

QIcon AppStyle::overflowArrow(bool vertical, const QColor& color)
{
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (vertical) {
            // Shifting right by the side and rotating 90° turns the rightward chevrons downward
            // while keeping them inside the pixmap.
            painter.translate(side, 0);
            painter.rotate(90);
        }
        QPen pen(color, side / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // Points sit on a 16-unit grid that s scales, so at 32 px the first chevron runs (8,8) →
        // (14,16) → (8,24).
        const double s = side / 16.0;
        for (const double x : {4.0, 9.0}) {
            QPainterPath chevron;
            chevron.moveTo(x * s, 4 * s);
            chevron.lineTo((x + 3) * s, 8 * s);
            chevron.lineTo(x * s, 12 * s);
            painter.drawPath(chevron);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
