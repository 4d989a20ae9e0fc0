/*
 * Reads the list files, notes and thumbnails of this computer's vault and of each open drive vault
 * without changing them, counting what it reads into a Report and adding one Error for each file
 * that fails. checkAll runs checkLists, checkNotes and checkThumbnails in that order on a single
 * Report. Each of the three only adds to the counts and problems, so any of them can also run
 * alone. checkThumbnailOf checks one item's thumbnail by itself and shares its error text with
 * checkThumbnails through damagedThumbnail.
 */
#include "VaultCheck.h"

#include "app/VaultPaths.h"
#include "core/FileIO.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "model/ListFile.h"
#include "notes/SecureNotes.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTextDocument>

namespace VaultCheck {

namespace {

// The folders of the open vaults: this computer's, then each drive vault's
// that is there.
QStringList vaultFolders(const GroupLists& lists)
{
    QStringList folders;
    // This computer's vault is left out when it has no root, for example when no vault is set up.
    if (const QString root = VaultPaths::root(); !root.isEmpty())
        folders.append(root);
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it) {
            const QString folder = Volumes::pathOnVolumes(it.key());
            // A drive vault whose folder is not a directory, such as one on a drive that is not
            // mounted, adds no folder.
            if (FileIO::isDirectory(folder))
                folders.append(folder);
        }
    }
    return folders;
}

Error damagedThumbnail(const QString& path)
{
    return Error{Error::Code::Damaged, path,
                 QStringLiteral("this thumbnail does not decode as a picture; it only shows an item in the list, "
                                "and no item loses anything with it")};
}

} // namespace

void checkLists(const GroupLists& lists, Report& report)
{
    QStringList files{VaultPaths::systemListFile(), VaultPaths::notesListFile()};
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it)
            files.append(VaultPaths::portableListFile(it.key().section(QLatin1Char('/'), 0, 0),
                                                      it.key().section(QLatin1Char('/'), -1)));
    }
    for (const QString& file : std::as_const(files)) {
        if (file.isEmpty())
            continue;
        // A list that is missing was told when the vault was opened.
        for (const QString& generation : {file, ListFile::previousGenerationOf(file)}) {
            // A generation that is absent is neither counted nor reported, so each list file adds
            // 0, 1 or 2 to report.lists.
            if (!FileIO::existsNoFollow(generation))
                continue;
            ++report.lists;
            if (auto checked = ListFile::check(generation); !checked.ok())
                report.problems.append(checked.failure().about(generation));
        }
    }
}

void checkNotes(const GroupLists& lists, Report& report)
{
    for (const GroupModelPtr& group : lists.groupNoteList) {
        for (const FileModelPtr& note : group->fileModels) {
            ++report.notes;
            QTextDocument text;
            // A note whose text fails to read still has its attachments checked, so one note can
            // give two problems.
            if (auto read = SecureNotes::readNote(*note, text); !read.ok())
                report.problems.append(read.failure().about(note->path).withNote(
                    QStringLiteral("the text of the note \"%1\"").arg(note->name)));
            auto attachments = SecureNotes::readAttachments(note->path);
            if (!attachments.ok()) {
                report.problems.append(attachments.failure().about(note->path).withNote(
                    QStringLiteral("the attachments of the note \"%1\"").arg(note->name)));
                // When the package cannot be read, none of its attachments are counted.
                continue;
            }
            report.attachments += int(attachments.value().size());
        }
    }
}

void checkThumbnails(const GroupLists& lists, Report& report)
{
    QStringList folders;
    for (const QString& vault : vaultFolders(lists))
        folders.append(vault + QStringLiteral("/Thumb"));
    // Items of this computer's list that lie on a drive keep their
    // thumbnails in a folder there.
    for (const GroupModelPtr& group : lists.groupDirList) {
        for (const FileModelPtr& item : group->fileModels) {
            // Only items whose path lies on a volume are considered; other items use the vault
            // Thumb folders already listed.
            if (!Volumes::volumeNameOf(item->path))
                continue;
            const QString thumbnail = ItemQuery::thumbnailPath(*item);
            if (!thumbnail.isEmpty())
                folders.append(QFileInfo(thumbnail).path());
        }
    }
    QSet<QString> seen;
    for (const QString& folder : std::as_const(folders)) {
        if (seen.contains(folder) || !FileIO::isDirectory(folder))
            continue;
        // A folder is marked as seen only once it is known to be a directory, so a missing one is
        // tested again each time it appears.
        seen.insert(folder);
        // Hidden names are half-written copies a crash left, never read.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                                 QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Every entry is counted before its type is checked, so entries reported as not being
            // files still add to report.thumbnails.
            ++report.thumbnails;
            if (entry.isSymLink() || !entry.isFile()) {
                report.problems.append(Error{Error::Code::Damaged, entry.filePath(),
                                             QStringLiteral("a thumbnail folder holds it, and it is not a file")});
                continue;
            }
            if (ItemQuery::readThumbnail(entry.filePath()).isNull())
                report.problems.append(damagedThumbnail(entry.filePath()));
        }
    }
}

Report checkAll(const GroupLists& lists)
{
    Report report;
    checkLists(lists, report);
    checkNotes(lists, report);
    checkThumbnails(lists, report);
    return report;
}

Result<void> checkThumbnailOf(const FileModel& item)
{
    const QString thumbnail = ItemQuery::thumbnailPath(item);
    // An item without a thumbnail path, or whose thumbnail file is absent, passes; only a file
    // that is present and does not decode fails.
    if (thumbnail.isEmpty() || !FileIO::existsNoFollow(thumbnail))
        return success();
    if (ItemQuery::readThumbnail(thumbnail).isNull())
        return damagedThumbnail(thumbnail);
    return success();
}

} // namespace VaultCheck
