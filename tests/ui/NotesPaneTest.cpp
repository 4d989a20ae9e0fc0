/*
 * Drives a NotesPane on a freshly loaded vault through its widgets, found by object name, to check
 * that notes are made, renamed, deleted, sorted, searched, formatted and saved, both in the group
 * lists and on disk. The fixture selects group 1 of the notes list (All Notes), builds and shows
 * the pane, and after each test destroys it and empties the queued alert, font and colour answers.
 * Tests change the lists through addNote or GroupOperations, then call reloadData so the pane
 * reads them again. onDisk and a fresh GroupLists confirm what was written. Alerts and format
 * panels answer from queues that are filled before the action that asks.
 */
#include "ui/NotesPane.h"
#include "ui/ViewState.h"
#include "vault/Vault.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/FormatPanels.h"
#include "ui/NoteViews.h"
#include "vault/GroupOperations.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

class NotesPaneTest : public ::testing::Test
{
protected:
    // root is the folder setUpVault returns; notes live in its Notes folder, which the rename and
    // failed-save tests compare paths against.
    void SetUp() override
    {
        root = setUpVault(env, app);
        notesFolder = root + QStringLiteral("/Notes");
        vault = std::make_unique<Vault>(app);
        lists = &vault->lists();
        jobs = &vault->jobs();
        ASSERT_EQ(vault->load(), QList<Error>());
        state.selectedOwner = kNotesOwner;
        state.selectedGroupIndex = 1;
        makePane();
        // Empties the record of shown alerts, so tests count only the alerts their own actions
        // raise.
        Alerts::takeShownMessages();
    }

    void TearDown() override
    {
        // The pane is destroyed first; the queues are then emptied so answers a test left unused
        // cannot reach the next test.
        pane.reset();
        Alerts::queueAnswers({});
        FormatPanels::queueFontAnswers({});
        FormatPanels::queueColorAnswers({});
    }

    // Shows and activates the pane so mouse clicks and key presses reach real widgets; tests that
    // destroy the pane call it again to see what a new pane reads back.
    void makePane()
    {
        pane = std::make_unique<NotesPane>(app, *vault, state);
        pane->resize(900, 600);
        pane->show();
        pane->activateWindow();
    }

    // Widgets are looked up by object name on each call, since a test may replace the pane.
    QListView* list() const { return pane->findChild<QListView*>(QStringLiteral("noteListScrollView")); }
    int rowCount() const { return list()->model()->rowCount(); }
    int currentRow() const { return list()->currentIndex().row(); }
    QLineEdit* titleField() const
    {
        return pane->findChild<QLineEdit*>(QStringLiteral("noteFileTitleLabel"));
    }
    NoteTextView* textView() const
    {
        return pane->findChild<NoteTextView*>(QStringLiteral("noteFileContentTextView"));
    }

    // The rename field open over a row, if any.
    QLineEdit* renameField(int row) const
    {
        // The rename field is the index widget set on the row, and null when no field is open.
        return qobject_cast<QLineEdit*>(list()->indexWidget(list()->model()->index(row, 0)));
    }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (int row = 0; row < rowCount(); ++row)
            titles.append(list()->model()->index(row, 0).data().toString());
        return titles;
    }

    void clickAdd()
    {
        // ASSERT_TRUE inside a helper returns from the helper only; the test goes on and fails at
        // its next check.
        auto* add = pane->findChild<QToolButton*>(QStringLiteral("addNoteBtn"));
        ASSERT_TRUE(add);
        QTest::mouseClick(add, Qt::LeftButton);
    }

    void clickRow(int row)
    {
        // Clicks the centre of the row's rectangle in viewport coordinates, which is what
        // visualRect gives.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(row, 0)).center());
    }

    // Right-clicks a row and chooses the entry of its menu with this title.
    void chooseFromRowMenu(int row, const QString& title)
    {
        const QPoint at = list()->visualRect(list()->model()->index(row, 0)).center();
        // The context menu event is sent straight to the viewport at the row's centre; the menu it
        // opens is taken from the active popup and checked by name, so any other popup fails the
        // test.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->objectName(), QStringLiteral("noteRowMenu"));
        // Waits until the menu is on screen, so the click at its action's geometry lands on the
        // entry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        clickMenu(menu, title);
    }

    // Clicks the first entry whose text equals title exactly; with no such entry the calling test
    // fails.
    static void clickMenu(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "no menu entry " << title.toStdString();
    }

    // Opens the pane's sort menu and picks the entry whose text is the localized string of key, so
    // tests name entries by key.
    void chooseSort(const char* key)
    {
        QMenu* menu = pane->sortMenu();
        menu->popup(pane->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        clickMenu(menu, localizedStringForKey(key));
    }

    void type(const QString& typed)
    {
        textView()->setFocus();
        QTest::keyClicks(textView(), typed);
    }

    // Reads the note back from disk through SecureNotes; a failed read is recorded as a failure
    // and the document's text is returned anyway.
    static QString onDisk(const FileModelPtr& note)
    {
        QTextDocument document;
        EXPECT_TRUE(SecureNotes::readNote(*note, document).ok());
        return document.toPlainText();
    }

    // Returns the first note with this name in any group of the notes list, or null when none has
    // it.
    FileModelPtr noteNamed(const QString& name) const
    {
        for (const GroupModelPtr& group : lists->groupNoteList) {
            for (const FileModelPtr& note : group->fileModels) {
                if (note->name == name)
                    return note;
            }
        }
        return nullptr;
    }

    // A note made in the core, with its fields set, as a fixture.
    FileModelPtr addNote(qsizetype group, const QString& name, qint64 added, qint64 created)
    {
        // The note is made in group, its name and dates are set and the notes list is saved, so a
        // fresh GroupLists reads the same; added and created are what the date sorts order by.
        auto note = SecureNotes::addNoteAction(*lists, group);
        EXPECT_TRUE(note.ok());
        note.value()->name = name;
        note.value()->addDate = added;
        note.value()->createDate = created;
        EXPECT_TRUE(lists->SaveGroupList(GroupLists::kNotesList).ok());
        return note.value();
    }

    // The pane's format at a position of the editor's text.
    QTextCharFormat formatAt(int position) const
    {
        // A cursor's charFormat is that of the character before it, so the cursor goes to position
        // + 1 to read the character at position; formatAt(0) reads the first character.
        QTextCursor cursor(textView()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    void select(int from, int to)
    {
        // Sets the anchor at from and moves to to, keeping the anchor, then makes this the
        // editor's cursor, so the pane's commands act on that range.
        QTextCursor cursor(textView()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        textView()->setTextCursor(cursor);
    }

    TestEnvironment env;
    AppDelegate app;
    QString root;
    QString notesFolder;
    std::unique_ptr<Vault> vault;
    ViewState state;
    GroupLists* lists = nullptr;
    ItemJobs* jobs = nullptr;
    std::unique_ptr<NotesPane> pane;
};

} // namespace

TEST_F(NotesPaneTest, TheNewNoteButtonMakesANoteOnDiskAndSelectsItsRow)
{
    auto* placeholder = pane->findChild<QLabel*>(QStringLiteral("noNoteFileIcon"));
    ASSERT_TRUE(placeholder);
    // With no note in the group, the placeholder stands where the editor would be.
    EXPECT_TRUE(placeholder->isVisibleTo(pane.get())) << "an empty group shows the placeholder";
    EXPECT_FALSE(textView()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("noteEmptyHint"))->text(), localizedStringForKey("noteEmptyHint.text"));

    // Counted from here, so the note made by the click is the one change the pane reports.
    QSignalSpy changed(pane.get(), &NotesPane::listsChanged);
    QSignalSpy acted(pane.get(), &NotesPane::userActed);
    clickAdd();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(placeholder->isVisibleTo(pane.get()));
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Untitled Note")});
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(titleField()->text(), QStringLiteral("Untitled Note"));
    // The whole title is selected, so typing replaces it.
    EXPECT_EQ(titleField()->selectedText(), QStringLiteral("Untitled Note")) << "ready to be named";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GE(acted.count(), 1);

    // value(0) gives null instead of failing when the group is empty, and the ASSERT then stops
    // the test.
    const FileModelPtr note = lists->groupNoteList[1]->fileModels.value(0);
    ASSERT_TRUE(note);
    // The note's folder name starts with Note0_ and the folder holds the text in TXT.rtf.
    EXPECT_TRUE(QFileInfo(note->path).fileName().startsWith(QStringLiteral("Note0_")));
    EXPECT_TRUE(QFileInfo(note->path + QStringLiteral("/TXT.rtf")).isFile());
    // A GroupLists read from disk sees the note, so the list was saved and not only changed in
    // memory.
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels.size(), 1);

    clickAdd();
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(pane->editedNote(), lists->groupNoteList[1]->fileModels.value(1))
        << "the newest note is selected";
}

TEST_F(NotesPaneTest, ANewNoteGoesIntoTheSelectedGroupAndAllNotesListsEveryGroup)
{
    auto work = GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    addNote(1, QStringLiteral("Loose"), 100, 100);
    // Work's index is its position in the notes list, which the pane is then told to show.
    state.selectedGroupIndex = work.value()->index;
    pane->reloadData();
    EXPECT_EQ(rowCount(), 0);
    clickAdd();
    EXPECT_EQ(work.value()->fileModels.size(), 1);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Untitled Note")});

    // Group 1 lists the notes of every group: Loose and the new note in Work make two rows.
    state.selectedGroupIndex = 1;
    pane->reloadData();
    EXPECT_EQ(rowCount(), 2);

    // From a file group, a new note lands in All notes and the notes are shown.
    state.selectedOwner = kSystemOwner;
    // A files group shows no note rows.
    pane->reloadData();
    EXPECT_EQ(rowCount(), 0);
    // addNoteFileAction switches the selection to the notes list, puts the note in group 1 and
    // shows all three notes.
    pane->addNoteFileAction();
    EXPECT_EQ(state.selectedOwner, kNotesOwner);
    EXPECT_EQ(lists->groupNoteList[1]->fileModels.size(), 2);
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(NotesPaneTest, TypedTextIsSavedToTheNoteShortlyAfter)
{
    clickAdd();
    const FileModelPtr note = pane->editedNote();
    type(QStringLiteral("Door code 4711"));
    // qWaitFor polls the file until the delayed save has written the text or the wait ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk(note) == QStringLiteral("Door code 4711"); }));

    // What was saved is what the next window shows.
    pane.reset();
    makePane();
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("Door code 4711"));
}

TEST_F(NotesPaneTest, ThePendingTextIsWrittenBeforeItCouldBeLost)
{
    struct Case
    {
        const char* name;
        std::function<void()> leave;
    };
    const QList<Case> cases{
        {"another note chosen", [this] { clickRow(0); }},
        {"the pane hidden", [this] { pane->hide(); }},
        {"the pane destroyed", [this] { pane.reset(); }},
        {"the search changed", [this] { pane->setSearchText(QStringLiteral("Untitled")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destroy case leaves no pane, so the case after it builds a new one.
        if (!pane)
            makePane();
        pane->show();
        // Clears the search the search case set, so both new notes are shown.
        pane->setSearchText(QString());
        clickAdd();
        // Two notes, so that choosing row 0 leaves the newest, which the second add selected.
        clickAdd();
        const FileModelPtr newest = pane->editedNote();
        ASSERT_TRUE(newest);
        type(QStringLiteral("written"));
        c.leave(); // no event loop in between: the delayed save has not run
        // onDisk reads straight after leaving, so the text is there only if leaving wrote it.
        EXPECT_EQ(onDisk(newest), QStringLiteral("written"));
    }
}

TEST_F(NotesPaneTest, SwitchingNotesShowsEachNotesOwnText)
{
    clickAdd();
    clickAdd();
    clickRow(0);
    type(QStringLiteral("first"));
    // Row 1 was made empty and shows none of the first note's text.
    clickRow(1);
    EXPECT_EQ(textView()->toPlainText(), QString());
    type(QStringLiteral("second"));
    clickRow(0);
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("first"));
    // Choosing row 0 also sets the selected item index in the view state.
    EXPECT_EQ(state.selectedItemIndex, 0);
    // The second note's text was written when row 0 was chosen.
    EXPECT_EQ(onDisk(lists->groupNoteList[1]->fileModels[1]), QStringLiteral("second"));
}

TEST_F(NotesPaneTest, TheTitleFieldRenamesTheNoteAndItsFolder)
{
    clickAdd();
    const FileModelPtr note = pane->editedNote();
    const QString oldFolder = note->path;
    type(QStringLiteral("milk, eggs"));
    titleField()->setFocus();
    titleField()->selectAll();
    QTest::keyClicks(titleField(), QStringLiteral("Shopping"));
    // Return commits the title typed over the selected old one.
    QTest::keyClick(titleField(), Qt::Key_Return);

    EXPECT_EQ(note->name, QStringLiteral("Shopping"));
    // The folder is renamed to match the title, inside the notes folder.
    EXPECT_EQ(note->path, notesFolder + QStringLiteral("/Shopping"));
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_EQ(onDisk(note), QStringLiteral("milk, eggs")) << "the unsaved text moves with the note";
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Shopping")});
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels[0]->name, QStringLiteral("Shopping"));

    // An empty title is not taken.
    titleField()->setFocus();
    titleField()->selectAll();
    // Delete clears the selected title, and Return then offers an empty one.
    QTest::keyClick(titleField(), Qt::Key_Delete);
    QTest::keyClick(titleField(), Qt::Key_Return);
    EXPECT_EQ(note->name, QStringLiteral("Shopping"));
    EXPECT_EQ(titleField()->text(), QStringLiteral("Shopping"));
}

TEST_F(NotesPaneTest, TheRowMenuRenamesInPlace)
{
    // Alpha and Gamma are listed by date added, so Gamma is row 1.
    addNote(1, QStringLiteral("Alpha"), 100, 100);
    addNote(1, QStringLiteral("Gamma"), 200, 200);
    pane->reloadData();
    // Row 0 goes into the editor, so the rename of row 1 can be checked to leave it there.
    clickRow(0);

    // note_Item3 is the rename entry of the row menu.
    chooseFromRowMenu(1, localizedStringForKey("note_Item3"));
    QLineEdit* field = renameField(1);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->objectName(), QStringLiteral("noteRenameField"));
    ASSERT_TRUE(field->isVisibleTo(pane.get()));
    // The field opens with the current name selected, so typing replaces it.
    EXPECT_EQ(field->selectedText(), QStringLiteral("Gamma"));
    QTest::keyClicks(field, QStringLiteral("Nope"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(renameField(1)) << "Escape closes the field";
    // Lets the view finish closing the field before the rows are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}))
        << "Escape keeps the name";

    chooseFromRowMenu(1, localizedStringForKey("note_Item3"));
    field = renameField(1);
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("Beta"));
    QTest::keyClick(field, Qt::Key_Return);
    // The view closes the field, then the note is renamed, each right after the key.
    QTRY_COMPARE(rowTitles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_FALSE(renameField(1)) << "Return closes the field";
    const FileModelPtr beta = noteNamed(QStringLiteral("Beta"));
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->path, notesFolder + QStringLiteral("/Beta"));
    EXPECT_TRUE(QFileInfo(beta->path + QStringLiteral("/TXT.rtf")).isFile());
    EXPECT_EQ(titleField()->text(), QStringLiteral("Alpha")) << "the note in the editor stays";
}

TEST_F(NotesPaneTest, DeletingAsksFirstAndRemovesTheRowAndTheFolder)
{
    const FileModelPtr a = addNote(1, QStringLiteral("A"), 100, 100);
    const FileModelPtr b = addNote(1, QStringLiteral("B"), 200, 200);
    const FileModelPtr c = addNote(1, QStringLiteral("C"), 300, 300);
    pane->reloadData();
    clickRow(1);
    // Text typed into B and not yet saved; its delayed save is not to bring the folder back after
    // the delete.
    type(QStringLiteral("unsaved"));
    QSignalSpy changed(pane.get(), &NotesPane::listsChanged);

    // Second refuses the question: the row, the folder and the lists stay as they were.
    Alerts::queueAnswers({Alerts::Answer::Second});
    chooseFromRowMenu(1, localizedStringForKey("note_Item1"));
    ASSERT_EQ(Alerts::takeShownMessages().size(), 1);
    EXPECT_EQ(rowCount(), 3) << "cancelled";
    EXPECT_TRUE(QFileInfo::exists(b->path));
    EXPECT_EQ(changed.count(), 0);

    // First confirms the delete.
    Alerts::queueAnswers({Alerts::Answer::First});
    chooseFromRowMenu(1, localizedStringForKey("note_Item1"));
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_FALSE(QFileInfo::exists(b->path)) << "and the pending save did not bring it back";
    EXPECT_EQ(lists->groupNoteList[1]->fileModels, (QList<FileModelPtr>{a, c}));
    // The notes after B are renumbered: C goes from 2 to 1.
    EXPECT_EQ(a->fileIndex, 0);
    EXPECT_EQ(c->fileIndex, 1);
    EXPECT_EQ(changed.count(), 1);
    // Nothing is left pending for B, so flushing succeeds and its folder stays gone.
    EXPECT_TRUE(pane->flushPendingSave());
    EXPECT_FALSE(QFileInfo::exists(b->path));
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setNotesListSource(), QList<Error>());
    EXPECT_EQ(fresh.groupNoteList[1]->fileModels.size(), 2);
}

TEST_F(NotesPaneTest, DeletingFromAllNotesRemovesTheNoteFromItsOwnGroup)
{
    auto work = GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    state.selectedGroupIndex = 1;
    addNote(1, QStringLiteral("Loose"), 100, 100);
    // Plan goes into Work but is shown in group 1, at row 1 by its later date added.
    addNote(work.value()->index, QStringLiteral("Plan"), 200, 200);
    pane->reloadData();
    ASSERT_EQ(rowTitles(), (QStringList{QStringLiteral("Loose"), QStringLiteral("Plan")}));
    Alerts::queueAnswers({Alerts::Answer::First});
    chooseFromRowMenu(1, localizedStringForKey("note_Item1"));
    EXPECT_TRUE(work.value()->fileModels.isEmpty());
    EXPECT_EQ(lists->groupNoteList[1]->fileModels.size(), 1);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Loose")});
}

TEST_F(NotesPaneTest, SortMenuOrdersTheNotesAndMarksTheChoice)
{
    // Added at 300, 100, 200; created in the opposite order of the titles.
    addNote(1, QStringLiteral("Beta"), 300, 20);
    addNote(1, QStringLiteral("Apple"), 100, 30);
    addNote(1, QStringLiteral("Cherry"), 200, 10);
    pane->reloadData();
    const QString apple = QStringLiteral("Apple"), beta = QStringLiteral("Beta"),
                  cherry = QStringLiteral("Cherry");
    EXPECT_EQ(rowTitles(), (QStringList{apple, cherry, beta})) << "by date added, ascending, at first";

    struct Case
    {
        const char* entry;
        int sortType;
        bool ascending;
        QStringList order;
    };
    // Entries 4 and 5 set the direction and keep the kind of sort: after entry 3 descending, entry
    // 4 sorts the same creation dates ascending, Cherry (10), Beta (20), Apple (30). Entry 1 goes
    // back to date added: Apple (100), Cherry (200), Beta (300).
    const QList<Case> cases{
        {"NotesSortbyItem2", 2, true, {apple, beta, cherry}},
        {"NotesSortbyItem5", 2, false, {cherry, beta, apple}},
        {"NotesSortbyItem3", 3, false, {apple, beta, cherry}},
        {"NotesSortbyItem4", 3, true, {cherry, beta, apple}},
        {"NotesSortbyItem1", 1, true, {apple, cherry, beta}},
    };
    QSignalSpy titles(pane.get(), &NotesPane::sortTitleChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QSignalSpy acted(pane.get(), &NotesPane::userActed);
        chooseSort(c.entry);
        EXPECT_GE(acted.count(), 1) << "sorting restarts the idle lock";
        EXPECT_EQ(rowTitles(), c.order);
        EXPECT_EQ(pane->notesSortType(), c.sortType);
        EXPECT_EQ(state.isAscending, c.ascending) << "the direction is the one the file list uses";
        QStringList checked;
        for (QAction* action : pane->sortMenu()->actions()) {
            if (action->isChecked())
                checked.append(action->text());
        }
        // Two entries are checked at a time, the kind of sort and the direction.
        EXPECT_EQ(checked,
                  (QStringList{localizedStringForKey(QStringLiteral("NotesSortbyItem%1").arg(c.sortType)),
                               localizedStringForKey(c.ascending ? "NotesSortbyItem4" : "NotesSortbyItem5")}));
    }
    // One sortTitleChanged for each choice made in the loop.
    EXPECT_EQ(titles.count(), cases.size());
    chooseSort("NotesSortbyItem2");
    // The button title is the SortBtn.title text with %@ replaced by the chosen entry.
    EXPECT_EQ(pane->sortButtonTitle(),
              localizedStringForKey("SortBtn.title").replace(QStringLiteral("%@"), localizedStringForKey("NotesSortbyItem2")));
}

TEST_F(NotesPaneTest, TheSelectedNoteStaysSelectedWhenTheOrderChanges)
{
    addNote(1, QStringLiteral("Beta"), 300, 20);
    addNote(1, QStringLiteral("Apple"), 100, 30);
    pane->reloadData();
    clickRow(1); // Beta
    type(QStringLiteral("b"));
    // Entry 5 turns the date-added order to descending, Beta (300) before Apple (100), so Beta
    // moves to row 0 and keeps the editor and its unsaved text.
    chooseSort("NotesSortbyItem5");
    EXPECT_EQ(pane->editedNote()->name, QStringLiteral("Beta"));
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("b"));
}

TEST_F(NotesPaneTest, SearchFiltersTitlesOfEveryGroup)
{
    auto work = GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    // Work is shown before the search, so the search has to reach beyond it.
    state.select(kNotesOwner, work.value()->index);
    addNote(1, QStringLiteral("Report draft"), 100, 100);
    addNote(work.value()->index, QStringLiteral("Prep list"), 200, 200);
    addNote(work.value()->index, QStringLiteral("Holiday"), 300, 300);
    pane->reloadData();
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Prep list"), QStringLiteral("Holiday")}));

    const struct
    {
        const char* search;
        QStringList shown;
    } cases[] = {
        {"REP", {QStringLiteral("Report draft"), QStringLiteral("Prep list")}},
        {"holi", {QStringLiteral("Holiday")}},
        {"zzz", {}},
        {"", {QStringLiteral("Prep list"), QStringLiteral("Holiday")}},
    };
    auto* hint = pane->findChild<QLabel*>(QStringLiteral("noteEmptyHint"));
    // REP matches Report draft in group 1 and Prep list in Work, whatever the case; an empty
    // search goes back to Work's two notes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        pane->setSearchText(QString::fromLatin1(c.search));
        EXPECT_EQ(rowTitles(), c.shown);
        // The hint shows exactly when no row is left.
        EXPECT_EQ(hint->isVisibleTo(pane.get()), c.shown.isEmpty());
    }
    pane->setSearchText(QStringLiteral("zzz"));
    // With rows filtered away, the hint says there is no match rather than that the group is
    // empty.
    EXPECT_EQ(hint->text(), localizedStringForKey("noteNoMatch.text"));

    // A new note empties the search, or it would not be seen.
    QSignalSpy cleared(pane.get(), &NotesPane::searchTextCleared);
    clickAdd();
    // The new note joins Work's two, making three rows.
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(pane->searchText(), QString());
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(NotesPaneTest, BoldItalicAndUnderlineToggleOnTheSelection)
{
    clickAdd();
    type(QStringLiteral("Hello world"));
    // Positions 0 to 5 are Hello.
    select(0, 5);
    pane->BoldFontAction();
    EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(4).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(6).fontWeight(), QFont::Bold) << "only the selection";
    EXPECT_TRUE(pane->lastMadeBold());

    // Partly bold: the whole selection becomes bold; all bold: it becomes plain.
    select(0, 11);
    // Only Hello was bold, so the first toggle makes all of Hello world bold and the second makes
    // it plain.
    pane->BoldFontAction();
    EXPECT_EQ(formatAt(8).fontWeight(), QFont::Bold);
    pane->BoldFontAction();
    EXPECT_NE(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(8).fontWeight(), QFont::Bold);
    EXPECT_FALSE(pane->lastMadeBold());

    // Positions 6 to 11 are world.
    select(6, 11);
    pane->ItalicFontAction();
    EXPECT_TRUE(formatAt(6).fontItalic());
    EXPECT_TRUE(pane->lastMadeItalic());
    pane->UnderLineAction();
    EXPECT_TRUE(formatAt(10).fontUnderline());
    EXPECT_FALSE(formatAt(0).fontUnderline());
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("Hello world")) << "the text itself stays";

    // With nothing selected the command sets what is typed next.
    textView()->moveCursor(QTextCursor::End);
    pane->UnderLineAction();
    type(QStringLiteral("!"));
    EXPECT_FALSE(formatAt(11).fontUnderline());
    pane->BoldFontAction();
    type(QStringLiteral("?"));
    EXPECT_EQ(formatAt(12).fontWeight(), QFont::Bold);

    // What is written is read back the same.
    pane->flushPendingSave();
    QTextDocument saved;
    ASSERT_TRUE(SecureNotes::readNote(*pane->editedNote(), saved).ok());
    // The saved document is read through a cursor too: position 7 gives the character at 6, the w
    // of world, and position 13 gives the ?.
    QTextCursor at(&saved);
    at.setPosition(7);
    EXPECT_TRUE(at.charFormat().fontItalic());
    EXPECT_TRUE(at.charFormat().fontUnderline());
    at.setPosition(13);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(NotesPaneTest, BiggerAndSmallerChangeEverySizeInTheSelection)
{
    clickAdd();
    type(QStringLiteral("small BIG"));
    select(6, 9);
    // BIG is set to 20 points; small keeps the default size.
    textView()->setFontPointSize(20);
    select(0, 9);
    // Bigger adds one point to each run: small goes to 14, so it started at 13, and BIG goes from
    // 20 to 21.
    pane->BiggerAction();
    EXPECT_EQ(formatAt(0).fontPointSize(), 14);
    EXPECT_EQ(formatAt(7).fontPointSize(), 21) << "each run keeps its own size";
    pane->SmallerAction();
    pane->SmallerAction();
    EXPECT_EQ(formatAt(0).fontPointSize(), 12);
    EXPECT_EQ(formatAt(7).fontPointSize(), 19);
    // Twenty more steps down stop at 6 points, for small and for BIG alike.
    for (int i = 0; i < 20; ++i)
        pane->SmallerAction();
    EXPECT_EQ(formatAt(0).fontPointSize(), 6) << "never below a readable size";
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("small BIG"));
    pane->flushPendingSave();
    QTextDocument saved;
    ASSERT_TRUE(SecureNotes::readNote(*pane->editedNote(), saved).ok());
    QTextCursor at(&saved);
    at.setPosition(8);
    EXPECT_EQ(at.charFormat().fontPointSize(), 6);
}

TEST_F(NotesPaneTest, AlignmentAppliesToTheSelectedParagraphs)
{
    clickAdd();
    type(QStringLiteral("one"));
    QTest::keyClick(textView(), Qt::Key_Return);
    type(QStringLiteral("two"));
    QTest::keyClick(textView(), Qt::Key_Return);
    type(QStringLiteral("three"));
    QTextDocument* document = textView()->document();
    auto alignments = [&](const QTextDocument& doc) {
        QList<Qt::Alignment> result;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            result.append(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
        return result;
    };
    // The text is one, two, three with newlines at 3 and 7, so 1 to 5 spans the first two
    // paragraphs and 9 lies in the third.
    select(1, 5); // "one" into "two"
    pane->contentAlignCenter();
    EXPECT_EQ(alignments(*document),
              (QList<Qt::Alignment>{Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft}));
    select(9, 9);
    pane->contentAlignRight();
    EXPECT_EQ(alignments(*document),
              (QList<Qt::Alignment>{Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignRight}));
    select(0, 0);
    pane->contentAlignLeft();
    EXPECT_EQ(alignments(*document), (QList<Qt::Alignment>{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}));
    pane->flushPendingSave();
    QTextDocument saved;
    ASSERT_TRUE(SecureNotes::readNote(*pane->editedNote(), saved).ok());
    // The alignments read back from disk match those in the editor.
    EXPECT_EQ(alignments(saved), (QList<Qt::Alignment>{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}));
}

TEST_F(NotesPaneTest, FontAndColourPanelsApplyToTheSelectionAndSaveAtOnce)
{
    clickAdd();
    const FileModelPtr note = pane->editedNote();
    type(QStringLiteral("plain fancy"));
    // Flushed first, so the size on disk before the panel is the old one and the check below shows
    // the panel saving at once.
    pane->flushPendingSave();
    select(6, 11);
    // The font panel answers DejaVu Serif at 20 on the first call and cancels on the second.
    FormatPanels::queueFontAnswers({QFont(QStringLiteral("DejaVu Serif"), 20), std::nullopt});
    pane->showFontPanel();
    EXPECT_EQ(formatAt(6).fontPointSize(), 20);
    EXPECT_EQ(formatAt(6).fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Serif"));
    EXPECT_NE(formatAt(0).fontPointSize(), 20);
    QTextDocument saved;
    ASSERT_TRUE(SecureNotes::readNote(*note, saved).ok());
    QTextCursor at(&saved);
    // Position 8 reads the character at 7, inside fancy.
    at.setPosition(8);
    EXPECT_EQ(at.charFormat().fontPointSize(), 20) << "saved without waiting";

    pane->showFontPanel(); // cancelled
    EXPECT_EQ(formatAt(6).fontPointSize(), 20);

    // The colour panel answers a colour on the first call and cancels on the second.
    FormatPanels::queueColorAnswers({QColor(200, 30, 40), std::nullopt});
    QSignalSpy acted(pane.get(), &NotesPane::userActed);
    pane->showColorPanel();
    EXPECT_EQ(formatAt(8).foreground().color(), QColor(200, 30, 40));
    EXPECT_GE(acted.count(), 1);
    ASSERT_TRUE(SecureNotes::readNote(*note, saved).ok());
    at = QTextCursor(&saved);
    at.setPosition(8);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(200, 30, 40));
    pane->showColorPanel();
    EXPECT_EQ(formatAt(8).foreground().color(), QColor(200, 30, 40));
    // Two font and two colour panels were shown, the cancelled ones included.
    EXPECT_EQ(FormatPanels::takeShownPanels().size(), 4);
}

TEST_F(NotesPaneTest, AFailedSaveIsReportedAndTheTextStays)
{
    clickAdd();
    clickAdd();
    // Row 0 is the first note made; row 1 is left to try switching to.
    clickRow(0);
    const FileModelPtr note = pane->editedNote();
    type(QStringLiteral("keep me"));
    // The notes folder goes away under the pane (a drive pulled out, say).
    const QString aside = root + QStringLiteral("/Notes-aside");
    // Moving the notes folder aside makes the delayed save fail.
    ASSERT_TRUE(QDir().rename(notesFolder, aside));

    // Answers for the failure messages the failed saves show.
    Alerts::queueAnswers({Alerts::Answer::First, Alerts::Answer::First});
    QStringList shown;
    // Messages are gathered while waiting, as the failure comes from the delayed save.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shown += Alerts::takeShownMessages();
        return !shown.isEmpty();
    }));
    EXPECT_EQ(shown, QStringList{localizedStringForKey("noteSaveFailed.message")});
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("keep me"));

    // Another note cannot take the editor while its text is not written.
    clickRow(1);
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("noteSaveFailed.message")});
    EXPECT_EQ(pane->editedNote(), note);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(textView()->toPlainText(), QStringLiteral("keep me"));

    // Back again, the next change writes everything.
    ASSERT_TRUE(QDir().rename(aside, notesFolder));
    // The next edit writes the whole text, the part typed while the folder was away included.
    type(QStringLiteral(", please"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk(note) == QStringLiteral("keep me, please"); }));
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList());
    // With the text written, switching works again.
    clickRow(1);
    EXPECT_NE(pane->editedNote(), note);
}

TEST_F(NotesPaneTest, FormattingWithoutANoteDoesNothing)
{
    pane->BoldFontAction();
    pane->BiggerAction();
    pane->contentAlignCenter();
    pane->showFontPanel();
    EXPECT_FALSE(pane->lastMadeBold());
    EXPECT_EQ(FormatPanels::takeShownPanels(), QStringList());
    // The notes folder is still empty, so no note was made to take the formatting.
    EXPECT_TRUE(QDir(notesFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(NotesPaneTest, TheDeleteKeyDeletesTheSelectedNoteAfterAsking)
{
    addNote(1, QStringLiteral("A"), 100, 100);
    const FileModelPtr b = addNote(1, QStringLiteral("B"), 200, 200);
    pane->reloadData();
    clickRow(1);
    // The first Delete is refused and the second confirmed.
    Alerts::queueAnswers({Alerts::Answer::Second, Alerts::Answer::First});
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(rowCount(), 2);
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("A")});
    EXPECT_FALSE(QFileInfo::exists(b->path));
    EXPECT_EQ(Alerts::takeShownMessages().size(), 2);
    // A remains and takes the editor.
    EXPECT_EQ(pane->editedNote()->name, QStringLiteral("A"));
}

TEST_F(NotesPaneTest, FilesDroppedOnTheListAreHandedOnToBeAdded)
{
    const QString file = env.home() + QStringLiteral("/report.pdf");
    TestFiles::write(file, "pdf");
    QSignalSpy dropped(pane.get(), &NotesPane::filesDropped);
    QMimeData data;
    // One local file and one web URL; the drop is expected to hand on the file alone.
    data.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.invalid/x"))});
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &enter);
    // The list accepts the drag when it enters, before the drop is sent.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList{file}) << "only local files";
}
