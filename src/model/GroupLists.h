#pragma once

#include "GroupModel.h"
#include "ListFile.h"
#include "core/Result.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppDelegate;

// The vault's lists in memory, as the main window shows them: the system
// list, the notes list and the list of every portable vault opened since
// start-up. Every change of a list is followed at once by SaveGroupList with
// that list's kind, except what finished jobs change: ItemJobs writes that
// at most every half second (ItemJobs::saveChangedLists), its job records
// keeping it safe meanwhile.
class GroupLists
{
public:
    explicit GroupLists(AppDelegate& app);
    // Lets go of the vault folders this object locked.
    ~GroupLists();
    GroupLists(const GroupLists&) = delete;
    GroupLists& operator=(const GroupLists&) = delete;

    // Kinds of SaveGroupList.
    static constexpr int kSystemList = 0;
    static constexpr int kPortableList = 1;
    static constexpr int kNotesList = 2;

    GroupList groupDirList;
    GroupList groupNoteList;
    // Vault key ("Volume/Vault.omb") to that vault's list; unset until setUp
    // (the login screen may hand over the table of an earlier window).
    std::optional<QMap<QString, GroupList>> portableLists;

    // Writes one list: 0 the system list, 1 the list of every open portable
    // vault whose folder is there (and the known vault keys in the
    // settings), other values the notes list.
    Result<void> SaveGroupList(int kind);
    // Writes the portable list held under a vault key to that vault's folder;
    // with a password, that value is written as every group's "password".
    Result<void> saveUpListForName(const QString& vaultKey, const std::optional<QString>& password = std::nullopt);
    // Replace the system or notes list with what its file holds. A file that
    // cannot be read is moved aside and its previous generation loaded (and
    // written back as the current file); returns what the user must be told.
    QList<Error> setGroupDirListSource();
    QList<Error> setNotesListSource();
    // Loads one portable list into portableLists, the same way; a vault with no
    // readable generation of its list gets the default list.
    QList<Error> moveUpList(const QString& volumeName, const QString& vaultKey);
    // The list part of the main window's start-up. Returns what went wrong.
    QList<Error> setUp();
    // Reading this computer's two lists ahead of setUp: the paths are taken
    // here, and the work returned runs on any thread (a vault's opening does
    // it once the password is known to be right), so that setUp finds them
    // decoded. See ListFile::readAhead.
    static std::function<void()> localListsReader();

    // The default lists of a new vault; a sealed vault's All files group
    // gets a random folder name (GroupFolders::newName).
    static GroupList defaultSystemList(bool sealed = false);
    static GroupList defaultNotesList(bool sealed = false);
    static GroupList defaultPortableList(const QString& vaultKey, const QString& volumeName, qint64 headerIndex,
                                         const QString& passwordDigest, const QString& macAddress,
                                         bool sealed = false);

    // The name a group row shows. The built-in rows (a list's header, All
    // files, All notes) are named in the language chosen now, as long as
    // their stored name is still a built-in one in some language; any other
    // name shows as stored.
    static QString displayName(const QString& owner, qsizetype position, const GroupModel& group);

    // Gives a list the shape every list has: a header first and the add row
    // last, taken from defaults (a default list of the same kind) where
    // missing; positions and indexes are renumbered.
    static void restoreShape(GroupList& list, const GroupList& defaults);

    // Saves the list of an owner tag (kind 0, 2, or that vault's list; a
    // vault's save also stores the keys of the open vaults, as kind 1 does).
    Result<void> saveListOf(const QString& owner);
    // The same save in two halves: prepareSave checks that the list may be
    // written and takes a copy of it, here; write writes that copy, on any
    // thread (a save taken later and written first wins: ListFile::saveNumbered).
    // A vault's save does not store the keys of the open vaults: the caller
    // does (rememberOpenVaults).
    struct PreparedSave
    {
        QString owner;
        QString path;
        quint64 number = 0;
        GroupList snapshot;
        std::optional<QString> password;
        Result<void> write() const;
    };
    Result<PreparedSave> prepareSave(const QString& owner);
    // Stores the keys of the open vaults under "KUPNAMES" (the settings file
    // is written when they changed).
    Result<void> rememberOpenVaults();

    // The open list of an owner tag: the system list, the notes list or a
    // portable vault's list; nothing when no such list is open.
    GroupList* listOf(const QString& owner);
    const GroupList* listOf(const QString& owner) const;

    // The owner tags of the lists the sidebar shows, in its order: the system
    // list, each open portable vault whose drive is connected (by vault key),
    // the notes list.
    QStringList shownOwners() const;
    // The number a notes group shows: its own notes; for All notes, which
    // shows them all, the notes of every group.
    qsizetype notesCount(qsizetype position) const;

    // Locks a vault folder (the local vault's or one on a drive) for this
    // process, or joins the lock it holds; refused while another process
    // writes that vault, with the holder named. Lists are loaded and written
    // only under this lock.
    Result<void> lockVaultFolder(const QString& folder);
    // Lets go of a vault folder's lock (its drive went away, it was not opened).
    void unlockVaultFolder(const QString& folder);
    // Set when setUp found the local vault locked by another process: the
    // lists were not loaded and nothing may be written.
    bool localVaultRefused() const { return m_localVaultRefused; }

    // A vault key names a volume and a vault folder on it: "Volume/Folder",
    // both single path components.
    static bool isValidVaultKey(const QString& vaultKey);

private:
    ListFile::Context contextFor(ListFile::Kind kind, const QString& owner, const QString& volume = {}) const;
    QList<Error> loadLocalList(ListFile::Kind kind, const QString& path, const QString& owner, GroupList& into,
                              int saveKind);

    Result<void> refuseUntouchable(const QString& path) const;
    // Loads the system or notes list; when it is not there (nor any readable
    // generation of it), makes and saves that list's default, telling the
    // user unless the vault is new.
    QList<Error> loadOrRebuild(int kind, bool freshVault);
    static bool hasAnyGeneration(const QString& path);
    // Whether a vault folder holds item stores or notes.
    static bool holdsStoredContent(const QString& vaultFolder);

    AppDelegate& m_app;
    // List files that could not be read nor moved aside: never written over.
    QSet<QString> m_untouchable;
    // Vault folders this object holds the lock of.
    QSet<QString> m_locked;
    bool m_localVaultRefused = false;
};
