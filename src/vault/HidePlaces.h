#pragma once

#include "core/Result.h"

#include <QString>

class GroupLists;

// The places that must never be hidden, because hiding them would take the
// system, the user's home, a drive or a vault away with them (or copy a
// vault into itself). Checked before anything is listed, walked or copied.
namespace HidePlaces {

// Refuses, with a message naming the path, the root folder, the home folder
// itself and any folder holding it, the drives folder and any folder holding
// it, a drive's mount point or any other mount point, a vault folder (this
// vault, Ombrel's own settings folder, a vault on a drive) or anything inside
// one, and any folder that holds one. path is absolute and clean.
Result<void> check(const QString& path, const GroupLists& lists);

} // namespace HidePlaces
