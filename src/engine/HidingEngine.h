#pragma once

#include "Manifest.h"
#include "core/Dir.h"
#include "core/Result.h"
#include "model/FileModel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct StoredFileReader;
namespace SealedFormat {
class SecretKey;
}

struct HideOptions
{
    // Where the item's manifest says it was, when its content is read from
    // another place than its path (empty: its path).
    QString origin;
    // The store is not synced at the end: the caller syncs it (with those of
    // other items) before anything relies on it.
    bool syncLater = false;
    // A new item, not measured yet: refused before the hide lists it, its
    // fileSize is still measured (every hide that lists the item sets its
    // fileSize from that listing).
    bool measure = false;
    // The identity the new store's manifest carries (Manifest::store); empty:
    // the item's own storeId, as for a store written anew for the same
    // record (converting a vault).
    QString storeIdentity;
};

struct UnhideOptions
{
    // A plain file already at a destination and equal to what would be
    // written counts as restored instead of being in the way (finishing an
    // interrupted unhide).
    bool acceptIdenticalFiles = false;
};

// Hides and unhides whole items: every file of an item is written into the
// item's store in the hidden-file format, and written back from it. A hide
// also writes the item's manifest (kinds, permissions, times, link targets,
// content hashes), from which an unhide puts the metadata back and checks
// every file it writes; symbolic links are kept as links and never followed.
//
// Nothing here deletes a source: a hide leaves the plain item in place and an
// unhide leaves the store. A hide reports success only when every file of the
// item was written whole and is on disk; only then may the caller remove the
// source (and likewise the store after an unhide). A failed or cancelled job
// removes what it wrote and nothing else.
class HidingEngine
{
public:
    // Called after every chunk with the running file index and the item's
    // currentEncryptSize.
    using ProgressBlock = std::function<void(qint64 index, float bytes)>;

    struct Context
    {
        QString vaultRoot;  // the local vault's folder
        QString password;   // the master password of this run
        QString macAddress; // this machine's address
    };

    explicit HidingEngine(Context context);

    // The same engine writing and reading stores in the given format,
    // whatever the vault folder holds (converting a vault from one format to
    // the other); sealed ones with this key.
    HidingEngine inFormat(bool sealed, std::shared_ptr<const SealedFormat::SecretKey> key = {}) const;
    // The same engine remembering each vault folder's format once it has
    // looked: for one run of jobs, during which no vault changes format (a
    // conversion runs on the jobs' own thread, between runs).
    HidingEngine rememberingFormats() const;
    // Makes root the vault folder every item's store is in, wherever the
    // item's place lies: a store restored to a folder off its own drive.
    void setStoreRoot(const QString& root) { m_storeRoot = root; }

    // The item key string for files hidden now.
    QString getEncrtyptPassword() const;

    // Where an item's hidden copies go: the vault root, or for an item on a
    // mounted volume the folder named after its owner on that volume.
    QString placementRoot(const FileModel& item) const;
    QString itemStore(const FileModel& item) const;
    // Whether the item's store is sealed: its vault folder holds a key file.
    // A sealed store holds the item's files side by side under random
    // names and its sealed manifest, and nothing else.
    bool isSealed(const FileModel& item) const;
    // The key of a sealed store; none when the vault is locked.
    std::shared_ptr<const SealedFormat::SecretKey> keyFor(const FileModel& item) const;
    // The hidden copy of the item itself (its file, or its top folder; a
    // link has none, only its manifest). Empty for a sealed store, which
    // keeps no such copy.
    QString storedItemPath(const FileModel& item) const;
    // The hidden copy of one file the manifest records.
    QString storedFilePath(const FileModel& item, const Manifest::Entry& record) const;
    QString manifestPath(const FileModel& item) const;
    // What a sealed manifest is bound to: its store.
    static QByteArray manifestFileId(const QString& store);
    // Whether the hidden item is a folder.
    bool isHiddenFolder(const FileModel& item) const;
    StoredFileReader readerFor(const FileModel& item) const;
    // The item's manifest; no value for an item hidden without one. An
    // error (of kind Damaged when it cannot be trusted) when it is there but
    // cannot be read.
    Result<std::optional<Manifest>> readManifest(const FileModel& item) const;
    // The same, read from the item's store opened already.
    Result<std::optional<Manifest>> readManifestIn(const Dir& store, const FileModel& item) const;
    // Whether anything of the item is in its store.
    bool hasHiddenCopy(const FileModel& item) const;

    // Where the item's store lives and where the item goes: a drive's
    // content, a list and its records may all have been changed by anyone,
    // so every hide, unhide and verify reaches them only this way.
    //
    // The item's vault folder, open. One on a drive is reached from the
    // drive's mount point with no link on the way; this computer's vault
    // folder is taken as it is named (a link the user made may lead there).
    Result<Dir> openVaultFolder(const FileModel& item) const;
    // The item's store, open below its vault folder with no link on the way.
    Result<Dir> openStore(const FileModel& item) const;
    // Refuses (BadPlace, naming the link) an item whose path is not
    // absolute or climbs with ".."; on a drive, one reached from the mount
    // point through a link; and for a folder item, one whose place is a link.
    // A link at the place of an item hidden as a link is that item.
    Result<void> checkItemPlace(const FileModel& item, bool folder = false) const;
    // Everything a job checks before it writes anything for the item: its
    // vault folder and its store (nothing there yet is fine) reached
    // without a link, and its place as above.
    Result<void> checkPlaces(const FileModel& item) const;
    // Removes the item's store, reached from its vault folder without
    // following a link; success when nothing is there. For a store a hide
    // of the item wrote and gives up; a store whose item is back in its
    // place goes through retireStore.
    Result<void> removeStore(const FileModel& item) const;
    // Removes the store of an item that is back in its place. What the store
    // holds that is not the item's (foreignIn) is never removed with it: it
    // is moved first, under the store's own path, below the vault folder's
    // kForeignFolder/<time>/, and the result names each place it went to
    // (none: there was nothing of the kind). A store whose manifest cannot
    // be read now, or whose content cannot be listed, is kept whole (an
    // error). Success when nothing is there.
    Result<QStringList> retireStore(const FileModel& item) const;
    static constexpr const char* kForeignFolder = ".ombrel-foreign";
    // What an unhide tells of the places retireStore kept: an error of kind
    // Damaged about the store (the item is back all the same); none when
    // places is empty.
    std::optional<Error> foreignKeptNotice(const FileModel& item, const QStringList& places) const;

    // Whether the store holds what the item's list record names: when the
    // record names a store identity (storeId), the manifest must carry the
    // same. An error of kind Damaged, saying the store is not the current
    // one for the item, otherwise; success for a record that names none.
    static Result<void> checkStoreIdentity(const FileModel& item, const std::optional<Manifest>& manifest);
    // What the open store of the item holds that is not the item's: anything
    // its manifest does not name, beside the manifest itself (without a
    // manifest, anything beside the stored item). Paths relative to the
    // store; a folder that is not the item's counts as one.
    Result<QStringList> foreignIn(const Dir& store, const FileModel& item,
                                  const std::optional<Manifest>& manifest) const;

    // Hides the item. On failure or cancel the item store is removed and the
    // error says why (of kind Cancelled when isCancel was raised). Special
    // files (pipes, sockets, devices) refuse the hide before anything is
    // copied; a file that changes while it is copied is copied again once.
    Result<void> EncryptAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress = {},
                                       const HideOptions& options = {}) const;

    // Writes the item back to its path, with the recorded permissions, times
    // and links. Refuses, writing nothing, when anything is in the way of a
    // plain file; on failure or cancel removes only what it wrote. Files whose
    // hidden copy is damaged are not put back: the sound ones are, and the
    // error (of kind Damaged) names each damaged one.
    Result<void> DeCodeAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress = {},
                                      UnhideOptions options = {}) const;

    // The same unhide in two halves, so that the items of a batch share their
    // syncs. prepare writes every file of the item beside its place, checked,
    // with nothing in place yet; once the caller has synced the file system
    // of destinationFolder, place moves them in and puts back the recorded
    // metadata, and the caller syncs it again before the store may go. What
    // prepare or place did is removed again when either fails (the sound
    // files of an item with damaged ones stay placed, as above), when the
    // object goes away between the two, or on undo (a sync that failed).
    class Restoration
    {
    public:
        virtual ~Restoration() = default;
        virtual Result<void> prepare() = 0;
        virtual Result<void> place() = 0;
        virtual void undo() = 0;
        virtual QString destinationFolder() const = 0;
    };
    std::unique_ptr<Restoration> restoration(const FileModelPtr& item, const ProgressBlock& progress = {},
                                             UnhideOptions options = {}) const;

    struct VerifyReport
    {
        int files = 0;        // hidden files read
        QList<Error> problems; // one per damaged file: its path and what is wrong
        // One per entry of the store that is not the item's (foreignIn): told,
        // but the item is whole without them, and an unhide keeps them aside.
        QList<Error> foreign;
    };
    // Reads every hidden file of a hidden item: its frame must be sound and
    // its content give the recorded size and hash (without a manifest: the
    // item's recorded size in all). A store that is not the one the item's
    // record names (checkStoreIdentity) is a problem too.
    VerifyReport verify(const FileModel& item) const;
    // The same; the number of hidden files, or every problem in one error
    // (what the store holds beside the item is not one).
    Result<int> verifyItem(const FileModel& item) const;

    // Writes the item's store again in this engine's format, as the store
    // newStore (below this engine's vault folder, which must not hold it
    // yet), from its store as source reads it: every file is read, checked
    // against the item's manifest (length and hash) and written straight
    // into the new store, so that nothing plain is written anywhere else.
    // An older compatible store without a manifest gets one from what it
    // holds. The old store is only read. On failure what was written of the
    // new store goes again, and oldStoreFault says whether the old store was
    // to blame (missing, damaged, unreadable) rather than the writing.
    Result<void> copyStoreFrom(const HidingEngine& source, const FileModel& item, const QString& newStore,
                               bool* oldStoreFault = nullptr) const;

    // The item's total size in bytes, from the file system: what a hide
    // copies (links are not followed).
    static qint64 fileSizeAtFilemodel(const FileModel& item);


    // True for a directory (a symbolic link is not one).
    static bool isDirectory(const QString& path);

private:
    // Removes the item's store, which must be empty by now; places is what
    // retireStore kept, returned on success and told on failure.
    Result<QStringList> removeEmptyStore(const Dir& vault, const FileModel& item, const QStringList& places) const;

    Context m_context;
    std::optional<bool> m_sealed;
    std::shared_ptr<const SealedFormat::SecretKey> m_key;
    QString m_storeRoot;
    struct Formats;
    std::shared_ptr<Formats> m_formats; // vault folder -> sealed, when remembered
};
