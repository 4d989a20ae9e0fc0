/*
 * Resolves the home folder, the XDG data, config and cache folders and the login name from the
 * environment. When a variable is missing it falls back to the password database, or to the XDG
 * default subfolders of home.
 */
#include "Environment.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace Environment {

namespace {

QString absoluteFromEnv(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // Relative and empty values are both treated as unset; for example, XDG_CONFIG_HOME=config
    // falls back to the default.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

} // namespace

QString homeDir()
{
    QString home = absoluteFromEnv("HOME");
    if (home.isEmpty()) {
        // Used only when $HOME is missing or relative; if the password entry is missing too, home
        // stays empty and callers build paths such as "/.config".
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = QFile::decodeName(pw->pw_dir);
    }
    return home;
}

QString dataHome()
{
    const QString xdg = absoluteFromEnv("XDG_DATA_HOME");
    return xdg.isEmpty() ? homeDir() + QStringLiteral("/.local/share") : xdg;
}

QString configHome()
{
    const QString xdg = absoluteFromEnv("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? homeDir() + QStringLiteral("/.config") : xdg;
}

QString cacheHome()
{
    const QString xdg = absoluteFromEnv("XDG_CACHE_HOME");
    return xdg.isEmpty() ? homeDir() + QStringLiteral("/.cache") : xdg;
}

QString applicationSupportDir()
{
    return dataHome() + QStringLiteral("/Ombrel");
}

QString userName()
{
    // $USER is read on every call, so it still takes precedence over the cached password-database
    // name.
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        return user;
    // Looked up once: the drives' folder is named after the user, and every
    // hide and unhide asks where it is several times.
    static const QString fromPasswd = [] {
        const passwd* pw = ::getpwuid(::getuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }();
    return fromPasswd;
}

} // namespace Environment
