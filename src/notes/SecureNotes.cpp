/*
 * Keeps secure notes on disk and in the notes list: each note record points at a package folder
 * under the vault's notes folder that holds the RTF text file and any attachments. Text and
 * attachments pass through VaultKeys or SealedFormat, which seal them bound to the package's
 * folder name in a sealed vault. Saving and renaming never rewrite a package in place: a complete
 * new package is written in a hidden folder beside it and then swapped into place, so a failure
 * leaves the old package untouched. Functions that change the list edit GroupLists' notes list in
 * memory and then save it with SaveGroupList. A note's path is checked against the notes folder
 * before its package is rewritten, renamed or removed.
 */
#include "SecureNotes.h"

#include "app/Localization.h"

#include "RtfCodec.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "app/VaultPaths.h"
#include "platform/MacAddress.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
// The Linux renameat2 flag value, for headers that do not define it.
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace SecureNotes {

QString untitledName()
{
    return localizedStringForKey(QStringLiteral("noteUntitled"));
}


namespace {

// True only for paths strictly below folder: the appended '/' means "/v/Notes" itself and
// "/v/Notes2/x" both fail for folder "/v/Notes". An empty folder (no vault) always fails.
// cleanPath folds ".." textually, so "/v/Notes/../x" is refused, but symlinks are not resolved.
bool isInside(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    return !folder.isEmpty() && clean.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// The vault a notes package belongs to: the notes folder is in its root.
QString vaultOf(const QString& package)
{
    // For example "/v/Notes/Shopping" gives "/v/Notes" and then "/v".
    return QFileInfo(QFileInfo(package).absolutePath()).absolutePath();
}

// A note's text is bound to its package's name in a sealed vault.
QByteArray textId(const QString& package)
{
    // Only the folder's name goes into the id, which is why writeText takes the final package path
    // separately from the folder it writes into.
    return QByteArrayLiteral("note/") + QFileInfo(package).fileName().toUtf8();
}

bool isSealedVault()
{
    return VaultKeys::isSealed(VaultPaths::root());
}

// The note's text as it is kept: sealed in a sealed vault.
Result<QByteArray> readText(const QString& package)
{
    // The file is read with a 64 MiB limit.
    auto bytes = FileIO::readFile(package + QLatin1Char('/') + QLatin1String(kTextFile), 64 * 1024 * 1024);
    if (!bytes.ok())
        return bytes;
    return VaultKeys::decode(vaultOf(package), textId(package), bytes.value());
}

// folder is where TXT.rtf is written; package is the name the package will have once it is in
// place, and it alone decides vault and id.
Result<void> writeText(const QString& folder, const QString& package, const QByteArray& rtf)
{
    auto stored = VaultKeys::encode(vaultOf(package), textId(package), rtf);
    if (!stored.ok())
        return stored.failure();
    return FileIO::writeFileAtomically(folder + QLatin1Char('/') + QLatin1String(kTextFile), stored.value());
}

// Takes away a package that was not finished; what stays is hidden beside the
// note and never read, so it is only logged.
void removeUnfinished(const QString& fresh)
{
    if (auto removed = FileIO::removeTree(fresh); !removed.ok())
        OMB_WARN("an unfinished note package stays behind: %s", qUtf8Printable(removed.error()));
}

// Writes a complete package (text and the attachments of the old package) in
// a new folder beside target, and returns that folder.
Result<QString> writePackageBeside(const QString& target, const QString& oldPackage, const QByteArray& rtf)
{
    const QFileInfo info(target);
    // A hidden folder beside the target, with at most 100 characters of its name:
    // "/v/Notes/Shopping" gives "/v/Notes/.Shopping.new-XXXXXX". The leading dot keeps it out of
    // unlistedNotes, because QDir leaves hidden entries out unless asked for them.
    QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100)
                                        + QStringLiteral(".new-XXXXXX"));
    // mkdtemp replaces the X's in the buffer itself, so name must be a writable copy.
    if (!::mkdtemp(name.data()))
        return Error::io(Error::Code::WriteFailed, target, errno);
    const QString fresh = QFile::decodeName(name);
    // The text is encoded for target, not for the temporary folder, so it matches the name the
    // package will have.
    auto written = writeText(fresh, target, rtf);
    if (!written.ok()) {
        removeUnfinished(fresh);
        return written.failure();
    }
    const QDir old(oldPackage);
    // Only regular files (hidden ones too) are copied; subfolders are not. The old TXT.rtf is
    // skipped because the new text has already been written.
    for (const QString& attachment : old.entryList(QDir::Files | QDir::Hidden)) {
        if (attachment == QLatin1String(kTextFile))
            continue;
        if (!QFile::copy(old.filePath(attachment), fresh + QLatin1Char('/') + attachment)) {
            removeUnfinished(fresh);
            return Error{Error::Code::WriteFailed, target, QStringLiteral("could not copy the attachment %1 into it").arg(attachment)};
        }
    }
    return fresh;
}

// Puts fresh where target was. A missing target takes a plain rename. Otherwise RENAME_EXCHANGE
// swaps the two folders in one step, and fresh then holds the old package, which is removed. If
// the exchange call fails for any reason, two renames are used instead, with a moment when target
// does not exist.
Result<void> swapInto(const QString& fresh, const QString& target)
{
    const QByteArray from = QFile::encodeName(fresh);
    const QByteArray to = QFile::encodeName(target);
    if (!FileIO::existsNoFollow(target)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return Error::io(Error::Code::WriteFailed, target, errno);
        return success();
    }
    // The swap has already succeeded here, so an error from removeTree reports only the old
    // package left over.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return FileIO::removeTree(fresh); // now holds the old package
    // Without an exchange: the old one aside first, then the new one in.
    const QString aside = fresh + QStringLiteral(".old");
    if (::rename(to.constData(), QFile::encodeName(aside).constData()) != 0
        || ::rename(from.constData(), to.constData()) != 0)
        return Error::io(Error::Code::WriteFailed, target, errno);
    return FileIO::removeTree(aside);
}

// Keeps each note's fileIndex equal to its position after a removal.
void renumber(GroupModel& group)
{
    for (qsizetype i = 0; i < group.fileModels.size(); ++i)
        group.fileModels[i]->fileIndex = i;
}

} // namespace

// For example "a/b " gives "a_b", and " .. " trims to "..", which becomes "Note". The name loses
// its last UTF-16 unit until its UTF-8 form is at most 200 bytes.
QString safeFolderName(const QString& title)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(0));
    name = name.trimmed();
    while (name.toUtf8().size() > 200)
        name.chop(1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Note");
    return name;
}

// Row 0 and add-item or header rows are refused. k, the group's note count before the append,
// becomes the new note's fileIndex, which is its position once it is appended.
Result<FileModelPtr> addNoteAction(GroupLists& lists, qsizetype groupIndex)
{
    GroupList& list = lists.groupNoteList;
    if (groupIndex < 1 || groupIndex >= list.size() || list[groupIndex]->isAddItem || list[groupIndex]->isHeader)
        return Error{Error::Code::NotFound, QString::number(groupIndex), QStringLiteral("no such notes group")};
    const QString notesFolder = VaultPaths::notesFolder();
    if (notesFolder.isEmpty())
        return Error{Error::Code::NoVault};
    const GroupModelPtr group = list[groupIndex];
    const qint64 k = group->fileModels.size();
    // A sealed vault's note folders are named by identifiers that tell nothing.
    const bool sealed = isSealedVault();
    QString folder = sealed ? notesFolder + QLatin1Char('/') + VaultKeys::randomName()
                            : notesFolder + QStringLiteral("/Note%1_%2").arg(k).arg(QString::number(QDateTime::currentSecsSinceEpoch()));
    // In a vault that is not sealed a taken name gets " 2", " 3" and so on: "Note3_<secs>" becomes
    // "Note3_<secs> 2". A sealed vault draws a new random name instead and ignores n.
    for (int n = 2; FileIO::existsNoFollow(folder); ++n)
        folder = sealed ? notesFolder + QLatin1Char('/') + VaultKeys::randomName()
                        : notesFolder
                + QStringLiteral("/Note%1_%2 %3").arg(k).arg(QString::number(QDateTime::currentSecsSinceEpoch())).arg(n);
    auto made = FileIO::makeDirectories(folder);
    if (!made.ok())
        return made.failure();
    // The folder already has its final name, so it is both the place and the package; the empty
    // text gives the package a TXT.rtf at once, which is what unlistedNotes looks for.
    auto written = writeText(folder, folder, QByteArray());
    if (!written.ok())
        return written.failure();

    auto note = std::make_shared<FileModel>();
    note->path = folder;
    note->name = untitledName();
    note->isHidden = true;
    note->macAddress = MacAddress::current();
    note->groupIndex = groupIndex;
    note->groupName = kNotesOwner;
    note->fileIndex = k;
    note->createDate = note->addDate = QDateTime::currentSecsSinceEpoch();
    group->fileModels.append(note);
    auto saved = lists.SaveGroupList(GroupLists::kNotesList);
    if (!saved.ok())
        return saved.failure();
    return note;
}

// RtfCodec::read returns nothing, so only reading or decoding the file can fail; clearing first
// means a failure leaves an empty document.
Result<void> readNote(const FileModel& note, QTextDocument& document)
{
    document.clear();
    auto bytes = readText(note.path);
    if (!bytes.ok())
        return bytes.failure();
    RtfCodec::read(bytes.value(), document);
    return success();
}

// The package is both the target and the source of the attachments, so every file besides the text
// is carried into the new package before the swap.
Result<void> saveNote(const FileModel& note, const QTextDocument& document)
{
    if (!isInside(note.path, VaultPaths::notesFolder()))
        return Error{Error::Code::Refused, note.path, QStringLiteral("the note does not lie in the notes folder")};
    auto fresh = writePackageBeside(note.path, note.path, RtfCodec::write(document));
    if (!fresh.ok())
        return fresh.failure();
    return swapInto(fresh.value(), note.path);
}

// An empty title or the current one changes nothing and saves nothing.
Result<void> renameNote(GroupLists& lists, const FileModelPtr& note, const QString& title)
{
    if (title.isEmpty() || title == note->name)
        return success();
    const QString notesFolder = VaultPaths::notesFolder();
    if (!isInside(note->path, notesFolder))
        return Error{Error::Code::Refused, note->path, QStringLiteral("the note does not lie in the notes folder")};
    // In a sealed vault the title is in the sealed list only: the folder keeps its name.
    QString target = note->path;
    if (!isSealedVault()) {
        target = notesFolder + QLatin1Char('/') + safeFolderName(title);
        for (int n = 2; FileIO::existsNoFollow(target) && QDir::cleanPath(target) != QDir::cleanPath(note->path); ++n)
            target = notesFolder + QLatin1Char('/') + safeFolderName(title) + QStringLiteral(" %1").arg(n);
    }
    if (QDir::cleanPath(target) != QDir::cleanPath(note->path)) {
        // The new package first: a failure leaves the old one as it was.
        auto bytes = readText(note->path);
        auto fresh = writePackageBeside(target, note->path, bytes.ok() ? bytes.value() : QByteArray());
        if (!fresh.ok())
            return fresh.failure();
        // target is usually free here, so this is a plain rename rather than an exchange.
        auto placed = swapInto(fresh.value(), target);
        if (!placed.ok())
            return placed;
        // The new package is already in place, so failing to remove the old folder is only logged
        // and the rename still counts as done.
        auto removed = FileIO::removeTree(note->path);
        if (!removed.ok())
            OMB_LOG("%s %d error:%s", "-[MainViewController controlTextDidEndEditing:]", 3584,
                    qUtf8Printable(removed.error()));
        // The record's path changes only after the new package is in place.
        note->path = target;
    }
    note->name = title;
    return lists.SaveGroupList(GroupLists::kNotesList);
}

Result<void> deleteNote(GroupLists& lists, FileModelPtr note)
{
    // note is held here by value: a caller's reference into the list would
    // dangle once the record leaves it.
    GroupList& list = lists.groupNoteList;
    if (note->groupIndex < 0 || note->groupIndex >= list.size())
        return Error{Error::Code::NotFound, note->name, QStringLiteral("the note is not listed")};
    GroupModel& group = *list[note->groupIndex];
    // indexOf compares the shared pointers, so it finds this very record and not another one with
    // equal fields.
    const qsizetype at = group.fileModels.indexOf(note);
    if (at < 0)
        return Error{Error::Code::NotFound, note->name, QStringLiteral("the note is not listed")};
    group.fileModels.removeAt(at);
    renumber(group);
    Result<void> removed = success();
    // The record leaves the list even when its path lies outside the notes folder; only the folder
    // removal is skipped then.
    if (isInside(note->path, VaultPaths::notesFolder()))
        removed = FileIO::removeTree(note->path);
    // A failed save is returned before a failed removal, so the caller hears about the list first.
    auto saved = lists.SaveGroupList(GroupLists::kNotesList);
    if (!saved.ok())
        return saved;
    // The note is gone from the list, but not all of it from the disk: said,
    // so that nobody believes its text is gone.
    if (!removed.ok())
        return removed.failure().about(note->path).withDetail(
            QStringLiteral("the note %1 was deleted from the list, but not its folder %2").arg(note->name, note->path));
    return success();
}

namespace {

// Limit on the size of one attachment file as it is read.
constexpr qint64 kMaxAttachmentSize = 256 * 1024 * 1024;

// A sealed attachment is bound to its package and its own stored name.
QByteArray attachmentId(const QString& package, const QString& storedName)
{
    // Both the package's folder name and the stored file name are bound in, so a sealed file is
    // decoded under the name it is stored with.
    return QByteArrayLiteral("attachment/") + QFileInfo(package).fileName().toUtf8() + '/' + storedName.toUtf8();
}

bool isStoredAttachmentName(const QString& name)
{
    // Exactly 32 lowercase hex digits, nothing else.
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(name).hasMatch();
}

bool isUsableAttachmentName(const QString& name)
{
    // Refuses names that would leave the folder, cut off at a NUL, or overwrite the note's text.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..") && name != QLatin1String(kTextFile);
}

} // namespace

// Entries are read in name order, and the first bad one fails the whole call with nothing
// returned. In a sealed vault each opened file holds "name\0content": "a.png\0" followed by bytes
// gives the name "a.png" and those bytes. A file without a NUL yields an empty name, which
// isUsableAttachmentName rejects as Damaged.
Result<QList<Attachment>> readAttachments(const QString& package)
{
    const QString vault = vaultOf(package);
    const bool sealed = VaultKeys::isSealed(vault);
    QList<Attachment> attachments;
    const QDir dir(package);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        if (name == QLatin1String(kTextFile))
            continue;
        if (entry.isSymLink() || !entry.isFile())
            return Error{Error::Code::Damaged, package, QStringLiteral("it holds %1, which is not a file").arg(name)};
        auto bytes = FileIO::readFile(entry.filePath(), kMaxAttachmentSize);
        if (!bytes.ok())
            return bytes.failure();
        if (!sealed) {
            attachments.append({name, bytes.value()});
            continue;
        }
        if (!isStoredAttachmentName(name))
            return Error{Error::Code::Damaged, package, QStringLiteral("it holds %1, which is not sealed").arg(name)};
        auto plain = VaultKeys::decode(vault, attachmentId(package, name), bytes.value());
        if (!plain.ok())
            return plain.failure().about(package).withDetail(QStringLiteral("the attachment %1").arg(name));
        // Only the first NUL splits: usable names have none, so the content may hold NULs freely.
        const qsizetype end = plain.value().indexOf('\0');
        const QString original = end < 0 ? QString() : QString::fromUtf8(plain.value().left(end));
        if (!isUsableAttachmentName(original))
            return Error{Error::Code::Damaged, package, QStringLiteral("the attachment %1").arg(name)};
        attachments.append({original, plain.value().mid(end + 1)});
    }
    return attachments;
}

// Stops at the first bad name, duplicate or failed write, leaving the files already written in
// folder. With a key, each file gets an unused random name and is sealed under
// attachmentId(package, stored), so package must be the final package name for readAttachments to
// open it there. The sealed bytes are name, NUL, content, as readAttachments splits them.
Result<void> writeAttachments(const QString& folder, const QString& package, const QList<Attachment>& attachments,
                              const SealedFormat::SecretKey* key)
{
    QSet<QString> names;
    for (const Attachment& attachment : attachments) {
        if (!isUsableAttachmentName(attachment.name) || names.contains(attachment.name))
            return Error{Error::Code::BadName, attachment.name, QStringLiteral("as an attachment of %1").arg(package)};
        names.insert(attachment.name);
        QString stored = attachment.name;
        QByteArray bytes = attachment.content;
        if (key) {
            do
                stored = VaultKeys::randomName();
            while (FileIO::existsNoFollow(folder + QLatin1Char('/') + stored));
            auto sealed = SealedFormat::sealBytes(*key, attachmentId(package, stored),
                                                  attachment.name.toUtf8() + '\0' + attachment.content);
            if (!sealed.ok())
                return sealed.failure();
            bytes = sealed.value();
        }
        auto written = FileIO::writeFileAtomically(folder + QLatin1Char('/') + stored, bytes);
        if (!written.ok())
            return written;
    }
    return success();
}

// Example: group 3 with no search shows only group 3's notes; the search "tax" shows every group's
// notes whose title contains "Tax", "TAX" or "tax".
QList<FileModelPtr> notesToShow(const GroupLists& lists, qsizetype groupIndex, const QString& search)
{
    QList<FileModelPtr> notes;
    const GroupList& list = lists.groupNoteList;
    const bool everything = groupIndex == 1 || !search.isEmpty();
    for (qsizetype g = 0; g < list.size(); ++g) {
        if (!everything && g != groupIndex)
            continue;
        for (const FileModelPtr& note : list[g]->fileModels) {
            if (search.isEmpty() || note->name.contains(search, Qt::CaseInsensitive))
                notes.append(note);
        }
    }
    return notes;
}

// stable_sort keeps the earlier order among equal keys; the comparator stays strict in both
// directions because equal keys give order 0. Titles compare case-sensitively by UTF-16 code
// units.
void sortNotes(QList<FileModelPtr>& notes, int sortType, bool ascending)
{
    if (sortType < 1 || sortType > 3)
        return;
    std::stable_sort(notes.begin(), notes.end(), [&](const FileModelPtr& a, const FileModelPtr& b) {
        int order = 0;
        if (sortType == 2)
            order = a->name.compare(b->name);
        else {
            const qint64 x = sortType == 1 ? a->addDate : a->createDate;
            const qint64 y = sortType == 1 ? b->addDate : b->createDate;
            order = x < y ? -1 : (x > y ? 1 : 0);
        }
        return ascending ? order < 0 : order > 0;
    });
}

// Paths are compared after cleanPath on both sides, so "/v/Notes/A/" and "/v/Notes/A" count as
// one. Only non-hidden folders holding a TXT.rtf are reported.
QStringList unlistedNotes(const GroupLists& lists)
{
    const QString notesFolder = VaultPaths::notesFolder();
    if (notesFolder.isEmpty())
        return {};
    QSet<QString> listed;
    for (const GroupModelPtr& group : lists.groupNoteList) {
        for (const FileModelPtr& note : group->fileModels)
            listed.insert(QDir::cleanPath(note->path));
    }
    QStringList found;
    const QDir dir(notesFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString package = QDir::cleanPath(dir.filePath(name));
        if (!listed.contains(package) && FileIO::existsNoFollow(package + QLatin1Char('/') + QLatin1String(kTextFile)))
            found.append(package);
    }
    return found;
}

// An empty request returns at once without saving. restoreShape runs first; if the list still has
// fewer than three rows, the default row 1 is put back, so list.at(1) is the All notes group.
Result<QList<FileModelPtr>> attachUnlistedNotes(GroupLists& lists, const QStringList& packages)
{
    if (packages.isEmpty())
        return QList<FileModelPtr>();
    GroupList& list = lists.groupNoteList;
    const GroupList defaults = GroupLists::defaultNotesList();
    GroupLists::restoreShape(list, defaults);
    if (list.size() < 3) {
        list.insert(1, defaults.at(1));
        GroupLists::restoreShape(list, defaults);
    }
    const GroupModelPtr group = list.at(1);
    // The names addNoteAction gives in a vault that is not sealed: "Note2_<secs>" or "Note2_<secs>
    // 3" get the untitled title, while "Recipes" keeps "Recipes".
    static const QRegularExpression newNoteFolder(QStringLiteral("^Note[0-9]+_[0-9]+( [0-9]+)?$"));
    QList<FileModelPtr> attached;
    const QString mac = MacAddress::current();
    const bool sealed = isSealedVault();
    for (const QString& package : packages) {
        const QFileInfo info(package);
        auto note = std::make_shared<FileModel>();
        note->path = package;
        // A sealed vault's folders are identifiers, never titles.
        note->name = sealed || newNoteFolder.match(info.fileName()).hasMatch() ? untitledName() : info.fileName();
        note->isHidden = true;
        note->macAddress = mac;
        note->groupIndex = 1;
        note->groupName = kNotesOwner;
        note->fileIndex = group->fileModels.size();
        // The creation time falls back to the last change time, and to 0 when neither is known.
        const QDateTime made = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        note->createDate = made.isValid() ? made.toSecsSinceEpoch() : 0;
        note->addDate = QDateTime::currentSecsSinceEpoch();
        group->fileModels.append(note);
        attached.append(note);
    }
    auto saved = lists.SaveGroupList(GroupLists::kNotesList);
    if (!saved.ok()) {
        // The new records were appended at the end, so cutting that many rows off undoes them and
        // the caller gets only the error.
        group->fileModels.resize(group->fileModels.size() - attached.size());
        return saved.failure();
    }
    return attached;
}

} // namespace SecureNotes
