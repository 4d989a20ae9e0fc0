#pragma once

#include "Result.h"

#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// An open folder, and the places below it reached from it without following
// a single link. A path string checked at one moment can be redirected by a
// link the next; an open folder cannot. Everything below a vault folder, a
// drive or an item's place that a store, a list entry or a job record names
// is looked up this way: "..", an absolute name or a link anywhere along the
// way is refused, whatever the file system says lies at the end of it.
//
// Relative names are '/'-separated and may be empty (the folder itself).
// The path kept with the folder is for messages only.
class Dir
{
public:
    Dir() = default;
    ~Dir();
    Dir(Dir&& other) noexcept;
    Dir& operator=(Dir&& other) noexcept;
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    // Opens a folder the caller trusts as it is named (a vault folder, a
    // drive's mount point): links in path are followed, as the user's own
    // setup may hold them.
    static Result<Dir> open(const QString& path);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    QString pathOf(const QString& relative) const;

    // The folder at relative below this one.
    Result<Dir> openDir(const QString& relative) const;
    // A descriptor of the file at relative (flags as for open(2); O_NOFOLLOW
    // is implied for the last name too). The caller owns the result.
    Result<int> openFile(const QString& relative, int flags, mode_t mode = 0600) const;
    // What is at relative, a link not followed; NotFound when nothing is.
    Result<struct stat> stat(const QString& relative) const;
    bool exists(const QString& relative) const;
    // Makes the folder at relative (its parent must be there and reached
    // without links); success when a folder is there already.
    Result<void> makeDir(const QString& relative, mode_t mode = 0700) const;
    // The same, making each missing folder on the way there first.
    Result<void> makeDirs(const QString& relative, mode_t mode = 0700) const;
    // Whether this folder holds nothing.
    Result<bool> isEmpty() const;
    // Removes a file, a link or a whole folder at relative, links removed,
    // never followed; success when nothing is there.
    Result<void> remove(const QString& relative) const;

    // Looks names up one at a time (as on kernels without openat2) from now
    // on; for the tests of that way.
    static void lookUpStepByStep(bool stepByStep);

private:
    Dir(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    // The folder holding relative's last name, opened below this one, and that name.
    Result<std::pair<Dir, QByteArray>> parentOf(const QString& relative) const;
    // Why relative could not be reached: the link met on the way, named with
    // its target, when there is one; what the system said otherwise.
    Error lookupError(Error::Code op, const QString& relative, int errnum) const;

    int m_fd = -1;
    QString m_path;
};

namespace Contained {

// Whether relative names a place below its folder: not empty, not
// absolute, no "." or ".." and no empty name along the way.
bool isRelativeBelow(const QString& relative);

// The part of path below root ("a/b" for root "/x" and path "/x/a/b"), when
// path lies strictly below root; nothing otherwise. Both are cleaned first.
std::optional<QString> relativeBelow(const QString& root, const QString& path);

enum class AtPath {
    NoLink,    // path itself must not be a link either
    LinkKept,  // a link at path is fine: it is handled as a link, never followed
};

// Checks that path lies below root and that no folder between them, nor
// path itself (unless atPath says otherwise), is a link: what a hide or an
// unhide of path would reach is what the name says. Refused (BadPlace,
// naming path and the link found) otherwise; nothing at path itself, or at
// a folder on the way, is fine.
Result<void> checkNoLinks(const QString& root, const QString& path, AtPath atPath = AtPath::NoLink);

} // namespace Contained
