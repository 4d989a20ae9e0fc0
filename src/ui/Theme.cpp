#include "Theme.h"

#include <QFont>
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

} // namespace Theme
