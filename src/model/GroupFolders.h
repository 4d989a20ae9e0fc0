#pragma once

#include "GroupModel.h"
#include "core/Dir.h"
#include "core/Result.h"
#include "format/SealedFormat.h"

#include <QString>
#include <QStringList>

// The folders of a vault that hold its item stores: an item's store is
// <group folder>/<store> (its list record's encryptedPath), and a group of a
// file list names the folder its new items go into (its path). The
// compatible format names a group folder after the group's name and the
// time it was made (makeGroupIdentifier), so that a guessed name ("Taxes")
// can be confirmed from the folder alone; a sealed vault's group folders
// have random names instead.
//
// A sealed vault that still has folders named the compatible way (made
// before, or brought by a conversion) has them renamed, each to a name
// derived from its old one under the vault key: keyed, it tells nothing, and
// being derived, a rename whose list was not written yet (a crash in
// between) is found again from the old name the list still holds.
namespace GroupFolders {

// The folder name of a new group: random in a sealed vault, the compatible
// format's own otherwise.
QString newName(bool sealed, const QString& groupName);

// Whether a group folder name has the compatible form: the hash of a name,
// "-", a time in seconds, and "-n" for a second group of the same second.
bool isHashNamed(const QString& name);
// Whether a name has a sealed vault's form: 32 lowercase hex digits.
bool isRandomName(const QString& name);
// Whether a folder below a vault folder can be a group folder: either form.
bool isGroupFolderName(const QString& name);

// The name a hash-named folder gets in the sealed vault of this key.
QString sealedName(const SealedFormat::SecretKey& key, const QString& hashName);

// The hash-named group folders a file list names (its groups' folders and
// its items' stores'), each once.
QStringList hashNamesIn(const GroupList& list);

// A vault folder opened for the work above: a drive vault's is reached
// from its drive's mount point without following a link.
Result<Dir> openVaultFolder(const QString& vaultFolder);

// Renames every hash-named group folder of a sealed vault folder that the
// list names to its sealed name, and points the list at the new names; the
// caller then saves the list. Each rename is durable (the vault folder
// synced) before the next step, so that a list naming a new name is never
// on disk before the folder it names. Only real folders directly in the
// vault folder are renamed: a link, a file, or a folder whose new name is
// taken already is left as it is, the list keeps naming it, and the error
// says so. A folder the list names that is not there is renamed in the list
// alone.
// The caller must make sure that nothing else uses the vault's group folders
// meanwhile: no hide or unhide, restore or conversion in progress (their
// records name stores by their folders). Returns how many folders were
// renamed on disk; an error names the first that could not be, after the
// others were done.
Result<int> seal(GroupList& list, const QString& vaultFolder);

// After a sealed vault's list is loaded: a hash-named folder the list names
// that is not there, while its sealed name is a folder, was renamed by a
// save that did not reach the list. The list is pointed at the new name.
// Returns whether the list changed (it should then be saved).
bool followRenames(GroupList& list, const QString& vaultFolder);

} // namespace GroupFolders
