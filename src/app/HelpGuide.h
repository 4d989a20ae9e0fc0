#pragma once

#include "core/Result.h"

#include <QUrl>

// The user guide ships inside the program, so it opens without a network.
// A browser cannot read the program's resources: the guide is written out to
// the user's cache folder first.
namespace HelpGuide {

// The address to open for a help address from the string tables: for
// "qrc:/help/..." the page written out under the cache folder; any other
// http(s) or file address as it is. A translated page missing from the build
// ("qrc:/help/index.de.html") gives the English one beside it ("index.html").
Result<QUrl> localUrl(const QString& address);

// Where the guide is written out.
QString cacheFolder();

} // namespace HelpGuide
