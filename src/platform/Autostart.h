#pragma once

#include "core/Result.h"

#include <QString>

// The XDG autostart entry that starts Ombrel in the tray at login
// ($XDG_CONFIG_HOME/autostart/ombrel.desktop).
namespace Autostart {

QString entryPath();
// The entry's Exec line: "ombrel --tray", or the running program's full
// path when "ombrel" on the PATH is another program (or none).
QString command();

[[nodiscard]] Result<void> setEnabled(bool enabled);
bool isEnabled();

} // namespace Autostart
