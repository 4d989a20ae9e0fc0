#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

class AppDelegate;
class GroupLists;

// Changes the stored format of the local vault in place: every item's store,
// the notes, the thumbnails and the lists are written again in the other
// format, item by item.
//
// Each item's new store is written beside its old one and checked whole
// before anything refers to it; a record in the vault folder tracks what is
// done, so an interrupted conversion goes on where it stopped when it is
// started again. The switch itself is a short set of renames written down
// first (the lists and the key file), completed at the next start if it is
// cut short. Old stores are removed only after the switch.
namespace VaultConversion {

enum class Format { Sealed, Compatible };

struct Report
{
    int items = 0; // hidden items whose stores were written again
    int notes = 0;
};

// done/total: items and notes converted so far.
using Progress = std::function<void(int done, int total)>;

// The lists must be loaded and the master password known; no job may run.
[[nodiscard]] Result<Report> convert(GroupLists& lists, AppDelegate& app, Format to, const Progress& progress = {});

// The format the local vault is being converted to, when a conversion was
// started and not finished.
std::optional<Format> pendingConversion(const QString& vaultRoot);

} // namespace VaultConversion
