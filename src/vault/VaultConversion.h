#pragma once

#include "core/Result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class GroupLists;
class ItemJobs;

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
    // The new names, for lists that were not the ones converted: old store
    // path -> new one, old note folder name -> new one.
    QHash<QString, QString> stores;
    QHash<QString, QString> noteFolders;
    QString notesFolder;
};

// done/total: items and notes converted so far.
using Progress = std::function<void(int done, int total)>;

// The lists must be loaded and the master password known; no job may run.
[[nodiscard]] Result<Report> convert(GroupLists& lists, AppDelegate& app, Format to, const Progress& progress = {});

// The same for a window that must not wait: run on a worker over a copy of
// the lists (copyOfLists, taken on the lists' thread) with the password given;
// cancelled is asked between items, and a conversion cancelled before its
// switch removes what it wrote and leaves the vault as it was. The live
// lists then take the new names on their own thread (applyRenames).
[[nodiscard]] Result<Report> convert(GroupLists& lists, const QString& password, Format to,
                                     const Progress& progress, const std::function<bool()>& cancelled);
std::shared_ptr<GroupLists> copyOfLists(const GroupLists& lists, AppDelegate& app);
void applyRenames(GroupLists& lists, const Report& report);

// A conversion as one exclusive task of jobs (titled title in the progress
// panel, cancelled from it until the switch), over a copy of lists; the
// renames are applied to lists on the jobs' thread before done receives the
// outcome there.
void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, Format to, const QString& title,
                   std::function<void(const Result<Report>&)> done);

// The format the local vault is stored in now.
Format currentFormat(const QString& vaultRoot);

// The format the local vault is being converted to, when a conversion was
// started and not finished.
std::optional<Format> pendingConversion(const QString& vaultRoot);

} // namespace VaultConversion
