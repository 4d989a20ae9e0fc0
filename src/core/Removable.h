#pragma once

#include "Result.h"

#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// Whether this process could remove a file or a whole folder: asked before a
// hide copies anything, so that an original that would stay behind is never
// hidden. The answer comes from the permission bits, the sticky-bit rule and
// read-only file systems, walked over the whole tree without following links.
namespace Removable {

struct Identity
{
    uid_t uid = 0;
    QList<gid_t> groups; // the primary group and every supplementary one
};

// This process's effective identity.
Identity current();

// Succeeds when path (and, for a folder, everything in it) can be removed by
// who; otherwise the error names the first place that stops it and why.
// Success when nothing is at path.
Result<void> check(const QString& path, const Identity& who = current());

// Tests stand in another identity for check's default (the tests run as root,
// who may remove anything).
void setIdentityForTesting(std::optional<Identity> who);

} // namespace Removable
