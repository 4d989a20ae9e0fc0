#include "HelpGuide.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "platform/Environment.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace HelpGuide {

namespace {

// The English page a translated one stands beside: "/help/index.de.html"
// → "/help/index.html"; empty for a name with no language in it.
QString englishPageOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringList parts = path.mid(slash + 1).split(QLatin1Char('.'));
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return {};
    return path.left(slash + 1) + parts.at(0) + QLatin1Char('.') + parts.at(2);
}

} // namespace

QString cacheFolder()
{
    return Environment::cacheHome() + QStringLiteral("/ombrel/help");
}

Result<QUrl> localUrl(const QString& address)
{
    const QUrl url(address);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")
        || url.scheme() == QLatin1String("file"))
        return url;
    if (url.scheme() != QLatin1String("qrc") || !url.path().startsWith(QLatin1String("/help/")))
        return Error{Error::Code::NotFound, address, QStringLiteral("not a help address")};
    QString path = url.path();
    if (!QFile::exists(QLatin1Char(':') + path)) {
        // A build that left one language's page out still opens the guide, in English.
        const QString english = englishPageOf(path);
        if (english.isEmpty() || !QFile::exists(QLatin1Char(':') + english))
            return Error{Error::Code::NotFound, url.path(), QStringLiteral("the user guide is missing from this build")};
        OMB_LOG("help page %s is not in this build: opening %s", qUtf8Printable(path), qUtf8Printable(english));
        path = english;
    }

    // Every file of the guide, written anew so that an update of the program
    // never leaves an old page behind.
    const QString folder = cacheFolder();
    QDirIterator files(QStringLiteral(":/help"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString resource = files.next();
        QFile in(resource);
        if (!in.open(QIODevice::ReadOnly))
            return Error{Error::Code::ReadFailed, resource, QStringLiteral("from the program")};
        const QString target = folder + resource.mid(QStringLiteral(":/help").size());
        if (auto made = FileIO::makeDirectories(target.section(QLatin1Char('/'), 0, -2)); !made.ok())
            return made.failure();
        if (auto written = FileIO::writeFileAtomically(target, in.readAll()); !written.ok())
            return written.failure();
    }
    QUrl local = QUrl::fromLocalFile(folder + path.mid(QStringLiteral("/help").size()));
    local.setFragment(url.fragment());
    return local;
}

} // namespace HelpGuide
