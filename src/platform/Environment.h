#pragma once

#include <QString>

// Where this desktop keeps things, read from the environment on every call so
// that a process (and every test) can point them somewhere else.
namespace Environment {

// The user's home folder ($HOME).
QString homeDir();

// $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
QString dataHome();

// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
QString configHome();

// $XDG_CACHE_HOME, or ~/.cache when unset or not absolute.
QString cacheHome();
// The per-user application-support folder: dataHome() + "/Ombrel".
QString applicationSupportDir();

// The user's login name ($USER, else the password database).
QString userName();

} // namespace Environment
