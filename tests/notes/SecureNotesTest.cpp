/*
 * Tests SecureNotes on a vault built in a temporary environment. Notes are folders under the
 * vault's Notes folder and appear as FileModel records in GroupLists. The fixture sets up the
 * vault and lists, and add makes a note through addNoteAction. The tests cover creating, saving
 * and reading RTF text, renaming with folder-name rules and uniqueness, and deleting with
 * renumbering. They also cover a folder that cannot be removed, and listing, searching and
 * sorting. Several tests load a fresh GroupLists from the same app to prove that a change reached
 * disk, not just the in-memory records.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "vault/GroupOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCursor>
#include <QProcess>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

class Notes : public ::testing::Test
{
protected:
    // The lists must be set up before any SecureNotes action. An ASSERT failure here stops the
    // test before its body runs.
    void SetUp() override
    {
        root = setUpVault(env, app);
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        notesFolder = root + QStringLiteral("/Notes");
    }

    // Group 1 by default. It uses EXPECT because ASSERT cannot be used in a function that returns
    // a value. It returns nullptr on failure so that the caller's checks stop.
    FileModelPtr add(qsizetype group = 1)
    {
        auto note = SecureNotes::addNoteAction(*lists, group);
        EXPECT_TRUE(note.ok()) << note.error().toStdString();
        return note.ok() ? note.value() : nullptr;
    }

    // Hidden entries are listed too, so a dot-named leftover beside the note folders would be
    // counted.
    QStringList folders() const
    {
        return QDir(notesFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    TestEnvironment env;
    QString root;
    QString notesFolder;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
};

} // namespace

TEST_F(Notes, ANewNoteHasItsOwnFolderAndAnEmptyText)
{
    const FileModelPtr note = add();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->name, QStringLiteral("Untitled Note"));
    // Folder names have the form Note0_ followed by digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/Notes/Note0_[0-9]+$")).match(note->path).hasMatch()) << note->path.toStdString();
    // A new note's text file reads as empty, not as an empty RTF document.
    EXPECT_EQ(TestFiles::read(note->path + QStringLiteral("/TXT.rtf")), QByteArray());
    EXPECT_TRUE(note->isHidden);
    // A second GroupLists reloaded from the same app shows that the new note was stored, not only
    // held in memory.
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    ASSERT_EQ(fresh.groupNoteList[1]->fileModels.size(), 1);
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels[0]->path, note->path);
    // Indices count from 0 within the group, so the second note gets 1.
    EXPECT_EQ(add()->fileIndex, 1);
}

TEST_F(Notes, TextIsSavedAsAWholePackageAndReadBack)
{
    const FileModelPtr note = add();
    // The attachment written before saving must survive it, so saving replaces the text but not
    // the folder's other files.
    TestFiles::write(note->path + QStringLiteral("/picture.png"), "an attachment");
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Shopping: "));
    cursor.insertText(QStringLiteral("bread, café"), bold);
    ASSERT_TRUE(SecureNotes::saveNote(*note, document).ok());
    EXPECT_EQ(TestFiles::read(note->path + QStringLiteral("/picture.png")), QByteArray("an attachment"));
    // Exactly one entry under Notes means the save left nothing beside the note's folder.
    EXPECT_EQ(folders().size(), 1) << "no package is left beside";
    QTextDocument back;
    ASSERT_TRUE(SecureNotes::readNote(*note, back).ok());
    EXPECT_EQ(back.toPlainText(), QStringLiteral("Shopping: bread, café"));
    EXPECT_TRUE(TestFiles::read(note->path + QStringLiteral("/TXT.rtf")).startsWith("{\\rtf1"));

    // With TXT.rtf gone, readNote must fail and also clear the document that still held the
    // earlier text.
    ASSERT_TRUE(QFile::remove(note->path + QStringLiteral("/TXT.rtf")));
    EXPECT_FALSE(SecureNotes::readNote(*note, back).ok());
    EXPECT_TRUE(back.isEmpty()) << "an unreadable text shows empty";
}

TEST_F(Notes, RenamingMovesTheFolderAndNeverSharesOne)
{
    const FileModelPtr first = add();
    const FileModelPtr second = add();
    QTextDocument document;
    document.setPlainText(QStringLiteral("first text"));
    ASSERT_TRUE(SecureNotes::saveNote(*first, document).ok());
    const QString oldPath = first->path;
    ASSERT_TRUE(SecureNotes::renameNote(*lists, first, QStringLiteral("Shopping")).ok());
    EXPECT_EQ(first->path, notesFolder + QStringLiteral("/Shopping"));
    EXPECT_FALSE(QFileInfo::exists(oldPath));
    QTextDocument back;
    ASSERT_TRUE(SecureNotes::readNote(*first, back).ok());
    EXPECT_EQ(back.toPlainText(), QStringLiteral("first text"));

    // The second note asks for the same title. The title stays, but the folder gets a " 2" suffix
    // because Shopping is taken.
    ASSERT_TRUE(SecureNotes::renameNote(*lists, second, QStringLiteral("Shopping")).ok());
    EXPECT_EQ(second->name, QStringLiteral("Shopping"));
    EXPECT_EQ(second->path, notesFolder + QStringLiteral("/Shopping 2"));

    // Each title is kept as typed, while the folder name is made safe. Slashes become underscores,
    // ".." becomes Note, and a blank title also falls back to Note. By then the ".." case holds
    // Note, so the blank title gets "Note 2".
    const struct
    {
        QString title;
        QString folder;
    } unsafe[] = {{QStringLiteral("../../etc"), QStringLiteral(".._.._etc")},
                  {QStringLiteral(".."), QStringLiteral("Note")},
                  {QStringLiteral("a/b"), QStringLiteral("a_b")},
                  {QStringLiteral("   "), QStringLiteral("Note 2")}};
    for (const auto& c : unsafe) {
        const FileModelPtr note = add();
        ASSERT_TRUE(SecureNotes::renameNote(*lists, note, c.title).ok());
        EXPECT_EQ(note->name, c.title) << "the title stays as typed";
        EXPECT_EQ(note->path, notesFolder + QLatin1Char('/') + c.folder) << note->path.toStdString();
    }
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    // The reloaded list shows the renamed title, so renames are stored.
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels[0]->name, QStringLiteral("Shopping"));
}

TEST_F(Notes, DeletingRenumbersAndRemovesOnlyItsOwnFolder)
{
    const FileModelPtr a = add();
    const FileModelPtr b = add();
    const FileModelPtr c = add();
    // Deleting the middle note of three removes its folder and shifts c down from 2 to 1.
    ASSERT_TRUE(SecureNotes::deleteNote(*lists, b).ok());
    EXPECT_FALSE(QFileInfo::exists(b->path));
    EXPECT_EQ(a->fileIndex, 0);
    EXPECT_EQ(c->fileIndex, 1);

    // A record pointing outside the notes folder (a damaged list) never removes that folder.
    const QString elsewhere = env.home() + QStringLiteral("/Documents");
    TestFiles::write(elsewhere + QStringLiteral("/keep.txt"), "keep");
    // Points the record outside the notes folder. Deleting still reports success, but the outside
    // folder and its file must stay, and saving to that path must fail.
    c->path = elsewhere;
    ASSERT_TRUE(SecureNotes::deleteNote(*lists, c).ok());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep.txt")));
    QTextDocument document;
    EXPECT_FALSE(SecureNotes::saveNote(*c, document).ok());
}

TEST_F(Notes, ANoteWhoseFolderCannotBeRemovedIsSaidSo)
{
    const FileModelPtr a = add();
    const FileModelPtr b = add();
    // The record given as the list's own element, as the views hold it.
    const QString stuck = b->path + QStringLiteral("/stuck");
    TestFiles::write(stuck, "x");
    // Even root cannot remove an immutable file (where the file system has the flag).
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
        GTEST_SKIP() << "no immutable flag here";
    // Passes the list's own element for b, which is the record the views hold.
    auto deleted = SecureNotes::deleteNote(*lists, lists->groupNoteList[1]->fileModels[1]);
    // The flag is cleared before any ASSERT can end the test, so the environment can still remove
    // the file.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
    ASSERT_FALSE(deleted.ok());
    // The error must name the folder that could not be removed.
    EXPECT_TRUE(deleted.error().contains(b->path)) << deleted.error().toStdString();
    // Gone from the list, on disk too.
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    // Even though its folder stays, b's record is gone from the stored list, and only a remains.
    ASSERT_EQ(fresh.groupNoteList[1]->fileModels.size(), 1);
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels[0]->path, a->path);
}

TEST_F(Notes, AllNotesSearchAndSorting)
{
    // The new group is used as group 2 below; group 1 is the all-notes view.
    auto recipes = GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Recipes"));
    ASSERT_TRUE(recipes.ok());
    const FileModelPtr beta = add(1);
    const FileModelPtr apple = add(2);
    const FileModelPtr cherry = add(2);
    ASSERT_TRUE(SecureNotes::renameNote(*lists, beta, QStringLiteral("Beta")).ok());
    ASSERT_TRUE(SecureNotes::renameNote(*lists, apple, QStringLiteral("apple pie")).ok());
    ASSERT_TRUE(SecureNotes::renameNote(*lists, cherry, QStringLiteral("Cherry")).ok());
    // The distinct addDate values give a fixed order that the sort results below are checked
    // against.
    beta->addDate = 300;
    apple->addDate = 100;
    cherry->addDate = 200;

    EXPECT_EQ(SecureNotes::notesToShow(*lists, 1).size(), 3) << "All notes shows every group";
    EXPECT_EQ(SecureNotes::notesToShow(*lists, 2).size(), 2);
    // The search term "BET" finds Beta even though Beta is in group 1 and group 2 was asked for,
    // so a search runs over every note. The match ignores case.
    EXPECT_EQ(SecureNotes::notesToShow(*lists, 2, QStringLiteral("BET")), QList<FileModelPtr>{beta});

    auto titles = [](const QList<FileModelPtr>& notes) {
        QStringList t;
        for (const FileModelPtr& n : notes)
            t.append(n->name);
        return t;
    };
    QList<FileModelPtr> shown = SecureNotes::notesToShow(*lists, 1);
    SecureNotes::sortNotes(shown, 2, true);
    EXPECT_EQ(titles(shown), (QStringList{QStringLiteral("Beta"), QStringLiteral("Cherry"), QStringLiteral("apple pie")}));
    SecureNotes::sortNotes(shown, 2, false);
    EXPECT_EQ(titles(shown), (QStringList{QStringLiteral("apple pie"), QStringLiteral("Cherry"), QStringLiteral("Beta")}));
    SecureNotes::sortNotes(shown, 1, true);
    EXPECT_EQ(titles(shown), (QStringList{QStringLiteral("apple pie"), QStringLiteral("Cherry"), QStringLiteral("Beta")}));
    // Sort type 9 leaves the list as the previous sort left it.
    SecureNotes::sortNotes(shown, 9, true);
    EXPECT_EQ(titles(shown), (QStringList{QStringLiteral("apple pie"), QStringLiteral("Cherry"), QStringLiteral("Beta")}))
        << "another sort type keeps the order";
}
