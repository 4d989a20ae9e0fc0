#include "HelpGuide.h"

#include "core/FileIO.h"
#include "platform/Environment.h"

#include <QDirIterator>
#include <QFile>

namespace HelpGuide {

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
        return Error{QStringLiteral("Not a help address: %1").arg(address)};
    const QString page = QLatin1Char(':') + url.path();
    if (!QFile::exists(page))
        return Error{QStringLiteral("The user guide is missing from this build (%1).").arg(url.path())};

    // Every file of the guide, written anew so that an update of the program
    // never leaves an old page behind.
    const QString folder = cacheFolder();
    QDirIterator files(QStringLiteral(":/help"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString resource = files.next();
        QFile in(resource);
        if (!in.open(QIODevice::ReadOnly))
            return Error{QStringLiteral("Cannot read %1 from the program.").arg(resource)};
        const QString target = folder + resource.mid(QStringLiteral(":/help").size());
        if (auto made = FileIO::makeDirectories(target.section(QLatin1Char('/'), 0, -2)); !made.ok())
            return Error{made.error()};
        if (auto written = FileIO::writeFileAtomically(target, in.readAll()); !written.ok())
            return Error{written.error()};
    }
    QUrl local = QUrl::fromLocalFile(folder + url.path().mid(QStringLiteral("/help").size()));
    local.setFragment(url.fragment());
    return local;
}

} // namespace HelpGuide
