#pragma once

#include "core/Result.h"
#include "engine/HidingEngine.h"
#include "model/FileModel.h"

#include <QString>

#include <functional>

class Settings;

// Removing the original after a hide, with its data overwritten first when
// the Advanced preferences ask for it. Each regular file is overwritten in
// place pass by pass, each pass flushed to the disk (fdatasync), then the
// whole tree is removed. A file with more than one hard link is not
// overwritten (its other names still show the data), only unlinked; the log
// says so. On SSDs and copy-on-write file systems (btrfs, ZFS) the old blocks
// may survive an overwrite: it lowers the chance of recovery, it does not
// guarantee erasure.
namespace SecureErase {

struct Choice
{
    bool enabled = false;
    int passes = 1;
    // Whether an original is overwritten before it is removed.
    bool overwrites() const { return enabled && passes > 0; }
};

// The choice the settings hold: the "erase" box and its method (0: 1 pass,
// 1: 3 passes, 2: 7 passes; anything else: 1 pass).
Choice choiceFrom(const Settings& settings);
int passesForMethod(qint64 method);
// The byte each pass writes, -1 for random data; the last pass writes zeros.
int patternOf(int pass, int passes);

struct Hooks
{
    // Polled between chunks: true stops the overwriting (the tree is then
    // removed without it).
    std::function<bool()> cancelled;
    // done of total bytes to write, over every pass of every file.
    std::function<void(qint64 done, qint64 total)> progress;
    // Test seam: after each pass of each file has been flushed.
    std::function<void(const QString& path, int pass)> afterPass;
};

struct Report
{
    int filesOverwritten = 0;
    int filesSkipped = 0; // several hard links
    bool cancelled = false;
    QString overwriteError; // the tree was removed, but not all of it overwritten
};

// The hooks of a hide's erase: the item's cancel flag, and progress as the
// engine reports it (the bar runs through the erase a second time).
Hooks hooksFor(const FileModelPtr& item, const HidingEngine::ProgressBlock& progress);

// Removes the tree at path (a file or a folder), overwriting the data of its
// regular files first when the choice is enabled. Symbolic links are removed,
// never followed. The result fails only when the removal fails.
[[nodiscard]] Result<Report> removeOriginal(const QString& path, const Choice& choice, const Hooks& hooks = {});

} // namespace SecureErase
