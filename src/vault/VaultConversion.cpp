#include "VaultConversion.h"

#include "app/AppDelegate.h"
#include "core/CrashPoint.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "engine/HidingEngine.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "model/ListFile.h"
#include "notes/SecureNotes.h"
#include "vault/ItemJobs.h"
#include "vault/SecureErase.h"
#include "app/VaultPaths.h"
#include "platform/MacAddress.h"
#include "platform/Volumes.h"
#include "core/StableHash.h"
#include "format/StringDigest.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace VaultConversion {

namespace {

QString formatName(Format format)
{
    return format == Format::Sealed ? QStringLiteral("sealed") : QStringLiteral("compatible");
}

// The vault a Converter works on: its folder, its lists and what they hold.
struct Vault
{
    QString key; // empty: this computer's vault; "Volume/Folder" of a drive vault
    QString root;
    QString notesFolder; // empty: the vault keeps no notes (a drive vault)
    QString password;
    GroupList* items = nullptr;
    QString itemsListName;
    GroupList* notes = nullptr;
    QString notesListName;

    bool onDrive() const { return !key.isEmpty(); }
    // Whether the drive the vault is on went away (its folder is gone).
    bool driveGone() const
    {
        return onDrive()
            && (!FileIO::isDirectory(root) || !Volumes::isStillMounted(key.section(QLatin1Char('/'), 0, 0)));
    }
};

Result<Vault> vaultOf(GroupLists& lists, const Target& target)
{
    Vault vault;
    vault.key = target.vaultKey;
    vault.password = target.password;
    if (!vault.onDrive()) {
        vault.root = VaultPaths::root();
        if (vault.root.isEmpty())
            return Error{Error::Code::NoVault};
        vault.notesFolder = VaultPaths::notesFolder();
        vault.items = &lists.groupDirList;
        vault.itemsListName = QStringLiteral("GroupDirlist.plist");
        vault.notes = &lists.groupNoteList;
        vault.notesListName = QStringLiteral("GroupNoteslist.plist");
        return vault;
    }
    if (!GroupLists::isValidVaultKey(vault.key))
        return Error{Error::Code::BadName, vault.key, QStringLiteral("it does not name a vault on a removable drive")};
    if (!lists.portableLists || !lists.portableLists->contains(vault.key))
        return Error{Error::Code::NotOpen, vault.key};
    vault.root = Volumes::pathOnVolumes(vault.key);
    if (vault.driveGone())
        return Error{Error::Code::NotMounted, vault.key};
    vault.items = &(*lists.portableLists)[vault.key];
    vault.itemsListName = QFileInfo(VaultPaths::portableListFile(vault.key.section(QLatin1Char('/'), 0, 0),
                                                                 vault.key.section(QLatin1Char('/'), 1)))
                              .fileName();
    return vault;
}

// What is done so far, kept in the vault folder (it names stores, note
// folders and thumbnails by their stored names only).
struct Record
{
    Format to = Format::Sealed;
    QString phase = QStringLiteral("copy"); // copy, then switch, then cleanup
    QJsonObject stores;                     // old store path -> new one
    QJsonObject notes;                      // old note folder name -> new one
    QJsonArray oldThumbnails;               // thumbnail file names to remove
    QJsonArray renames;
    QJsonArray removes;
    // Items set aside: old store path -> where the switch moves it, below
    // setAsideFolder (the folder of this conversion's set-aside stores).
    QJsonObject setAside;
    QString setAsideFolder;
};

Result<std::optional<Record>> readRecord(const QString& root)
{
    const QString path = VaultKeys::conversionRecordPath(root);
    if (!FileIO::existsNoFollow(path))
        return std::optional<Record>();
    auto bytes = FileIO::readFile(path, 64 * 1024 * 1024);
    if (!bytes.ok())
        return bytes.failure();
    const QJsonObject object = QJsonDocument::fromJson(bytes.value()).object();
    const QString to = object.value(QStringLiteral("to")).toString();
    const QString phase = object.value(QStringLiteral("phase")).toString();
    if ((to != QLatin1String("sealed") && to != QLatin1String("compatible"))
        || (phase != QLatin1String("copy") && phase != QLatin1String("switch") && phase != QLatin1String("cleanup")))
        return Error{Error::Code::Damaged, path, QStringLiteral("the conversion record was left as it is")};
    Record record;
    record.to = to == QLatin1String("sealed") ? Format::Sealed : Format::Compatible;
    record.phase = phase;
    record.stores = object.value(QStringLiteral("stores")).toObject();
    record.notes = object.value(QStringLiteral("notes")).toObject();
    record.oldThumbnails = object.value(QStringLiteral("oldThumbnails")).toArray();
    record.renames = object.value(QStringLiteral("renames")).toArray();
    record.removes = object.value(QStringLiteral("removes")).toArray();
    record.setAside = object.value(QStringLiteral("setAside")).toObject();
    record.setAsideFolder = object.value(QStringLiteral("setAsideFolder")).toString();
    return std::optional<Record>(record);
}

Result<void> writeRecord(const QString& root, const Record& record)
{
    QJsonObject object{{QStringLiteral("to"), formatName(record.to)},
                             {QStringLiteral("phase"), record.phase},
                             {QStringLiteral("stores"), record.stores},
                             {QStringLiteral("notes"), record.notes},
                             {QStringLiteral("oldThumbnails"), record.oldThumbnails},
                             {QStringLiteral("renames"), record.renames},
                             {QStringLiteral("removes"), record.removes}};
    if (!record.setAside.isEmpty())
        object.insert(QStringLiteral("setAside"), record.setAside);
    if (!record.setAsideFolder.isEmpty())
        object.insert(QStringLiteral("setAsideFolder"), record.setAsideFolder);
    return FileIO::writeFileAtomically(VaultKeys::conversionRecordPath(root),
                                       QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The content of a vault file, as the target format keeps it.
Result<QByteArray> storedAs(const SealedFormat::SecretKey* key, const QByteArray& fileId, const QByteArray& plain)
{
    if (!key)
        return plain;
    return SealedFormat::sealBytes(*key, fileId, plain);
}

// Where versions before this one wrote each item's plain copy while they
// converted it. Nothing is written there any more; one that is found is
// wiped.
QString workFolderOf(const QString& root)
{
    return root + QStringLiteral("/.ombrel-convert-work");
}

// Wipes a work folder an earlier version left: plain copies, with their
// names, of items hidden in the vault.
Result<void> wipeWorkFolder(const QString& root, const SecureErase::Choice& erase)
{
    const QString folder = workFolderOf(root);
    if (!FileIO::existsNoFollow(folder))
        return success();
    OMB_WARN("A conversion left plain copies in %s: they are wiped%s", qUtf8Printable(folder),
             erase.overwrites() ? " (overwritten first)" : "");
    auto wiped = SecureErase::removeOriginal(folder, erase);
    if (!wiped.ok())
        return wiped.failure().withNote(QStringLiteral("plain copies a conversion left in the vault could not be wiped"));
    if (!wiped.value().overwriteError.isEmpty())
        OMB_WARN("%s", qUtf8Printable(wiped.value().overwriteError));
    return success();
}

// Names the new store a conversion is writing, so that the next run knows a
// half-written store there for its own.
QString writingMarkerOf(const QString& root)
{
    return root + QStringLiteral("/.ombrel-convert-writing");
}

// A name of one path component that a record may give a folder of its own.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

// The store a list record names, below the folder it is kept in: a
// set-aside item's store below its set-aside folder, another item's below
// the vault folder.
QString storeOf(const FileModel& item)
{
    const auto aside = setAsideOf(item);
    return aside ? aside->store : item.encryptedPath;
}

// The format a set-aside folder keeps its stores in: sealed when it holds
// the key file they open with.
bool setAsideSealed(const QString& root, const QString& folder)
{
    return VaultKeys::isSealed(root + QLatin1Char('/') + folder);
}

// Removes whatever was at path (a store, a note folder, a thumbnail),
// overwritten first when it is in the compatible format and the choice
// asks for it; collects what could not be removed.
void removeOld(const QString& path, bool compatible, const SecureErase::Choice& erase, QStringList& left)
{
    if (!FileIO::existsNoFollow(path))
        return;
    if (compatible && erase.overwrites()) {
        auto removed = SecureErase::removeOriginal(path, erase);
        if (!removed.ok()) {
            OMB_WARN("left by the conversion: %s", qUtf8Printable(removed.error()));
            left.append(removed.error());
        } else if (!removed.value().overwriteError.isEmpty()) {
            OMB_WARN("%s", qUtf8Printable(removed.value().overwriteError));
        }
        return;
    }
    if (auto removed = FileIO::removeTree(path); !removed.ok()) {
        OMB_WARN("left by the conversion: %s", qUtf8Printable(removed.error()));
        left.append(removed.error());
    }
}

// The set-aside folders that records of items name.
QSet<QString> setAsideFoldersNamed(const GroupList* items)
{
    QSet<QString> named;
    for (const GroupModelPtr& group : items ? *items : GroupList()) {
        for (const FileModelPtr& item : std::as_const(group->fileModels)) {
            if (const auto aside = setAsideOf(*item))
                named.insert(aside->folder.section(QLatin1Char('/'), 1));
        }
    }
    return named;
}

// What a run that was killed left half written and nothing will use: the
// temporary files of the new lists and key file (a list in the compatible
// format names every item), of its own records, of the thumbnails, and the
// note packages being written. Only when no conversion runs: at an opening, or as one begins,
// is cancelled or ends.
void removeHalfWritten(const QString& root, const QString& notesFolder, const SecureErase::Choice& erase)
{
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.tmp-[A-Za-z0-9]{6}$"));
    QStringList left;
    const QDir dir(root);
    for (const QString& name : dir.entryList({QStringLiteral(".*.converted.tmp-*"), QStringLiteral("..ombrel-key.new.tmp-*"),
                                              QStringLiteral("..ombrel-convert*.tmp-*")},
                                             QDir::Files | QDir::Hidden | QDir::System)) {
        if (temporary.match(name).hasMatch())
            removeOld(dir.filePath(name), true, erase, left);
    }
    const QDir thumbnails(root + QStringLiteral("/Thumb"));
    for (const QString& name : thumbnails.entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (temporary.match(name).hasMatch())
            removeOld(thumbnails.filePath(name), true, erase, left);
    }
    if (!notesFolder.isEmpty()) {
        const QDir notes(notesFolder);
        for (const QString& name : notes.entryList({QStringLiteral(".*.converting")},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot))
            removeOld(notes.filePath(name), true, erase, left);
    }
}

// Removes the set-aside folders that hold no store any more (a store that
// was converted after all, or removed with its item) and that no record
// names (the key file stays for a store that may be put back), with their
// key files; and the folder of them all once it is empty.
void pruneSetAside(const QString& root, const GroupList* items)
{
    const QSet<QString> named = setAsideFoldersNamed(items);
    const QString top = root + QLatin1Char('/') + QLatin1String(kSetAsideFolder);
    const QDir dir(top);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = top + QLatin1Char('/') + name;
        bool holdsStore = false;
        const QDir batch(folder);
        for (const QString& entry : batch.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (entry == VaultKeys::keyFileName())
                continue;
            const QFileInfo info(batch.filePath(entry));
            // A group folder goes once its last store has.
            if (info.isDir() && !info.isSymLink()
                && QDir(info.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty()) {
                ::rmdir(QFile::encodeName(info.filePath()).constData());
                continue;
            }
            holdsStore = true;
        }
        if (holdsStore || named.contains(name))
            continue;
        ::unlink(QFile::encodeName(VaultKeys::keyFilePath(folder)).constData());
        if (::rmdir(QFile::encodeName(folder).constData()) == 0)
            OMB_LOG("The set-aside folder %s holds nothing any more and was removed", qUtf8Printable(folder));
    }
    ::rmdir(QFile::encodeName(top).constData());
}

// The cleanup after a switch, done by the conversion itself and, when that
// was cut short, at the next opening of the vault: the set-aside stores go
// to the folder their records name now, and the old copies go. A set-aside
// store that could not be moved keeps the record (and its phase), so that
// the next opening tries again; what else stays is unused, and only logged.
QList<Error> cleanUpAfterSwitch(const QString& root, const QString& notesFolder, const Record& record,
                                const SecureErase::Choice& erase, const GroupList* items)
{
    QList<Error> problems;
    for (auto it = record.setAside.constBegin(); it != record.setAside.constEnd(); ++it) {
        const QString to = it.value().toString();
        if (!ListFile::isContainedRelativePath(it.key()) || !ListFile::isContainedRelativePath(to)
            || !to.startsWith(QLatin1String(kSetAsideFolder) + QLatin1Char('/')))
            continue;
        const QString from = root + QLatin1Char('/') + it.key();
        const QString place = root + QLatin1Char('/') + to;
        if (!FileIO::existsNoFollow(from))
            continue; // moved already, or there was none
        if (FileIO::existsNoFollow(place)) {
            problems.append(Error{Error::Code::InTheWay, place,
                                  QStringLiteral("the store of an item set aside was left at %1").arg(from)});
            continue;
        }
        auto made = FileIO::makeDirectories(QFileInfo(place).path());
        if (made.ok() && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(place).constData()) != 0)
            made = Error::io(Error::Code::WriteFailed, place, errno);
        if (!made.ok()) {
            problems.append(made.failure().withDetail(QStringLiteral("the store of an item set aside")));
            continue;
        }
        OMB_LOG("An item's store was set aside at %s", qUtf8Printable(place));
        CrashPoint::hit();
    }

    // What the old format kept: the compatible format's stores, notes and
    // thumbnails hold plain content.
    const bool oldCompatible = record.to == Format::Sealed;
    QStringList left;
    for (auto it = record.stores.constBegin(); it != record.stores.constEnd(); ++it) {
        if (it.key() == it.value().toString() || !ListFile::isContainedRelativePath(it.key()))
            continue;
        bool compatible = oldCompatible;
        if (it.key().startsWith(QLatin1String(kSetAsideFolder) + QLatin1Char('/')))
            compatible = !setAsideSealed(root, it.key().section(QLatin1Char('/'), 0, 1));
        removeOld(root + QLatin1Char('/') + it.key(), compatible, erase, left);
    }
    for (auto it = record.notes.constBegin(); it != record.notes.constEnd() && !notesFolder.isEmpty(); ++it) {
        if (it.key() != it.value().toString() && ListFile::isContainedRelativePath(it.key()))
            removeOld(notesFolder + QLatin1Char('/') + it.key(), oldCompatible, erase, left);
    }
    for (const QJsonValue& name : std::as_const(record.oldThumbnails)) {
        if (ListFile::isContainedRelativePath(name.toString()) && !name.toString().contains(QLatin1Char('/')))
            removeOld(root + QStringLiteral("/Thumb/") + name.toString(), oldCompatible, erase, left);
    }
    ::unlink(QFile::encodeName(VaultKeys::keyFilePath(root) + QStringLiteral(".retired")).constData());
    ::unlink(QFile::encodeName(VaultKeys::keyCopyPath(root) + QStringLiteral(".retired")).constData());
    removeHalfWritten(root, notesFolder, erase);
    pruneSetAside(root, items);
    if (auto wiped = wipeWorkFolder(root, erase); !wiped.ok())
        problems.append(wiped.failure());
    ::unlink(QFile::encodeName(writingMarkerOf(root)).constData());
    if (problems.isEmpty())
        ::unlink(QFile::encodeName(VaultKeys::conversionRecordPath(root)).constData());
    return problems;
}

class Converter
{
public:
    Converter(const Vault& vault, Record& record, const Progress& progress, const std::function<bool()>& cancelled,
              const SecureErase::Choice& erase)
        : m_vault(vault), m_record(record), m_progress(progress), m_cancelled(cancelled), m_erase(erase),
          m_root(vault.root), m_password(vault.password),
          m_current(HidingEngine::Context{VaultPaths::root(), m_password, MacAddress::current()}),
          m_target(m_current)
    {
        // Every store of a drive vault is in its folder on the drive, wherever
        // the drive is mounted now.
        if (m_vault.onDrive()) {
            m_current.setStoreRoot(m_root);
            m_target = m_current;
        }
    }

    Result<Report> run()
    {
        auto keyed = setUpKeys();
        if (!keyed.ok())
            return keyed.failure();
        if (m_record.phase == QLatin1String("copy")) {
            auto copied = copyEverything();
            if (!copied.ok())
                return copied.failure();
        }
        if (m_record.phase == QLatin1String("switch")) {
            auto switched = switchOver();
            if (!switched.ok())
                return switched.failure();
        }
        // The vault is in its new format from here on: what the cleanup
        // could not do is finished at its next opening.
        for (const Error& problem : cleanUpAfterSwitch(m_root, m_vault.notesFolder, m_record, m_erase, m_vault.items))
            OMB_WARN("%s", qUtf8Printable(problem.message()));
        m_report.vaultKey = m_vault.key;
        for (auto it = m_record.stores.constBegin(); it != m_record.stores.constEnd(); ++it)
            m_report.stores.insert(it.key(), it.value().toString());
        for (auto it = m_record.setAside.constBegin(); it != m_record.setAside.constEnd(); ++it)
            m_report.stores.insert(it.key(), it.value().toString());
        for (auto it = m_record.notes.constBegin(); it != m_record.notes.constEnd(); ++it)
            m_report.noteFolders.insert(it.key(), it.value().toString());
        m_report.notesFolder = m_vault.notesFolder;
        m_report.groupPassword = groupPassword();
        // Every item set aside now, this run's or an earlier one's.
        for (const GroupModelPtr& group : std::as_const(*m_vault.items)) {
            for (const FileModelPtr& item : std::as_const(group->fileModels)) {
                if (!item->isHidden || !setAsideOf(*item))
                    continue;
                m_report.setAside.append(m_setAsideWhy.contains(item.get()) ? m_setAsideWhy.value(item.get())
                                                                            : setAsideProblem(*item));
            }
        }
        return m_report;
    }

private:
    bool toSealed() const { return m_record.to == Format::Sealed; }

    // What a drive vault's groups keep as the password in the new format: a
    // sealed vault's key file is its password check.
    QString groupPassword() const
    {
        return !m_vault.onDrive() || toSealed() ? QString() : StringDigest::MD5_32BitUpper(m_password);
    }

    // A failure that the drive going away explains is told as that.
    Error failure(const QString& what, const Error& error) const
    {
        if (m_vault.driveGone())
            return Error{Error::Code::NotMounted, m_vault.key,
                         QStringLiteral("the drive was disconnected while %1 was converted. Nothing was lost: connect "
                                        "it again and start the conversion again to go on from there")
                             .arg(what)};
        return error;
    }

    Result<void> setUpKeys()
    {
        if (!toSealed()) {
            m_target = m_current.inFormat(false);
            return success();
        }
        // The new key file waits beside the vault until the switch; after it,
        // it is the vault's own.
        const QString pending = m_root + QStringLiteral("/.ombrel-key.new");
        const QString file = FileIO::existsNoFollow(pending) ? pending : VaultKeys::keyFilePath(m_root);
        if (FileIO::existsNoFollow(file)) {
            auto bytes = FileIO::readFile(file, 64 * 1024);
            if (!bytes.ok())
                return bytes.failure();
            auto key = SealedFormat::KeyFile::unlock(bytes.value(), m_password);
            if (!key.ok())
                return key.failure();
            m_key = key.value();
        } else {
            m_key = SealedFormat::SecretKey::random();
            auto made = SealedFormat::KeyFile::create(*m_key, m_password);
            if (!made.ok())
                return made.failure();
            auto written = FileIO::writeFileAtomically(pending, made.value());
            if (!written.ok())
                return written;
        }
        m_target = m_current.inFormat(true, m_key);
        return success();
    }

    // A store's new name: random-looking under the new key, and the same each
    // time, so that an item converted again after a crash overwrites its own
    // half-written store instead of leaving one behind. In the group folder
    // of its store, below the vault folder (a set-aside store comes back
    // there).
    QString newStorePath(const FileModel& item) const
    {
        const QString store = storeOf(item);
        const QString group = store.section(QLatin1Char('/'), 0, -2);
        const QString name = toSealed() ? VaultKeys::keyedName(*m_key, "store/" + item.encryptedPath.toUtf8())
                                        : QString::number(stableHash(item.path));
        return group.isEmpty() ? name : group + QLatin1Char('/') + name;
    }

    Result<void> copyEverything()
    {
        // Converting to the format the vault has already: its set-aside
        // items are tried again, and nothing else is touched.
        m_retrying = VaultKeys::isSealed(m_root) == toSealed();
        auto wiped = wipeWorkFolder(m_root, m_erase);
        if (!wiped.ok())
            return wiped;
        removeHalfWritten(m_root, m_vault.notesFolder, m_erase);
        for (const GroupModelPtr& group : std::as_const(*m_vault.items)) {
            for (const FileModelPtr& item : std::as_const(group->fileModels))
                m_listed.insert(item->encryptedPath);
        }

        int total = 0;
        for (const GroupModelPtr& group : *m_vault.items)
            total += int(group->fileModels.size());
        if (!m_retrying) {
            for (const GroupModelPtr& group : notesList())
                total += int(group->fileModels.size());
        }
        int done = 0;
        qint64 lastWrite = 0;
        auto step = [&]() -> Result<void> {
            if (m_progress)
                m_progress(++done, total);
            // The record is written now and then: an item converted again
            // after a crash lands in the same store.
            if (QDateTime::currentMSecsSinceEpoch() - lastWrite < 500)
                return success();
            lastWrite = QDateTime::currentMSecsSinceEpoch();
            return writeRecord(m_root, m_record);
        };

        for (const GroupModelPtr& group : std::as_const(*m_vault.items)) {
            for (const FileModelPtr& item : std::as_const(group->fileModels)) {
                if (m_cancelled && m_cancelled())
                    return abandon();
                if (!m_record.stores.contains(item->encryptedPath) && (!m_retrying || setAsideOf(*item))) {
                    auto converted = convertItem(item);
                    if (!converted.ok()) {
                        return failure(item->path,
                                       converted.failure().about(item->path).withNote(
                                           QStringLiteral("nothing of %1 was changed; the conversion goes on from "
                                                          "there when it is started again")
                                               .arg(item->path)).withNote(recordKept()));
                    }
                }
                auto stepped = step();
                if (!stepped.ok())
                    return failure(item->path, stepped.failure());
            }
        }
        const QString notesFolder = m_vault.notesFolder;
        QSet<QString> takenNames;
        for (const GroupModelPtr& group : std::as_const(notesList())) {
            if (m_retrying)
                break;
            for (const FileModelPtr& note : std::as_const(group->fileModels)) {
                if (m_cancelled && m_cancelled())
                    return abandon();
                const QString oldName = QFileInfo(note->path).fileName();
                if (!m_record.notes.contains(oldName)) {
                    auto converted = convertNote(*note, notesFolder, takenNames);
                    if (!converted.ok()) {
                        return converted.failure()
                            .withDetail(QStringLiteral("the note %1").arg(note->name))
                            .withNote(recordKept());
                    }
                }
                takenNames.insert(m_record.notes.value(oldName).toString());
                auto stepped = step();
                if (!stepped.ok())
                    return stepped;
            }
        }
        auto prepared = prepareSwitch();
        if (!prepared.ok())
            return failure(m_vault.key, prepared.failure());
        return prepared;
    }

    const GroupList& notesList() const
    {
        static const GroupList none;
        return m_vault.notes ? *m_vault.notes : none;
    }

    // A record of the item as stored at store: what the engine reads and
    // writes stores by.
    static FileModelPtr storedAt(const FileModel& item, const QString& store)
    {
        auto copy = std::make_shared<FileModel>();
        copy->name = item.name;
        copy->path = item.path;
        copy->groupName = item.groupName;
        copy->encryptedPath = store;
        copy->fileSize = item.fileSize.load();
        // The same record: its store is checked against, and the new one
        // carries, the identity the record names.
        copy->storeId.set(item.storeId.get());
        return copy;
    }

    // The engine that reads a set-aside folder's stores, in their format:
    // a sealed one's with the key its own key file holds, which opens with
    // the vault's password.
    Result<HidingEngine> setAsideEngine(const QString& folder)
    {
        HidingEngine engine = m_current;
        engine.setStoreRoot(m_root + QLatin1Char('/') + folder);
        if (!setAsideSealed(m_root, folder))
            return engine.inFormat(false);
        if (!m_setAsideKeys.contains(folder)) {
            auto bytes = FileIO::readFile(VaultKeys::keyFilePath(m_root + QLatin1Char('/') + folder), 64 * 1024);
            if (!bytes.ok())
                return bytes.failure();
            auto key = SealedFormat::KeyFile::unlock(bytes.value(), m_password);
            if (!key.ok())
                return key.errorKind() == Error::Kind::WrongPassword
                    ? Error{Error::Code::WrongPassword, m_root + QLatin1Char('/') + folder,
                            QStringLiteral("the key file kept with its store does not open with the vault's password "
                                           "(it opens with the password the vault had when the item was set aside)")}
                    : key.failure();
            m_setAsideKeys.insert(folder, key.value());
        }
        return engine.inFormat(true, m_setAsideKeys.value(folder));
    }

    Result<void> convertItem(const FileModelPtr& item)
    {
        const auto aside = setAsideOf(*item);
        const QString fresh = newStorePath(*item);
        if (item->isHidden) {
            // Never over a store a record names: only this conversion's own
            // half-written one is replaced.
            if (m_listed.contains(fresh))
                return Error{Error::Code::InTheWay, m_target.itemStore(*storedAt(*item, fresh)),
                             QStringLiteral("another item's store is where its new store goes")};
            const FileModelPtr target = storedAt(*item, fresh);
            auto cleared = clearPlaceOf(*target);
            if (!cleared.ok())
                return cleared;
            HidingEngine source = m_current;
            FileModelPtr from = storedAt(*item, item->encryptedPath);
            if (aside) {
                auto engine = setAsideEngine(aside->folder);
                if (!engine.ok()) {
                    setAside(item, engine.failure());
                    return success();
                }
                source = engine.value();
                from->encryptedPath = aside->store;
            }
            // Store to store: nothing plain is written outside the new store.
            bool oldStoreFault = false;
            auto copied = m_target.copyStoreFrom(source, *from, fresh, &oldStoreFault);
            if (!copied.ok()) {
                if (!oldStoreFault || m_vault.driveGone())
                    return copied;
                setAside(item, copied.failure());
                return success();
            }
            // Read back whole before anything refers to it.
            auto verified = m_target.verifyItem(*target);
            if (!verified.ok()) {
                if (auto removed = m_target.removeStore(*target); !removed.ok())
                    OMB_WARN("%s", qUtf8Printable(removed.error()));
                return verified.failure();
            }
            ++m_report.items;
        }
        if (!m_retrying)
            convertThumbnail(*item);
        m_record.stores.insert(item->encryptedPath, fresh);
        m_record.setAside.remove(item->encryptedPath);
        CrashPoint::hit();
        return success();
    }

    // Makes room for the new store of target: a store there that this
    // conversion began (named in its marker) and a crash cut short goes;
    // anything else there (a store no list names, which may be the only copy
    // of something) is kept aside under another name. Then the marker names
    // the store about to be written.
    Result<void> clearPlaceOf(const FileModel& target)
    {
        const QString place = m_target.itemStore(target);
        const QString marker = writingMarkerOf(m_root);
        if (FileIO::existsNoFollow(place)) {
            auto began = FileIO::readFile(marker, 64 * 1024);
            if (began.ok() && QString::fromUtf8(began.value()) == target.encryptedPath) {
                auto removed = m_target.removeStore(target);
                if (!removed.ok())
                    return removed;
            } else {
                QString aside = place + QStringLiteral(".previous-") + QString::number(QDateTime::currentSecsSinceEpoch());
                const QString base = aside;
                for (int n = 1; FileIO::existsNoFollow(aside); ++n)
                    aside = base + QLatin1Char('~') + QString::number(n);
                if (::rename(QFile::encodeName(place).constData(), QFile::encodeName(aside).constData()) != 0)
                    return Error::io(Error::Code::WriteFailed, place, errno);
                OMB_WARN("A store no list names was where a converted store goes: it was kept at %s", qUtf8Printable(aside));
            }
        }
        // Not synced: a store whose marker a crash lost is only kept aside.
        return FileIO::writeFileAtomically(marker, target.encryptedPath.toUtf8(), FileIO::Sync::Nothing);
    }

    // An item whose old store could not be read whole stays as it is: its
    // store is kept, in the old format, and moved at the switch into this
    // conversion's set-aside folder (where it is already, when an earlier
    // conversion set it aside). Its thumbnail is converted all the same.
    void setAside(const FileModelPtr& item, const Error& why)
    {
        // About the item; the file that failed, if it was one, in the detail.
        const Error told{why.code, item->path,
                         why.path.isEmpty() || why.path == item->path ? why.detail
                                                                       : why.path + QStringLiteral(": ") + why.detail};
        OMB_WARN("Set aside by the conversion: %s", qUtf8Printable(told.message()));
        m_setAsideWhy.insert(item.get(), told);
        if (!m_retrying)
            convertThumbnail(*item);
        if (setAsideOf(*item))
            return;
        if (m_record.setAsideFolder.isEmpty())
            m_record.setAsideFolder = QLatin1String(kSetAsideFolder) + QLatin1Char('/')
                + formatName(toSealed() ? Format::Compatible : Format::Sealed) + QLatin1Char('-')
                + QString::number(QDateTime::currentMSecsSinceEpoch());
        m_record.setAside.insert(item->encryptedPath, m_record.setAsideFolder + QLatin1Char('/') + item->encryptedPath);
    }

    void convertThumbnail(const FileModel& item)
    {
        const QString owner = item.groupName.section(QLatin1Char('/'), -1);
        const auto currentKey = VaultKeys::keyFor(m_root);
        const QString from = VaultPaths::thumbnailPathUnder(item.path, owner, currentKey.get());
        const QString to = VaultPaths::thumbnailPathUnder(item.path, owner, toSealed() ? m_key.get() : nullptr);
        if (from.isEmpty() || to.isEmpty() || !FileIO::existsNoFollow(from))
            return;
        const QImage image = ItemQuery::readThumbnail(from);
        QByteArray tiff;
        QBuffer buffer(&tiff);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "TIFF"))
            return; // a thumbnail is made again when it is missing
        auto stored = storedAs(toSealed() ? m_key.get() : nullptr,
                               QByteArrayLiteral("thumb/") + QFileInfo(to).fileName().toUtf8(), tiff);
        if (stored.ok() && FileIO::writeFileAtomically(to, stored.value()).ok() && from != to) {
            m_record.oldThumbnails.append(QFileInfo(from).fileName());
            m_newThumbnails.append(to);
        }
    }

    Result<void> convertNote(const FileModel& note, const QString& notesFolder, const QSet<QString>& taken)
    {
        const QString oldName = QFileInfo(note.path).fileName();
        // Never the old name: the old package stays whole until the switch.
        QString name = toSealed() ? VaultKeys::keyedName(*m_key, "note/" + oldName.toUtf8())
                                  : SecureNotes::safeFolderName(note.name);
        const QString base = name;
        for (int n = 2; name == oldName || taken.contains(name) || FileIO::existsNoFollow(notesFolder + QLatin1Char('/') + name);
             ++n)
            name = base + QStringLiteral(" %1").arg(n);
        auto bytes = FileIO::readFile(note.path + QLatin1Char('/') + QLatin1String(SecureNotes::kTextFile),
                                      64 * 1024 * 1024);
        if (!bytes.ok())
            return bytes.failure();
        auto rtf = VaultKeys::decode(m_root, QByteArrayLiteral("note/") + oldName.toUtf8(), bytes.value());
        if (!rtf.ok())
            return rtf.failure();
        auto stored = storedAs(toSealed() ? m_key.get() : nullptr, QByteArrayLiteral("note/") + name.toUtf8(), rtf.value());
        if (!stored.ok())
            return stored.failure();
        // Attachments in the new format too: sealed (their names inside) or
        // back in the clear under their names.
        auto attachments = SecureNotes::readAttachments(note.path);
        if (!attachments.ok())
            return attachments.failure();
        // Written beside under a hidden name, then put in place whole.
        const QString fresh = notesFolder + QStringLiteral("/.") + name + QStringLiteral(".converting");
        auto cleared = FileIO::removeTree(fresh);
        if (!cleared.ok())
            return cleared;
        auto made = FileIO::makeDirectories(fresh);
        if (!made.ok())
            return made;
        auto written = FileIO::writeFileAtomically(fresh + QLatin1Char('/') + QLatin1String(SecureNotes::kTextFile),
                                                   stored.value());
        if (!written.ok())
            return written;
        const QString target = notesFolder + QLatin1Char('/') + name;
        auto attached = SecureNotes::writeAttachments(fresh, target, attachments.value(),
                                                      toSealed() ? m_key.get() : nullptr);
        if (!attached.ok())
            return attached;
        if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0)
            return Error::io(Error::Code::WriteFailed, target, errno);
        m_record.notes.insert(oldName, name);
        ++m_report.notes;
        CrashPoint::hit();
        // Written at once: a note converted again would get another folder.
        return writeRecord(m_root, m_record);
    }

    // Applies the record's new names to the lists in memory.
    void rename() const
    {
        const QString notesFolder = m_vault.notesFolder;
        for (const GroupModelPtr& group : std::as_const(*m_vault.items)) {
            for (const FileModelPtr& item : std::as_const(group->fileModels)) {
                if (m_record.stores.contains(item->encryptedPath))
                    item->encryptedPath = m_record.stores.value(item->encryptedPath).toString();
                else if (m_record.setAside.contains(item->encryptedPath))
                    item->encryptedPath = m_record.setAside.value(item->encryptedPath).toString();
            }
            if (m_vault.onDrive())
                group->password = groupPassword();
        }
        for (const GroupModelPtr& group : std::as_const(notesList())) {
            for (const FileModelPtr& note : std::as_const(group->fileModels)) {
                const QString name = QFileInfo(note->path).fileName();
                if (m_record.notes.contains(name))
                    note->path = notesFolder + QLatin1Char('/') + m_record.notes.value(name).toString();
            }
        }
    }

    // The folder this conversion's set-aside stores go to, made before the
    // switch; sealed ones get the key file they open with, which the switch
    // retires from the vault.
    Result<void> prepareSetAside()
    {
        if (m_record.setAside.isEmpty())
            return success();
        if (!m_record.setAsideFolder.startsWith(QLatin1String(kSetAsideFolder) + QLatin1Char('/'))
            || !isPlainName(m_record.setAsideFolder.section(QLatin1Char('/'), 1))
            || m_record.setAsideFolder.count(QLatin1Char('/')) != 1)
            return Error{Error::Code::Damaged, VaultKeys::conversionRecordPath(m_root),
                         QStringLiteral("it names no usable folder for the items set aside")};
        const QString folder = m_root + QLatin1Char('/') + m_record.setAsideFolder;
        auto made = FileIO::makeDirectories(folder);
        if (!made.ok())
            return made;
        if (toSealed() || FileIO::existsNoFollow(VaultKeys::keyFilePath(folder)))
            return success();
        auto key = FileIO::readFile(VaultKeys::keyFilePath(m_root), 64 * 1024);
        if (!key.ok())
            return key.failure();
        return FileIO::writeFileAtomically(VaultKeys::keyFilePath(folder), key.value());
    }

    Result<void> prepareSwitch()
    {
        auto setAside = prepareSetAside();
        if (!setAside.ok())
            return setAside;
        // The new lists, written beside the old ones in the new format.
        QHash<FileModel*, QString> stores;
        QHash<FileModel*, QString> paths;
        QHash<GroupModel*, QString> passwords;
        for (const GroupModelPtr& group : std::as_const(*m_vault.items)) {
            passwords.insert(group.get(), group->password);
            for (const FileModelPtr& item : std::as_const(group->fileModels))
                stores.insert(item.get(), item->encryptedPath);
        }
        for (const GroupModelPtr& group : std::as_const(notesList())) {
            for (const FileModelPtr& note : std::as_const(group->fileModels))
                paths.insert(note.get(), note->path);
        }
        rename();
        QStringList listNames{m_vault.itemsListName};
        QList<QByteArray> encoded{ListFile::encode(*m_vault.items)};
        if (m_vault.notes) {
            listNames.append(m_vault.notesListName);
            encoded.append(ListFile::encode(*m_vault.notes));
        }
        for (auto it = stores.cbegin(); it != stores.cend(); ++it)
            it.key()->encryptedPath = it.value();
        for (auto it = paths.cbegin(); it != paths.cend(); ++it)
            it.key()->path = it.value();
        for (auto it = passwords.cbegin(); it != passwords.cend(); ++it)
            it.key()->password = it.value();

        QJsonArray renames;
        QJsonArray removes;
        for (int i = 0; i < listNames.size(); ++i) {
            const QString path = m_root + QLatin1Char('/') + listNames.at(i);
            auto stored = storedAs(toSealed() ? m_key.get() : nullptr, ListFile::fileIdOf(path), encoded.at(i));
            if (!stored.ok())
                return stored.failure();
            auto written = FileIO::writeFileAtomically(path + QStringLiteral(".converted"), stored.value());
            if (!written.ok())
                return written;
            renames.append(QJsonArray{listNames.at(i) + QStringLiteral(".converted"), listNames.at(i)});
            // The previous generations are in the old format.
            removes.append(listNames.at(i) + QStringLiteral(".previous"));
        }
        const QString keyName = VaultKeys::keyFileName();
        const QString copyName = QFileInfo(VaultKeys::keyCopyPath(m_root)).fileName();
        if (toSealed()) {
            renames.append(QJsonArray{QStringLiteral(".ombrel-key.new"), keyName});
        } else {
            renames.append(QJsonArray{keyName, keyName + QStringLiteral(".retired")});
            // The copy goes with the key file: a compatible vault holds neither.
            renames.append(QJsonArray{copyName, copyName + QStringLiteral(".retired")});
        }
        m_record.renames = renames;
        m_record.removes = removes;
        m_record.phase = QStringLiteral("switch");
        return writeRecord(m_root, m_record);
    }

    Result<void> switchOver()
    {
        auto finished = VaultKeys::finishSwitch(m_root);
        if (!finished.ok())
            return failure(m_vault.key, finished.failure());
        m_record.phase = QStringLiteral("cleanup");
        if (toSealed())
            VaultKeys::hold(m_root, m_key);
        else
            VaultKeys::forget(m_root);
        rename();
        return writeRecord(m_root, m_record);
    }

    // Writes what is done so far after a failure; says when it could not,
    // for the error being reported (the conversion then redoes some of it).
    QString recordKept()
    {
        auto written = writeRecord(m_root, m_record);
        if (written.ok())
            return {};
        OMB_WARN("the conversion record was not written: %s", qUtf8Printable(written.error()));
        return QStringLiteral("what was converted could not be recorded (%1); it is converted again").arg(written.error());
    }

    // Stops a conversion before its switch: what it wrote goes, and the
    // vault is left in its format as if it had not begun.
    Result<void> abandon()
    {
        QStringList left;
        for (auto it = m_record.stores.constBegin(); it != m_record.stores.constEnd(); ++it) {
            const QString fresh = it.value().toString();
            if (it.key() != fresh && ListFile::isContainedRelativePath(fresh))
                removeOld(m_root + QLatin1Char('/') + fresh, !toSealed(), m_erase, left);
        }
        const QString notesFolder = m_vault.notesFolder;
        for (auto it = m_record.notes.constBegin(); it != m_record.notes.constEnd() && !notesFolder.isEmpty(); ++it) {
            const QString fresh = it.value().toString();
            if (it.key() != fresh && ListFile::isContainedRelativePath(fresh))
                removeOld(notesFolder + QLatin1Char('/') + fresh, !toSealed(), m_erase, left);
        }
        for (const QString& thumbnail : std::as_const(m_newThumbnails))
            removeOld(thumbnail, !toSealed(), m_erase, left);
        ::unlink(QFile::encodeName(m_root + QStringLiteral("/.ombrel-key.new")).constData());
        removeHalfWritten(m_root, m_vault.notesFolder, m_erase);
        pruneSetAside(m_root, m_vault.items);
        ::unlink(QFile::encodeName(writingMarkerOf(m_root)).constData());
        ::unlink(QFile::encodeName(VaultKeys::conversionRecordPath(m_root)).constData());
        Error cancelled{Error::Code::Cancelled, QString(), QStringLiteral("the vault stays in its format")};
        if (!left.isEmpty())
            cancelled = cancelled.withNote(
                QStringLiteral("copies it made are left and unused, and can be deleted: %1").arg(left.join(QStringLiteral("; "))));
        return cancelled;
    }

    Vault m_vault;
    Record& m_record;
    Progress m_progress;
    std::function<bool()> m_cancelled;
    SecureErase::Choice m_erase;
    QStringList m_newThumbnails;
    QString m_root;
    QString m_password;
    HidingEngine m_current;
    HidingEngine m_target;
    SealedFormat::SecretKeyPtr m_key;
    Report m_report;
    bool m_retrying = false;
    // Every store the lists name: none is ever written over.
    QSet<QString> m_listed;
    QHash<QString, SealedFormat::SecretKeyPtr> m_setAsideKeys;
    QHash<const FileModel*, Error> m_setAsideWhy;
};

} // namespace

std::optional<Format> pendingConversion(const QString& vaultRoot)
{
    auto record = readRecord(vaultRoot);
    if (!record.ok() || !record.value())
        return std::nullopt;
    return record.value()->to;
}

Result<Report> convert(GroupLists& lists, AppDelegate& app, Format to, const Progress& progress)
{
    return convert(lists, Target{QString(), app.masterPassword(), SecureErase::choiceFrom(app.settings())}, to, progress,
                   {});
}

Result<Report> convert(GroupLists& lists, const QString& password, Format to, const Progress& progress,
                       const std::function<bool()>& cancelled)
{
    return convert(lists, Target{QString(), password, {}}, to, progress, cancelled);
}

void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, Format to, const QString& title,
                   std::function<void(const Result<Report>&)> done)
{
    convertAsTask(jobs, lists, app, Target{QString(), app.masterPassword(), {}}, to, title, std::move(done));
}

void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, const Target& given, Format to,
                   const QString& title, std::function<void(const Result<Report>&)> done)
{
    Target target = given;
    target.erase = SecureErase::choiceFrom(app.settings());
    auto copy = copyOfLists(lists, app, target.vaultKey);
    auto outcome = std::make_shared<Result<Report>>(Error());
    jobs.runTask(
        title,
        [copy, outcome, to, target](const ItemJobs::TaskControl& control) {
            Progress progress;
            if (control.progress)
                progress = [&control](int done, int total) { control.progress(done, total); };
            *outcome = convert(*copy, target, to, progress, control.cancelled);
        },
        [&lists, outcome, done = std::move(done)] {
            if (outcome->ok())
                applyRenames(lists, outcome->value());
            done(*outcome);
        },
        true);
}

Format currentFormat(const QString& vaultRoot)
{
    return VaultKeys::isSealed(vaultRoot) ? Format::Sealed : Format::Compatible;
}

bool isVaultPassword(const GroupLists& lists, const QString& vaultKey, const QString& password)
{
    const GroupList* list = lists.listOf(vaultKey);
    if (vaultKey.isEmpty() || !list)
        return false;
    const QString folder = Volumes::pathOnVolumes(vaultKey);
    if (VaultKeys::isSealed(folder))
        return VaultKeys::opensWith(folder, password);
    // Every group of a compatible drive vault carries the digest.
    return !list->isEmpty() && !list->first()->password.isEmpty()
        && list->first()->password == StringDigest::MD5_32BitUpper(password);
}

std::shared_ptr<GroupLists> copyOfLists(const GroupLists& lists, AppDelegate& app, const QString& vaultKey)
{
    auto copy = std::make_shared<GroupLists>(app);
    if (vaultKey.isEmpty()) {
        copy->groupDirList = ListFile::snapshotOf(lists.groupDirList);
        copy->groupNoteList = ListFile::snapshotOf(lists.groupNoteList);
    } else if (const GroupList* list = lists.portableLists ? lists.listOf(vaultKey) : nullptr) {
        copy->portableLists.emplace();
        copy->portableLists->insert(vaultKey, ListFile::snapshotOf(*list));
    }
    return copy;
}

void applyRenames(GroupLists& lists, const Report& report)
{
    GroupList* items = report.vaultKey.isEmpty() ? &lists.groupDirList : lists.listOf(report.vaultKey);
    if (!items)
        return; // the drive went away meanwhile; its list is read again when it comes back
    for (const GroupModelPtr& group : std::as_const(*items)) {
        for (const FileModelPtr& item : std::as_const(group->fileModels)) {
            if (!report.stores.contains(item->encryptedPath))
                continue;
            item->encryptedPath = report.stores.value(item->encryptedPath);
            // A store written again is sound; one set aside is told as such.
            item->damage = item->isHidden && setAsideOf(*item) ? setAsideProblem(*item).message() : QString();
        }
        if (!report.vaultKey.isEmpty())
            group->password = report.groupPassword;
    }
    if (!report.vaultKey.isEmpty())
        return;
    for (const GroupModelPtr& group : std::as_const(lists.groupNoteList)) {
        for (const FileModelPtr& note : std::as_const(group->fileModels)) {
            const QString name = QFileInfo(note->path).fileName();
            if (report.noteFolders.contains(name))
                note->path = report.notesFolder + QLatin1Char('/') + report.noteFolders.value(name);
        }
    }
}

Result<Report> convert(GroupLists& lists, const Target& target, Format to, const Progress& progress,
                       const std::function<bool()>& cancelled)
{
    auto vault = vaultOf(lists, target);
    if (!vault.ok())
        return vault.failure();
    const QString root = vault.value().root;
    FileIO::noteBulkWork("conversion", root);
    // A drive vault has a password of its own: a wrong one converts nothing.
    if (vault.value().onDrive() && !isVaultPassword(lists, target.vaultKey, target.password))
        return Error{Error::Code::WrongPassword, target.vaultKey, QStringLiteral("nothing was converted")};
    auto existing = readRecord(root);
    if (!existing.ok())
        return existing.failure();
    Record record;
    if (existing.value()) {
        record = *existing.value();
        if (record.to != to)
            return Error{Error::Code::Unfinished, root,
                         QStringLiteral("a conversion to the %1 format was started and not finished").arg(formatName(record.to))};
    } else {
        if (VaultKeys::isSealed(root) == (to == Format::Sealed)) {
            // Only its set-aside items, when it has any, are tried again.
            bool anySetAside = false;
            for (const GroupModelPtr& group : std::as_const(*vault.value().items)) {
                for (const FileModelPtr& item : std::as_const(group->fileModels))
                    anySetAside = anySetAside || (item->isHidden && setAsideOf(*item));
            }
            if (!anySetAside)
                return Error{Error::Code::Refused, root, QStringLiteral("the vault is %1 already").arg(formatName(to))};
        }
        record.to = to;
        auto written = writeRecord(root, record);
        if (!written.ok())
            return written.failure();
    }
    Converter converter(vault.value(), record, progress, cancelled, target.erase);
    return converter.run();
}

std::optional<SetAside> setAsideOf(const FileModel& item)
{
    const QString prefix = QLatin1String(kSetAsideFolder) + QLatin1Char('/');
    if (!item.encryptedPath.startsWith(prefix))
        return std::nullopt;
    const QString name = item.encryptedPath.section(QLatin1Char('/'), 1, 1);
    const QString store = item.encryptedPath.section(QLatin1Char('/'), 2);
    if (!isPlainName(name) || !ListFile::isContainedRelativePath(store))
        return std::nullopt;
    return SetAside{prefix + name, store};
}

Error setAsideProblem(const FileModel& item)
{
    const auto aside = setAsideOf(item);
    if (!aside)
        return Error{Error::Code::Failed, item.path, QStringLiteral("it was not set aside")};
    // The folder is named after the format its stores are kept in.
    const QString name = aside->folder.section(QLatin1Char('/'), 1);
    const QString format = name.startsWith(QLatin1String("sealed-")) ? QStringLiteral("in the sealed format")
        : name.startsWith(QLatin1String("compatible-"))               ? QStringLiteral("in the compatible format")
                                                                       : QStringLiteral("in its old format");
    return Error{Error::Code::Damaged, item.path,
                 QStringLiteral("a conversion of the vault set it aside: its store could not be read whole, and is "
                                "kept as it was, %1, in %2. Converting the vault again tries it again; removing the "
                                "item removes that store")
                     .arg(format, aside->folder)};
}

Result<void> removeSetAsideStore(const HidingEngine& engine, const FileModel& item, const GroupList* items)
{
    const auto aside = setAsideOf(item);
    if (!aside)
        return Error{Error::Code::Refused, item.path, QStringLiteral("it was not set aside")};
    auto vault = engine.openVaultFolder(item);
    if (!vault.ok())
        return vault.failure().about(item.path);
    auto removed = vault.value().remove(item.encryptedPath);
    if (!removed.ok())
        return removed.failure().withDetail(QStringLiteral("the kept store of %1").arg(item.path));
    OMB_LOG("The kept store of a set-aside item was removed: %s", qUtf8Printable(vault.value().pathOf(item.encryptedPath)));
    pruneSetAside(vault.value().path(), items);
    return success();
}

namespace {

// This computer's vault, or the drive vault vaultKey open in lists.
struct OpenedVault
{
    QString root;
    QString notesFolder;
    GroupList* items = nullptr;
};

std::optional<OpenedVault> openedVault(GroupLists& lists, const QString& vaultKey)
{
    if (vaultKey.isEmpty()) {
        const QString root = VaultPaths::root();
        if (root.isEmpty())
            return std::nullopt;
        return OpenedVault{root, VaultPaths::notesFolder(), &lists.groupDirList};
    }
    GroupList* items = lists.portableLists ? lists.listOf(vaultKey) : nullptr;
    if (!items)
        return std::nullopt;
    return OpenedVault{Volumes::pathOnVolumes(vaultKey), QString(), items};
}

} // namespace

QList<Error> tidyOpenedVault(GroupLists& lists, AppDelegate& app, const QString& vaultKey)
{
    const auto vault = openedVault(lists, vaultKey);
    if (!vault || !FileIO::isDirectory(vault->root))
        return {};
    const SecureErase::Choice erase = SecureErase::choiceFrom(app.settings());
    QList<Error> problems;
    auto record = readRecord(vault->root);
    if (record.ok() && record.value() && record.value()->phase == QLatin1String("cleanup")) {
        OMB_LOG("The cleanup of the conversion of %s to the %s format was cut short: it is finished",
                qUtf8Printable(vault->root), qUtf8Printable(formatName(record.value()->to)));
        problems += cleanUpAfterSwitch(vault->root, vault->notesFolder, *record.value(), erase, vault->items);
    } else if (record.ok() && record.value()) {
        OMB_LOG("%s is being converted to the %s format: the conversion goes on when it is started again",
                qUtf8Printable(vault->root), qUtf8Printable(formatName(record.value()->to)));
    }
    // No conversion writes there any more: whatever is there is an earlier
    // version's, cut short.
    if (auto wiped = wipeWorkFolder(vault->root, erase); !wiped.ok())
        problems.append(wiped.failure());
    removeHalfWritten(vault->root, vault->notesFolder, erase);
    for (const GroupModelPtr& group : std::as_const(*vault->items)) {
        for (const FileModelPtr& item : std::as_const(group->fileModels)) {
            if (item->isHidden && setAsideOf(*item))
                item->damage = setAsideProblem(*item).message();
        }
    }
    return problems;
}

QList<Error> tidyOpenedVaults(GroupLists& lists, AppDelegate& app)
{
    QList<Error> problems;
    // Another process has this computer's vault: it is not touched.
    if (!lists.localVaultRefused())
        problems += tidyOpenedVault(lists, app);
    if (lists.portableLists) {
        for (const QString& key : lists.portableLists->keys())
            problems += tidyOpenedVault(lists, app, key);
    }
    return problems;
}

QList<Error> unfinishedConversions(const GroupLists& lists)
{
    QStringList roots;
    if (!VaultPaths::root().isEmpty())
        roots.append(VaultPaths::root());
    if (lists.portableLists) {
        for (const QString& key : lists.portableLists->keys())
            roots.append(Volumes::pathOnVolumes(key));
    }
    QList<Error> found;
    for (const QString& root : std::as_const(roots)) {
        if (const auto to = pendingConversion(root))
            found.append(Error{Error::Code::Unfinished, root,
                               QStringLiteral("a conversion to the %1 format was started and not finished: start it "
                                              "again to finish it")
                                   .arg(formatName(*to))});
        if (FileIO::existsNoFollow(workFolderOf(root)))
            found.append(Error{Error::Code::Damaged, workFolderOf(root),
                               QStringLiteral("a conversion left plain copies of hidden items there")});
    }
    return found;
}

QSet<QString> storesBeingWritten(const QString& vaultRoot)
{
    QSet<QString> stores;
    auto record = readRecord(vaultRoot);
    if (!record.ok() || !record.value() || record.value()->phase != QLatin1String("copy"))
        return stores;
    for (const QJsonValue& store : std::as_const(record.value()->stores))
        stores.insert(QDir::cleanPath(store.toString()));
    if (auto writing = FileIO::readFile(writingMarkerOf(vaultRoot), 64 * 1024); writing.ok())
        stores.insert(QDir::cleanPath(QString::fromUtf8(writing.value())));
    return stores;
}

} // namespace VaultConversion
