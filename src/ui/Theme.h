#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The colours and type of the dark window chrome, in one place.
namespace Theme {

inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The window and login background.
inline QColor windowBackground() { return QColor(44, 44, 47); }
inline QColor labelText() { return QColor(186, 186, 189); }
inline QColor titleText() { return rgb(0.7294, 0.7294, 0.7412); }
inline QColor separator() { return rgb(0.3922, 0.3922, 0.4078); }
inline QColor menuText() { return rgb(0.1725, 0.1725, 0.1843); }
inline QColor accent() { return QColor(80, 162, 246); }

// The interface face; mapped to a desktop sans font at start-up.
inline constexpr const char* kInterfaceFamily = "KannadaSangamMN";
inline constexpr const char* kBoldFamily = ".AppleSystemUIFontBold";

inline QFont font(double points, const char* family = kInterfaceFamily)
{
    QFont font{QString::fromLatin1(family)};
    font.setPointSizeF(points);
    return font;
}

// Maps the interface faces to fonts found on Linux desktops.
void installFontSubstitutions();

inline QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace Theme
