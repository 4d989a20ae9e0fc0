#pragma once

#include <QProxyStyle>

// The desktop's style, with the one change start-up needs: the arrow of a
// menu bar's overflow button is drawn here. The style's own comes from an
// icon file whose reading makes Qt load every image plugin it has, and every
// menu bar asks for it as it is made, before the first window can show.
class AppStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // Puts itself over the style the application chose (the desktop's, or
    // the one asked for with -style or QT_STYLE_OVERRIDE).
    static void install();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // The double arrow "»" (or "︾" when vertical), drawn in the text colour.
    static QIcon overflowArrow(bool vertical, const QColor& color);
};
