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
    return std::optional<Record>(record);
}

Result<void> writeRecord(const QString& root, const Record& record)
{
    const QJsonObject object{{QStringLiteral("to"), formatName(record.to)},
                             {QStringLiteral("phase"), record.phase},
                             {QStringLiteral("stores"), record.stores},
                             {QStringLiteral("notes"), record.notes},
                             {QStringLiteral("oldThumbnails"), record.oldThumbnails},
                             {QStringLiteral("renames"), record.renames},
                             {QStringLiteral("removes"), record.removes}};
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

class Converter
{
public:
    Converter(const Vault& vault, Record& record, const Progress& progress, const std::function<bool()>& cancelled)
        : m_vault(vault), m_record(record), m_progress(progress), m_cancelled(cancelled), m_root(vault.root),
          m_password(vault.password),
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
        cleanUp();
        m_report.vaultKey = m_vault.key;
        for (auto it = m_record.stores.constBegin(); it != m_record.stores.constEnd(); ++it)
            m_report.stores.insert(it.key(), it.value().toString());
        for (auto it = m_record.notes.constBegin(); it != m_record.notes.constEnd(); ++it)
            m_report.noteFolders.insert(it.key(), it.value().toString());
        m_report.notesFolder = m_vault.notesFolder;
        m_report.groupPassword = groupPassword();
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

    QString workFolder() const { return m_root + QStringLiteral("/.ombrel-convert-work"); }

    // A store's new name: random-looking under the new key, and the same each
    // time, so that an item converted again after a crash overwrites its own
    // half-written store instead of leaving one behind.
    QString newStorePath(const FileModel& item) const
    {
        const QString group = item.encryptedPath.section(QLatin1Char('/'), 0, -2);
        const QString name = toSealed() ? VaultKeys::keyedName(*m_key, "store/" + item.encryptedPath.toUtf8())
                                        : QString::number(stableHash(item.path));
        return group.isEmpty() ? name : group + QLatin1Char('/') + name;
    }

    Result<void> copyEverything()
    {
        auto cleared = FileIO::removeTree(workFolder());
        if (!cleared.ok())
            return cleared;
        if (::mkdir(QFile::encodeName(workFolder()).constData(), 0700) != 0)
            return Error::io(Error::Code::WriteFailed, workFolder(), errno);

        int total = 0;
        for (const GroupModelPtr& group : *m_vault.items)
            total += int(group->fileModels.size());
        for (const GroupModelPtr& group : notesList())
            total += int(group->fileModels.size());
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
                if (!m_record.stores.contains(item->encryptedPath)) {
                    auto converted = convertItem(*item);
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

    Result<void> convertItem(const FileModel& item)
    {
        const QString fresh = newStorePath(item);
        if (item.isHidden) {
            const QString place = workFolder() + QStringLiteral("/item");
            auto cleared = FileIO::removeTree(place);
            if (!cleared.ok())
                return cleared;
            if (::mkdir(QFile::encodeName(place).constData(), 0700) != 0)
                return Error::io(Error::Code::WriteFailed, place, errno);
            auto plain = std::make_shared<FileModel>();
            plain->name = item.name;
            plain->path = place + QLatin1Char('/') + item.name;
            plain->groupName = item.groupName;
            plain->encryptedPath = item.encryptedPath;
            plain->fileSize = item.fileSize.load();
            // Checked as the item's store, and the new one bound to the same record.
            plain->storeId.set(item.storeId.get());
            // Out of the old store (checked against its manifest)...
            auto restored = m_current.DeCodeAESAtFilemodel(plain);
            if (!restored.ok())
                return restored;
            // ...into the new one, checked whole before anything refers to it.
            plain->encryptedPath = fresh;
            auto stale = FileIO::removeTree(m_target.itemStore(*plain));
            if (!stale.ok())
                return stale;
            HideOptions options;
            options.origin = item.path;
            auto hidden = m_target.EncryptAESAtFilemodel(plain, {}, options);
            if (!hidden.ok())
                return hidden;
            auto verified = m_target.verifyItem(*plain);
            if (!verified.ok())
                return verified.failure();
            auto removed = FileIO::removeTree(place);
            if (!removed.ok())
                return removed;
            ++m_report.items;
        }
        convertThumbnail(item);
        m_record.stores.insert(item.encryptedPath, fresh);
        CrashPoint::hit();
        return success();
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

    Result<void> prepareSwitch()
    {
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
        if (toSealed())
            renames.append(QJsonArray{QStringLiteral(".ombrel-key.new"), keyName});
        else
            renames.append(QJsonArray{keyName, keyName + QStringLiteral(".retired")});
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

    // Removes what the conversion wrote or left; collects what could not be.
    static void removeLogged(const QString& path, QStringList& left)
    {
        if (auto removed = FileIO::removeTree(path); !removed.ok()) {
            OMB_WARN("left by the conversion: %s", qUtf8Printable(removed.error()));
            left.append(removed.error());
        }
    }

    // Stops a conversion before its switch: what it wrote goes, and the
    // vault is left in its format as if it had not begun.
    Result<void> abandon()
    {
        QStringList left;
        for (auto it = m_record.stores.constBegin(); it != m_record.stores.constEnd(); ++it) {
            const QString fresh = it.value().toString();
            if (it.key() != fresh && ListFile::isContainedRelativePath(fresh))
                removeLogged(m_root + QLatin1Char('/') + fresh, left);
        }
        const QString notesFolder = m_vault.notesFolder;
        for (auto it = m_record.notes.constBegin(); it != m_record.notes.constEnd() && !notesFolder.isEmpty(); ++it) {
            const QString fresh = it.value().toString();
            if (it.key() != fresh && ListFile::isContainedRelativePath(fresh))
                removeLogged(notesFolder + QLatin1Char('/') + fresh, left);
        }
        for (const QString& thumbnail : std::as_const(m_newThumbnails))
            ::unlink(QFile::encodeName(thumbnail).constData());
        ::unlink(QFile::encodeName(m_root + QStringLiteral("/.ombrel-key.new")).constData());
        removeLogged(workFolder(), left);
        ::unlink(QFile::encodeName(VaultKeys::conversionRecordPath(m_root)).constData());
        Error cancelled{Error::Code::Cancelled, QString(), QStringLiteral("the vault stays in its format")};
        if (!left.isEmpty())
            cancelled = cancelled.withNote(
                QStringLiteral("copies it made are left and unused, and can be deleted: %1").arg(left.join(QStringLiteral("; "))));
        return cancelled;
    }

    // The old copies go once the vault is switched; one that stays is unused,
    // so it is only logged.
    void cleanUp()
    {
        QStringList left;
        for (auto it = m_record.stores.constBegin(); it != m_record.stores.constEnd(); ++it) {
            if (it.key() != it.value().toString() && ListFile::isContainedRelativePath(it.key()))
                removeLogged(m_root + QLatin1Char('/') + it.key(), left);
        }
        const QString notesFolder = m_vault.notesFolder;
        for (auto it = m_record.notes.constBegin(); it != m_record.notes.constEnd() && !notesFolder.isEmpty(); ++it) {
            if (it.key() != it.value().toString() && ListFile::isContainedRelativePath(it.key()))
                removeLogged(notesFolder + QLatin1Char('/') + it.key(), left);
        }
        for (const QJsonValue& name : std::as_const(m_record.oldThumbnails)) {
            if (ListFile::isContainedRelativePath(name.toString()) && !name.toString().contains(QLatin1Char('/')))
                ::unlink(QFile::encodeName(m_root + QStringLiteral("/Thumb/") + name.toString()).constData());
        }
        ::unlink(QFile::encodeName(VaultKeys::keyFilePath(m_root) + QStringLiteral(".retired")).constData());
        removeLogged(workFolder(), left);
        ::unlink(QFile::encodeName(VaultKeys::conversionRecordPath(m_root)).constData());
    }

    Vault m_vault;
    Record& m_record;
    Progress m_progress;
    std::function<bool()> m_cancelled;
    QStringList m_newThumbnails;
    QString m_root;
    QString m_password;
    HidingEngine m_current;
    HidingEngine m_target;
    SealedFormat::SecretKeyPtr m_key;
    Report m_report;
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
    return convert(lists, Target{QString(), app.masterPassword()}, to, progress, {});
}

Result<Report> convert(GroupLists& lists, const QString& password, Format to, const Progress& progress,
                       const std::function<bool()>& cancelled)
{
    return convert(lists, Target{QString(), password}, to, progress, cancelled);
}

void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, Format to, const QString& title,
                   std::function<void(const Result<Report>&)> done)
{
    convertAsTask(jobs, lists, app, Target{QString(), app.masterPassword()}, to, title, std::move(done));
}

void convertAsTask(ItemJobs& jobs, GroupLists& lists, AppDelegate& app, const Target& target, Format to,
                   const QString& title, std::function<void(const Result<Report>&)> done)
{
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
            if (report.stores.contains(item->encryptedPath))
                item->encryptedPath = report.stores.value(item->encryptedPath);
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
        if (VaultKeys::isSealed(root) == (to == Format::Sealed))
            return Error{Error::Code::Refused, root, QStringLiteral("the vault is %1 already").arg(formatName(to))};
        record.to = to;
        auto written = writeRecord(root, record);
        if (!written.ok())
            return written.failure();
    }
    Converter converter(vault.value(), record, progress, cancelled);
    return converter.run();
}

} // namespace VaultConversion
