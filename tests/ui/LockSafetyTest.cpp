#include "WindowVault.h"
#include "ui/ViewState.h"
#include "vault/Vault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/AppMenus.h"
#include "ui/Controls.h"
#include "ui/CustomWindowController.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/NoteViews.h"
#include "ui/NotesPane.h"
#include "vault/GroupOperations.h"

#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

struct OpenVault
{
    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;

    OpenVault()
    {
        WindowVault::setUp(env, app);
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        logIn();
    }

    void logIn() { WindowVault::logIn(*controller); }
};

} // namespace

// A lock that falls due while a question of the vault's window waits for an
// answer: the question is closed as refused, its caller returns to a living
// widget, and the window shows the login screen.
TEST(LockSafety, ALockWhileAQuestionIsOpenClosesItFirst)
{
    OpenVault vault;
    CustomWindowController& controller = *vault.controller;
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    auto* list = main->notesPane()->findChild<QListView*>(QStringLiteral("noteListScrollView"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->model()->rowCount(), 1);
    QPointer<MainViewController> oldContent(main);

    // No queued answer: the question is a real message box; the lock comes while it is open.
    QTimer::singleShot(200, &controller, &CustomWindowController::lockVaultAction);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete); // "delete this note?"

    EXPECT_TRUE(controller.loginView());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(SecureNotes::notesToShow(*controller.lists(), 1).size(), 1) << "closing the question deleted nothing";
    // The old content goes once its caller has returned.
    QTRY_VERIFY(oldContent.isNull());

    vault.logIn();
    ASSERT_TRUE(controller.mainView());
}

// Text that cannot be written stays in the editor, whatever group is chosen.
TEST(LockSafety, UnsavableTextStaysWhenAnotherNotesGroupIsChosen)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    Vault vault(app);
    ASSERT_EQ(vault.load(), QList<Error>());
    GroupLists& lists = vault.lists();
    ViewState state;
    state.select(kNotesOwner, 1);
    NotesPane pane(app, vault, state);
    pane.resize(900, 600);
    pane.show();
    pane.addNoteFileAction();
    auto* text = pane.findChild<NoteTextView*>(QStringLiteral("noteFileContentTextView"));
    ASSERT_TRUE(text);
    const FileModelPtr note = pane.editedNote();
    ASSERT_TRUE(note);
    // The note's folder can no longer be written (a full or read-only disk acts alike).
    note->path = env.home() + QStringLiteral("/elsewhere");

    Alerts::queueAnswers({Alerts::Answer::First, Alerts::Answer::First, Alerts::Answer::First});
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("precious words"));
    EXPECT_FALSE(pane.flushPendingSave());

    auto made = GroupOperations::createGroup(lists, kNotesOwner, QStringLiteral("Other"));
    ASSERT_TRUE(made.ok());
    state.selectedGroupIndex = lists.groupNoteList.indexOf(made.value());
    pane.reloadData();
    EXPECT_EQ(pane.editedNote(), note);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("precious words")));
}

// A lock writes what is being typed, the title included.
TEST(LockSafety, ALockWritesTheNoteBeingTyped)
{
    OpenVault vault;
    CustomWindowController& controller = *vault.controller;
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    NotesPane* pane = controller.mainView()->notesPane();
    auto* title = pane->findChild<QLineEdit*>(QStringLiteral("noteFileTitleLabel"));
    auto* text = pane->findChild<NoteTextView*>(QStringLiteral("noteFileContentTextView"));
    ASSERT_TRUE(title && text);
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("written at the lock"));
    title->setText(QStringLiteral("Typed title"));

    controller.lockVaultAction();
    ASSERT_TRUE(controller.loginView());
    const QList<FileModelPtr> notes = SecureNotes::notesToShow(*controller.lists(), 1);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first()->name, QStringLiteral("Typed title"));
    QTextDocument document;
    ASSERT_TRUE(SecureNotes::readNote(*notes.first(), document).ok());
    EXPECT_EQ(document.toPlainText(), QStringLiteral("written at the lock"));
}
