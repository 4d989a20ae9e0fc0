#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"
#include "vault/SecureErase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class GroupLists;
class HidingEngine;
class ItemJobs;

// Changes the stored format of a vault in place (this computer's vault or a
// vault folder on a removable drive): every item's store, the notes (this
// computer's vault only), the thumbnails and the lists are written again in
// the other format, item by item.
//
// Each item's new store is written beside its old one and checked whole
// before anything refers to it; a record in the vault folder tracks what is
// done, so an interrupted conversion goes on where it stopped when it is
// started again. The switch itself is a short set of renames written down
// first (the lists and the key file), completed at the next start if it is
// cut short. Old stores are removed only after the switch.
//
// A new store is written straight from the old one, file by file, in the
// new format: nothing plain is written anywhere but in the compatible
// format's own files. An item whose old store cannot be read whole (missing,
// damaged, unreadable) does not stop the conversion: it is set aside. Its
// old store is kept as it is, moved at the switch into a folder of its own
// below kSetAsideFolder (with the key file it opens with when it is
// sealed), its list record names it there, and every later conversion of
// the vault (one to the format it has already, too) tries it again.
namespace VaultConversion {

// Where the stores of items set aside are kept, inside the vault folder:
// one folder per conversion that set any aside, named after their format.
inline constexpr char kSetAsideFolder[] = ".ombrel-set-aside";

enum class Format { Sealed, Compatible };

// The vault a conversion works on.
struct Target
{
    // Empty: this computer's vault; otherwise the "Volume/Folder" key of an
    // open vault on a removable drive.
    QString vaultKey;
    // The vault's password: the master password for this computer's vault, a
    // drive vault's own password (which may be the master password) for one
    // on a drive. A compatible drive vault keeps its digest in its groups; a
    // sealed one wraps its key file with it.
    QString password;
    // Whether what the conversion removes in the compatible format (old
    // stores, notes and thumbnails, set-aside stores) is overwritten first,
    // as the settings ask for the originals of a hide.
    SecureErase::Choice erase{};
};

struct Report
{
    QString vaultKey; // the vault converted, as in Target
    int items = 0;    // hidden items whose stores were written again
    int notes = 0;
    // The new names, for lists that were not the ones converted: old store
    // path -> new one, old note folder name -> new one.
    QHash<QString, QString> stores;
    QHash<QString, QString> noteFolders;
    QString notesFolder;
    // A drive vault's groups keep this as their password now (the digest of
    // its password when compatible, empty when sealed).
    QString groupPassword;
    // One per hidden item set aside, about its place: why its store could
    // not be converted. The vault is converted all the same.
    QList<Error> setAside;
};

// done/total: items and notes converted so far.
using Progress = std::function<void(int done, int total)>;

// The lists must be loaded and the master password known; no job may run.
// A conversion to the format the vault has already tries its set-aside
// items again (and is refused when it has none).
[[nodiscard]] Result<Report> convert(GroupLists& lists, AppDelegate& app, Format to, const Progress& progress = {});

// Converts the vault of target, which must be open in lists (a drive vault's
// list loaded, its key held when it is sealed). A drive vault's password is
// checked before anything is written: a wrong one is an error of kind
// WrongPassword. A drive that goes away in the middle ends it with an error
// that says so; nothing is lost, and the conversion goes on from where it
// stopped when it is started again with the drive back.
[[nodiscard]] Result<Report> convert(GroupLists& lists, const Target& target, Format to,
                                     const Progress& progress = {}, const std::function<bool()>& cancelled = {});

// The same for a window that must not wait: run on a worker over a copy of
// the lists (copyOfLists, taken on the lists' thread) with the password given;
// cancelled is asked between items, and a conversion cancelled before its
// switch removes what it wrote and leaves the vault as it was. The live
// lists then take the new names on their own thread (applyRenames).
[[nodiscard]] Result<Report> convert(GroupLists& lists, const QString& password, Format to,
                                     const Progress& progress, const std::function<bool()>& cancelled);
// vaultKey: a drive vault's list only; empty: the system and notes lists.
std::shared_ptr<GroupLists> copyOfLists(const GroupLists& lists, AppDelegate& app,
                                        const QString& vaultKey = QString());
void applyRenames(GroupLists& lists, const Report& report);

// A conversion as one exclusive task of jobs (titled title in the progress
// panel, cancelled from it until the switch), over a copy of lists; the
// renames are applied to lists on the jobs' thread before done receives the
// outcome there.
void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, Format to, const QString& title,
                   std::function<void(const Result<Report>&)> done);
// The same for the vault of target.
void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, const Target& target, Format to,
                   const QString& title, std::function<void(const Result<Report>&)> done);

// Whether password is the own password of the open drive vault vaultKey:
// its key file opens with it (sealed), or its groups keep its digest
// (compatible).
bool isVaultPassword(const GroupLists& lists, const QString& vaultKey, const QString& password);

// The format a vault folder (this computer's or a drive's) is stored in now.
Format currentFormat(const QString& vaultRoot);

// The format a vault folder is being converted to, when a conversion was
// started and not finished.
std::optional<Format> pendingConversion(const QString& vaultRoot);

// Where a set-aside item's old store is: its folder below kSetAsideFolder,
// and the store below that folder (group folder / store folder).
struct SetAside
{
    QString folder; // kSetAsideFolder + "/" + its name
    QString store;
};
// Nothing for an item that was not set aside (or whose record is not one).
std::optional<SetAside> setAsideOf(const FileModel& item);
// What list, verify and recover tell of a set-aside item: its place, where
// its store is kept, and what to do.
Error setAsideProblem(const FileModel& item);
// Removes a set-aside item's kept store (reached from its vault folder as
// engine places it, without following a link), and the folder it was kept
// in once that holds no store any more and no record of items names it.
// For a removal of the item: the caller drops its record first.
Result<void> removeSetAsideStore(const HidingEngine& engine, const FileModel& item, const GroupList* items);

// What a conversion left in an opened vault folder is put right: a switch
// done whose cleanup was cut short is finished (old stores removed,
// set-aside stores moved to their place), and a work folder of plain copies
// that an earlier version left is wiped (overwritten first when the
// settings ask for it), with a log line. Set-aside items get their damage
// told. vaultKey: a drive vault open in lists; empty: this computer's vault.
// Returns what could not be done.
QList<Error> tidyOpenedVault(GroupLists& lists, AppDelegate& app, const QString& vaultKey = QString());
// The same for this computer's vault (unless another process holds it) and
// every drive vault open in lists.
QList<Error> tidyOpenedVaults(GroupLists& lists, AppDelegate& app);

// Conversions started and not finished in the vault folders open in lists,
// and plain copies a conversion left there: each one told.
QList<Error> unfinishedConversions(const GroupLists& lists);

// The new stores a conversion in progress has written in vaultRoot, which
// no list names until its switch.
QSet<QString> storesBeingWritten(const QString& vaultRoot);

} // namespace VaultConversion
