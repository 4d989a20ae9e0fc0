#include "Theme.h"

#include <QFont>
#include <QPalette>
#include <QWidget>
#include <QStringList>

namespace Theme {

void installFontSubstitutions()
{
    // Common sans faces of Debian desktops, best first; CJK text falls back
    // through fontconfig to whatever covers it (Noto Sans CJK on most).
    const QStringList sans{QStringLiteral("Noto Sans"), QStringLiteral("Cantarell"), QStringLiteral("Open Sans"),
                           QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    QFont::insertSubstitutions(QString::fromLatin1(kInterfaceFamily), sans);
    QFont::insertSubstitutions(QString::fromLatin1(kBoldFamily), sans);
}

void fillBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace Theme
