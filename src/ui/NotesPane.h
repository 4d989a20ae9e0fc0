#pragma once

#include "model/GroupModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class AppDelegate;
class GroupLists;
class Vault;
class ViewState;
class NoteTextView;
class NotesListModel;
class QActionGroup;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;

// The right side of the main window while a notes group is selected: the
// notes list and the editor (title, "Edited" line, rich text). The text is
// saved as it is typed, shortly after the last change and at once when
// another note is chosen, the pane is hidden or it goes away (so the pane
// must go before the lists it was given).
class NotesPane : public QWidget
{
    Q_OBJECT
public:
    NotesPane(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent = nullptr);
    ~NotesPane() override;

    // Shows the notes of the selected notes group (All notes: every note),
    // sorted by the current sort and filtered by the search text.
    void reloadData();
    void setSearchText(const QString& text);
    // Whether the text the Bold (Italic) command last applied to was made
    // bold (italic) or plain.
    bool lastMadeBold() const { return m_madeBold; }
    bool lastMadeItalic() const { return m_madeItalic; }
    QString searchText() const { return m_search; }
    // The notes sort menu for the title bar's sort button.
    QMenu* sortMenu();
    // "Sort: <key>" for the sort button.
    QString sortButtonTitle() const;
    int notesSortType() const;
    // Texts of the chosen language, after a switch.
    void retitle();

    // The notes in display order, and the one in the editor.
    const QList<FileModelPtr>& shownNotes() const { return m_shown; }
    FileModelPtr editedNote() const { return m_editorNote; }

    // Writes the editor's pending text now. False (after telling the user)
    // when it could not be written; the text stays in the editor.
    bool flushPendingSave();
    // Before the pane goes (a lock, a move of the vault): a title being typed
    // is given to the note and the text written now. False when the text
    // could not be written (the user has been told).
    bool commitEditing();

    // Delay between the last change and the save.
    static constexpr int kSaveDelayMs = 700;

public slots:
    // A new note in the selected notes group (All notes when a file group
    // is selected), selected, with its title field focused.
    void addNoteFileAction();
    void contentAlignLeft();
    void contentAlignCenter();
    void contentAlignRight();
    void BoldFontAction();
    void ItalicFontAction();
    void UnderLineAction();
    void BiggerAction();
    void SmallerAction();
    void showFontPanel();
    void showColorPanel();

signals:
    // Every action that restarts the idle lock.
    void userActed();
    // A note was added, renamed or deleted: the sidebar counts change.
    void listsChanged();
    void sortTitleChanged(const QString& title);
    // Adding a note emptied the search (the new note would not match it).
    void searchTextCleared();
    // Files or folders dropped on the notes list, to be added as items.
    void filesDropped(const QStringList& paths);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildList();
    void buildEditor();
    void buildSortMenu();
    void updateSortChecks();
    void NotesSortpopAction(int tag);
    void rowSelected(int row);
    void loadEditor(const FileModelPtr& note);
    void clearEditor();
    void textChanged();
    bool save(bool alwaysTell);
    void saveAfterFormatChange();
    void showRowMenu(const QPoint& pos);
    void renameNote(const FileModelPtr& note, const QString& title);
    void deleteNote(const FileModelPtr& note);
    void titleEditingFinished();
    bool isListed(const FileModelPtr& note) const;
    qsizetype notesGroupIndex() const;
    QString editedLine(const FileModel& note) const;
    bool hasEditor() const { return m_editorNote != nullptr; }

    AppDelegate& m_app;
    Vault& m_vault;
    ViewState& m_state;
    GroupLists& m_lists;
    bool m_madeBold = false;
    bool m_madeItalic = false;
    QString m_search;
    QList<FileModelPtr> m_shown;
    FileModelPtr m_editorNote;
    // The note to select at the next rebuild, whatever its position.
    FileModelPtr m_pendingSelect;
    bool m_dirty = false;
    bool m_loading = false;
    bool m_saveFailing = false;
    bool m_isBeginEditing = false;
    QTimer m_saveTimer;

    NotesListModel* m_notes = nullptr;
    QListView* m_list = nullptr;
    QToolButton* m_addNoteBtn = nullptr;
    QStackedWidget* m_rightStack = nullptr;
    QWidget* m_editorPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_edited = nullptr;
    NoteTextView* m_textView = nullptr;
    QLabel* m_placeholder = nullptr;
    QLabel* m_emptyHint = nullptr;
    QMenu* m_sortMenu = nullptr;
    QPointer<QMenu> m_rowMenu;
};
