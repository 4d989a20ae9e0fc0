#pragma once

#include "Manifest.h"
#include "core/Result.h"

#include <QString>
#include <QStringList>

// Whether what lies at a hidden item's place is still what was hidden: the
// check made before an original is removed by anything but the hide that
// just copied it (finishing a hide after a crash, a vault put back from a
// backup). Every entry the manifest lists is compared by kind, size,
// modification and change time, and by content hash where those differ;
// every entry at the place that the manifest does not list is new.
namespace OriginalCheck {

struct Differences
{
    QStringList changed; // relative paths ("" for the item itself)
    QStringList added;
    bool none() const { return changed.isEmpty() && added.isEmpty(); }
    // "a, b and 3 more", for a message.
    QString summary() const;
};

// Compares the item at path with manifest. With contentMayBeOverwritten (the
// removal overwrites files first), a file whose content differs counts as
// the removal's own work, not as a change: only a change of kind and new
// entries are differences then. An entry the manifest lists and that is
// gone is no difference: a removal was under way. Links are never followed.
Result<Differences> compare(const QString& path, const Manifest& manifest, bool contentMayBeOverwritten = false);

} // namespace OriginalCheck
