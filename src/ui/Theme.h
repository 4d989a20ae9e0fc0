#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The colours and type of the dark window chrome, in one place.
namespace Theme {

inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The palette of the main window, by the names its design gives them.
inline const QColor C1{44, 44, 47};    // left title bar, left pane, sidebar; menu text
inline const QColor C2{80, 80, 86};    // right title bar and pane
inline const QColor C3{186, 186, 189}; // lock button, sort and search text, labels
inline const QColor C4{100, 100, 104}; // title line, separators; selected rows at 40 %
inline const QColor C5{122, 124, 135}; // header names, descriptions
inline const QColor C6{206, 206, 208}; // group names at rest
inline const QColor C7{123, 123, 125}; // sidebar row border
inline const QColor C8{170, 171, 177}; // counts, names after editing

// The window and login background.
inline QColor windowBackground() { return C1; }
inline QColor labelText() { return C3; }
inline QColor titleText() { return C3; }
inline QColor separator() { return C4; }
inline QColor menuText() { return C1; }
inline QColor accent() { return QColor(80, 162, 246); }

// The interface face; mapped to a desktop sans font at start-up.
inline constexpr const char* kInterfaceFamily = "KannadaSangamMN";
inline constexpr const char* kBoldFamily = ".AppleSystemUIFontBold";

// A face of the interface at a size; the bold family asks for the bold
// weight too, so that a desktop font's own bold face is picked (its name
// alone maps to the regular face).
inline QFont font(double points, const char* family = kInterfaceFamily)
{
    QFont font{QString::fromLatin1(family)};
    font.setPointSizeF(points);
    if (QLatin1StringView(family) == QLatin1StringView(kBoldFamily))
        font.setWeight(QFont::Bold);
    return font;
}

// Maps the interface faces to fonts found on Linux desktops.
void installFontSubstitutions();

// Fills a widget's background with a colour.
void fillBackground(QWidget* widget, const QColor& color);

inline QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace Theme
