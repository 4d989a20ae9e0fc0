#pragma once

#include "core/Result.h"
#include "engine/HidingEngine.h"
#include "model/GroupModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class GroupLists;

// Item stores that no record points to any more: what a lost or damaged list
// would otherwise leave unreachable. They can be listed and attached again
// as hidden items of a group named "Recovered" of their own vault's list, so
// that an ordinary unhide brings their files back, or restored at once into
// any folder.
namespace Orphans {

struct Store
{
    QString root;          // the vault folder that holds it
    QString owner;         // owner tag of that vault's list
    QString encryptedPath; // group folder / store folder
    QStringList names;     // plain names of what it holds
};

// Every non-empty store under a group folder of the local vault and of each
// loaded portable vault that no record of that vault's list points to.
QList<Store> find(const GroupLists& lists);

// Called after each store is measured or restored: how many of how many.
using Progress = std::function<void(qsizetype done, qsizetype total)>;

// What becomes of the orphans: where each one's item is placed and the size
// it shows, and what is left out, with the reason.
struct Placement
{
    Store store;
    QString path;        // the item's place
    qint64 fileSize = 0; // its size when a manifest tells it, else 0
    // A restore an earlier run began and did not finish: path is the place
    // it was writing to, where it goes on.
    bool resumed = false;
};
struct Plan
{
    QList<Placement> placements;
    QList<Error> skipped;
};

enum class Use
{
    // Recorded in the list of the vault that holds the store: a place in a
    // drive vault lies on that drive, one in this computer's vault off every
    // drive.
    Attach,
    // Written back at once: any place outside the vaults will do.
    Restore,
};

// Plans a place in folder for each orphan that holds one item (several
// items in one store are left out, said in skipped). An empty folder means
// each vault's own place: ~/Recovered for this computer's vault, a
// Recovered folder at the top of the drive for a vault on a drive. Names
// already there, or taken by an item in takenPaths, move the place into a
// numbered sub-folder. Reads the disk (sizes, names in the way): run it on
// a worker. An error when folder lies inside a vault.
Result<Plan> plan(const QList<Store>& orphans, const QString& folder, Use use,
                  const QSet<QString>& takenPaths, const Progress& progress = {});

// The places every list of lists gives its items, for plan's takenPaths.
QSet<QString> listedPaths(const GroupLists& lists);

// Records each planned orphan as a hidden item of a "Recovered" group of
// the list of the vault that holds it (the group is made where missing, in
// the shape every list has) and saves each list it changed. Writes nothing
// but those lists.
Result<QList<FileModelPtr>> attach(GroupLists& lists, const Plan& plan);

// plan (Use::Attach) then attach; what plan left out is added to skipped.
Result<QList<FileModelPtr>> attach(GroupLists& lists, const QList<Store>& orphans, const QString& folder,
                                   QList<Error>* skipped);

// Writes each orphan's item back to its planned place (Use::Restore),
// checked as an unhide checks it, and removes its store only once it is
// whole in place. context gives the password and address of this run.
// Returns the places written; what failed is added to skipped, its store
// kept.
//
// Each step is recorded first in the store's vault folder (the file
// kRestoreRecordName): the place the store goes to before any file is
// written, then that its removal begins. A run stopped at any point is
// finished by the next: plan (Use::Restore) gives a store whose restore
// began the place it began at, and a store whose removal began is no orphan
// (find leaves it out) but what finishRestores removes.
QStringList restore(const Plan& plan, const HidingEngine::Context& context, QList<Error>* skipped,
                    const Progress& progress = {});

// Removes the rest of each store of the lists' vault folders whose item an
// earlier restore wrote back whole before it stopped, and forgets the
// records of stores that are listed again or gone. Returns the places of the
// items whose stores it removed; what it could not do is added to problems.
QStringList finishRestores(const GroupLists& lists, QList<Error>* problems);

// Whether password is one that hidden files in the vault folder were
// written with; nothing when the folder holds no hidden file to tell.
// Opens a vault on a drive whose lists are all lost.
std::optional<bool> hiddenWithPassword(const QString& vaultFolder, const QString& password);

inline constexpr const char* kRecoveredGroupName = "Recovered";
// The record of the restores in progress, in a vault folder.
inline constexpr const char* kRestoreRecordName = ".ombrel-restore";

} // namespace Orphans
