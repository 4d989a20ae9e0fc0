#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"

#include <QList>
#include <QString>

namespace SealedFormat {
class SecretKey;
}
class GroupLists;
class QTextDocument;

// Secure notes: records in the notes list, each with a folder in the vault's
// "Notes" folder that is a rich-text package ("TXT.rtf" beside any
// attachments). Every change of the list is saved at once.
namespace SecureNotes {

inline constexpr const char* kTextFile = "TXT.rtf";

// The title of a new note, in the chosen language ("Untitled Note").
QString untitledName();

// A new, empty note in the notes group at groupIndex: folder "Note<k>_<time>"
// (k the group's note count), titled untitledName().
Result<FileModelPtr> addNoteAction(GroupLists& lists, qsizetype groupIndex);

// The note's text; an unreadable one gives an empty document and the reason.
Result<void> readNote(const FileModel& note, QTextDocument& document);

// Writes the note's package whole: a new package beside the old one, then the
// two swapped, so a reader sees one or the other.
Result<void> saveNote(const FileModel& note, const QTextDocument& document);

// Gives the note a new title; its folder follows the title in a safe form
// (distinct from every other note's). The new package is written before the
// old one is removed.
Result<void> renameNote(GroupLists& lists, const FileModelPtr& note, const QString& title);

// Drops the note from its group (renumbering the rest) and removes its folder.
Result<void> deleteNote(GroupLists& lists, FileModelPtr note);

// The notes a group shows: for the All notes group (1) those of every group;
// with a search text, the notes of every group whose title contains it.
QList<FileModelPtr> notesToShow(const GroupLists& lists, qsizetype groupIndex, const QString& search = QString());

// Sort types: 1 date added, 2 title, 3 date created; others keep the order.
void sortNotes(QList<FileModelPtr>& notes, int sortType, bool ascending);

// The note packages in the vault's notes folder that no note of the list
// names (what a lost or damaged notes list leaves unreachable), in name order.
// Half-written packages (hidden folders) are not among them.
QStringList unlistedNotes(const GroupLists& lists);

// Lists each package again as a note of All notes, titled after its folder,
// and saves the notes list (made whole again first when it lacks its rows).
Result<QList<FileModelPtr>> attachUnlistedNotes(GroupLists& lists, const QStringList& packages);

// A folder name for a title: no "/" or NUL, not "." or "..", not empty.
QString safeFolderName(const QString& title);

// A file of a note package beside its text, which another program wrote.
struct Attachment
{
    QString name;
    QByteArray content;
};

// The attachments of a package as its vault keeps them: in the clear under
// their names in a compatible vault; in a sealed vault each one sealed in a
// file named by 32 random hex digits, which holds its name (docs/FORMAT.md).
// Anything else in a sealed package (a file in the clear, one that does not
// open) is an error of kind Damaged, and so is a folder or link in any package.
[[nodiscard]] Result<QList<Attachment>> readAttachments(const QString& package);

// Writes attachments into folder, the package to be named package once it is
// whole: sealed under key, or in the clear under their names without a key.
[[nodiscard]] Result<void> writeAttachments(const QString& folder, const QString& package,
                                            const QList<Attachment>& attachments,
                                            const SealedFormat::SecretKey* key);

} // namespace SecureNotes
