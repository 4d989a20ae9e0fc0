/*
 * Shows a fixed-width list of notes on the left and, on the right, a stack holding either the
 * editor page or an empty page. reloadData ties it together: it writes any pending text, asks
 * SecureNotes for the notes of the selected group filtered by the search, sorts them, gives them
 * to NotesListModel, then picks the row to select and loads that note into the editor. Typing
 * marks the note dirty and restarts a single-shot timer that calls save(false). Switching rows,
 * adding, renaming, hiding and destruction all save first, and a note whose text could not be
 * written is kept in front of the user. m_loading is set around programmatic changes so the
 * selection and text signals they raise are ignored, and m_pendingSelect names the note to
 * reselect across a rebuild.
 */
#include "NotesPane.h"
#include "ViewState.h"

#include "vault/Vault.h"

#include "Controls.h"
#include "ErrorText.h"
#include "Theme.h"

#include "Alerts.h"
#include "FormatPanels.h"
#include "NoteRowDelegate.h"
#include "NoteViews.h"
#include "NotesListModel.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QMimeData>
#include <QPixmap>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fills each "%@" of a format from the string tables with the next argument.
QString fill(QString format, const QStringList& args)
{
    // Each argument replaces the first "%@" still left. Arguments beyond the last marker are
    // dropped and markers beyond the last argument stay, so fill("%@ of %@", {"a"}) gives "a of
    // %@".
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, arg);
    }
    return format;
}

// Tags 1–3 are the sort keys and 4–5 the directions (4 ascending, 5 descending, as
// updateSortChecks reads them); any other tag gives an empty title.
QString sortEntryTitle(int tag)
{
    switch (tag) {
    case 1:
        return localizedStringForKey(QStringLiteral("NotesSortbyItem1"));
    case 2:
        return localizedStringForKey(QStringLiteral("NotesSortbyItem2"));
    case 3:
        return localizedStringForKey(QStringLiteral("NotesSortbyItem3"));
    case 4:
        return localizedStringForKey(QStringLiteral("NotesSortbyItem4"));
    case 5:
        return localizedStringForKey(QStringLiteral("NotesSortbyItem5"));
    }
    return QString();
}

// Selectors match the object names set in buildList and buildEditor, so renaming a widget's object
// name drops its styling.
const QString kPaneStyle = QStringLiteral(
    "NotesPane { background: rgb(80, 80, 86); }"
    "QListView#noteListScrollView { background: rgb(44, 44, 47); border: none; outline: none; }"
    "QListView#noteListScrollView::item { border: none; border-bottom: 0.5px solid rgb(100, 100, 104); }"
    "QListView#noteListScrollView::item:selected { background: rgba(100, 100, 104, 0.4);"
    " border: 1px solid rgb(100, 100, 104); }"
    "QWidget#noteListBottom { background: rgb(44, 44, 47); border-top: 0.5px solid rgb(100, 100, 104); }"
    "QToolButton#addNoteBtn { color: rgb(186, 186, 189); border: 0.5px solid rgb(186, 186, 189);"
    " border-radius: 4px; padding: 2px 8px; }"
    "QLineEdit#noteFileTitleLabel { background: transparent; border: none; color: rgb(206, 206, 208); }"
    "QLabel#createNoteTimeLabel { color: rgb(122, 124, 135); }"
    "NoteTextView#noteFileContentTextView { background: rgb(44, 44, 47); color: rgb(186, 186, 189);"
    " border: none; selection-background-color: rgb(80, 162, 246); }"
    "QLabel#noteEmptyHint { color: rgb(186, 186, 189); }");

} // namespace

// The builders must run before reloadData, which uses the model, the list and the editor widgets.
// buildList adds its column to layout() before buildEditor adds the stack, so the list sits on the
// left.
NotesPane::NotesPane(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent)
    : QWidget(parent), m_app(app), m_vault(vault), m_state(state), m_lists(vault.lists())
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kPaneStyle);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    // A timed save passes false, so a write that keeps failing alerts only once until it succeeds
    // or another note is loaded.
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(false); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildList();
    buildEditor();
    buildSortMenu();
    reloadData();
}

NotesPane::~NotesPane()
{
    disconnectChildren(this);
    m_saveTimer.stop();
    // The text is written straight through SecureNotes instead of save(), which could open an
    // alert. Only a still-listed note is written, so a deleted note's folder is not created again.
    if (m_dirty && m_editorNote && isListed(m_editorNote)) {
        // No dialog while going away: the log keeps the reason.
        auto saved = SecureNotes::saveNote(*m_editorNote, *m_textView->document());
        if (!saved.ok())
            OMB_WARN("%s", qUtf8Printable(saved.error()));
    }
}

void NotesPane::buildList()
{
    auto* column = new QWidget;
    column->setFixedWidth(250);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    m_notes = new NotesListModel(this);
    // Queued: the rename reshows the rows, which must wait until the view has closed the field.
    connect(m_notes, &NotesListModel::renameRequested, this, &NotesPane::renameNote, Qt::QueuedConnection);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("noteListScrollView"));
    m_list->setModel(m_notes);
    m_list->setItemDelegate(new NoteRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row editing starts only from the row menu's Rename, which calls m_list->edit directly.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Fires for user clicks and for reloadData's own setCurrentIndex; rowSelected ignores the
    // latter through m_loading.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { rowSelected(current.row()); });
    connect(m_list, &QListView::customContextMenuRequested, this, &NotesPane::showRowMenu);
    // The list filter catches Delete/Backspace; the viewport filter handles file drops.
    m_list->installEventFilter(this);
    m_list->viewport()->setAcceptDrops(true);
    m_list->viewport()->installEventFilter(this);
    columnLayout->addWidget(m_list, 1);

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("noteListBottom"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setFixedHeight(50);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(10, 0, 10, 0);
    m_addNoteBtn = new QToolButton;
    m_addNoteBtn->setObjectName(QStringLiteral("addNoteBtn"));
    m_addNoteBtn->setToolTip(localizedStringForKey(QStringLiteral("note_Item2")));
    m_addNoteBtn->setAccessibleName(localizedStringForKey(QStringLiteral("note_Item2")));
    const QImage addImage = Resources::imageWithfileName(QStringLiteral("About/addFileBtn.png"));
    // Without the image, the button falls back to a "+" text so it stays visible.
    if (addImage.isNull())
        m_addNoteBtn->setText(QStringLiteral("+"));
    else
        m_addNoteBtn->setIcon(QIcon(QPixmap::fromImage(addImage)));
    connect(m_addNoteBtn, &QToolButton::clicked, this, [this] {
        OMB_LOG("add file to app");
        addNoteFileAction();
    });
    bottomLayout->addWidget(m_addNoteBtn);
    bottomLayout->addStretch();
    columnLayout->addWidget(bottom);
    layout()->addWidget(column);
}

void NotesPane::buildEditor()
{
    // reloadData switches this stack between the editor page and the empty page.
    m_rightStack = new QStackedWidget;

    m_editorPage = new QWidget;
    auto* editorLayout = new QVBoxLayout(m_editorPage);
    editorLayout->setContentsMargins(20, 14, 20, 14);
    editorLayout->setSpacing(6);
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("noteFileTitleLabel"));
    m_title->setPlaceholderText(localizedStringForKey(QStringLiteral("noteTitle.placeholderString")));
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSize(18);
    m_title->setFont(titleFont);
    // textEdited fires only for user typing, not for loadEditor's setText, so loading a note is
    // not counted as activity.
    connect(m_title, &QLineEdit::textEdited, this, &NotesPane::userActed);
    // Fires on Return or on focus loss; an empty title is restored and a changed one renames the
    // note.
    connect(m_title, &QLineEdit::editingFinished, this, &NotesPane::titleEditingFinished);
    m_edited = new QLabel;
    m_edited->setObjectName(QStringLiteral("createNoteTimeLabel"));
    m_edited->setFont(Theme::font(11));
    m_textView = new NoteTextView;
    m_textView->setObjectName(QStringLiteral("noteFileContentTextView"));
    QFont textFont = m_textView->document()->defaultFont();
    textFont.setPointSize(13);
    m_textView->document()->setDefaultFont(textFont);
    m_textView->document()->setDocumentMargin(10);
    // Font and color changes are written at once instead of waiting for the save timer.
    m_textView->changeFontBlock = [this] { saveAfterFormatChange(); };
    m_textView->changeColorBlock = [this] { saveAfterFormatChange(); };
    connect(m_textView, &QTextEdit::textChanged, this, &NotesPane::textChanged);
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, [this] {
        // Cursor moves count as activity only between editingBegan and editingEnded, and never
        // while a note is loading.
        if (m_isBeginEditing && !m_loading)
            emit userActed();
    });
    connect(m_textView, &NoteTextView::editingBegan, this, [this] { m_isBeginEditing = true; });
    connect(m_textView, &NoteTextView::editingEnded, this, [this] {
        m_isBeginEditing = false;
        emit userActed();
    });
    editorLayout->addWidget(m_title);
    editorLayout->addWidget(m_edited);
    editorLayout->addWidget(m_textView, 1);
    m_rightStack->addWidget(m_editorPage);

    m_emptyPage = new QWidget;
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch();
    m_placeholder = new QLabel;
    m_placeholder->setObjectName(QStringLiteral("noNoteFileIcon"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    QPixmap placeholder =
        QPixmap::fromImage(Resources::imageWithfileName(QStringLiteral("About/NotesPlaceholder@2x.png")));
    // The image is a double-resolution asset; ratio 2 shows it at half its pixel size.
    placeholder.setDevicePixelRatio(2);
    m_placeholder->setPixmap(placeholder);
    m_emptyHint = new QLabel;
    m_emptyHint->setObjectName(QStringLiteral("noteEmptyHint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    emptyLayout->addWidget(m_placeholder);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addStretch();
    m_rightStack->addWidget(m_emptyPage);

    layout()->addWidget(m_rightStack);
}

void NotesPane::buildSortMenu()
{
    m_sortMenu = new QMenu(QStringLiteral("Menu"), this);
    m_sortMenu->setObjectName(QStringLiteral("notesSortMenu"));
    m_sortMenu->setFont(Theme::font(15));
    // QActionGroup is exclusive by default, so one key and one direction can be checked. Each
    // action's data holds its tag, which retitle and updateSortChecks use to find it again.
    auto* keys = new QActionGroup(m_sortMenu);
    auto* directions = new QActionGroup(m_sortMenu);
    for (int tag = 1; tag <= 5; ++tag) {
        const QString title = sortEntryTitle(tag);
        // The separator goes between the keys (1–3) and the directions (4–5).
        if (tag == 4)
            m_sortMenu->addSeparator();
        QAction* action = m_sortMenu->addAction(title);
        action->setData(tag);
        action->setCheckable(true);
        (tag <= 3 ? keys : directions)->addAction(action);
        connect(action, &QAction::triggered, this, [this, tag] { NotesSortpopAction(tag); });
    }
    connect(m_sortMenu, &QMenu::aboutToShow, this, &NotesPane::updateSortChecks);
    updateSortChecks();
}

void NotesPane::retitle()
{
    for (QAction* action : m_sortMenu->actions()) {
        // The separator's data is empty, so toInt() gives 0 and it is skipped.
        if (const int tag = action->data().toInt(); tag >= 1 && tag <= 5)
            action->setText(sortEntryTitle(tag));
    }
    m_addNoteBtn->setToolTip(localizedStringForKey(QStringLiteral("note_Item2")));
    m_addNoteBtn->setAccessibleName(localizedStringForKey(QStringLiteral("note_Item2")));
    m_title->setPlaceholderText(localizedStringForKey(QStringLiteral("noteTitle.placeholderString")));
    // The Edited line exists only while a note is in the editor.
    if (m_editorNote)
        m_edited->setText(editedLine(*m_editorNote));
    emit sortTitleChanged(sortButtonTitle());
}

QMenu* NotesPane::sortMenu()
{
    // The checks are refreshed from m_state before the menu is handed out, since the sort may have
    // changed elsewhere.
    updateSortChecks();
    return m_sortMenu;
}

void NotesPane::updateSortChecks()
{
    for (QAction* action : m_sortMenu->actions()) {
        const int tag = action->data().toInt();
        if (tag >= 1 && tag <= 3)
            action->setChecked(tag == m_state.notesSortType);
        else if (tag == 4)
            action->setChecked(m_state.isAscending);
        else if (tag == 5)
            action->setChecked(!m_state.isAscending);
    }
}

int NotesPane::notesSortType() const
{
    return m_state.notesSortType;
}

QString NotesPane::sortButtonTitle() const
{
    // An out-of-range key falls back to tag 1; for example, notesSortType 0 gives "SortBtn.title"
    // filled with the first key's title.
    const int key = m_state.notesSortType >= 1 && m_state.notesSortType <= 3 ? m_state.notesSortType : 1;
    return fill(localizedStringForKey(QStringLiteral("SortBtn.title")), {sortEntryTitle(key)});
}

void NotesPane::NotesSortpopAction(int tag)
{
    // Tags 4 and 5 change only the direction; any other tag becomes the key.
    if (tag == 4)
        m_state.isAscending = true;
    else if (tag == 5)
        m_state.isAscending = false;
    else
        m_state.notesSortType = tag;
    // A failure to store the sort is only logged; the new sort still applies for this session.
    if (auto kept = m_state.rememberSort(m_app); !kept.ok())
        OMB_WARN("%s", qUtf8Printable(kept.error()));
    // Reselects the note in the editor wherever the new sort moves it.
    m_pendingSelect = m_editorNote;
    reloadData();
    updateSortChecks();
    emit sortTitleChanged(sortButtonTitle());
    emit userActed();
}

qsizetype NotesPane::notesGroupIndex() const
{
    // -1 when the sidebar selection is not a notes group; reloadData then shows nothing unless a
    // search is active.
    return m_state.selectedOwner == kNotesOwner ? m_state.selectedGroupIndex : -1;
}

bool NotesPane::isListed(const FileModelPtr& note) const
{
    // Linear scan of every group; a note found in none counts as deleted.
    for (const GroupModelPtr& group : m_lists.groupNoteList) {
        if (group->fileModels.contains(note))
            return true;
    }
    return false;
}

void NotesPane::setSearchText(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    reloadData();
    emit userActed();
}

void NotesPane::reloadData()
{
    // The save comes first, and its result decides below whether the editor's note is forced into
    // the list and kept selected.
    const bool saved = save(false);
    const qsizetype groupIndex = notesGroupIndex();
    // With no notes group and no search, notesToShow is not called and the list is empty.
    m_shown = groupIndex < 0 && m_search.isEmpty() ? QList<FileModelPtr>()
                                                   : SecureNotes::notesToShow(m_lists, groupIndex, m_search);
    SecureNotes::sortNotes(m_shown, m_state.notesSortType, m_state.isAscending);
    // A note whose text could not be written stays shown, whatever the group
    // or the search, until it can be: its text is nowhere else.
    if (!saved && m_editorNote && isListed(m_editorNote) && !m_shown.contains(m_editorNote))
        m_shown.prepend(m_editorNote);

    // A note whose text could not be written stays in the editor while it is listed.
    FileModelPtr selected = !saved && m_shown.contains(m_editorNote) ? m_editorNote : m_pendingSelect;
    // Cleared at once, so a pending note applies to this rebuild only.
    m_pendingSelect.reset();
    // Order of choice: the editor's note when its save failed, then the pending note, then the
    // remembered index. An index out of range becomes 0; for example, 3 notes with
    // selectedItemIndex 5 select row 0.
    qsizetype position = selected ? m_shown.indexOf(selected) : -1;
    if (position < 0) {
        position = m_state.selectedItemIndex;
        if (position < 0 || position >= m_shown.size())
            position = 0;
    }

    // Guards rowSelected and textChanged while the rows and selection are set programmatically.
    m_loading = true;
    m_notes->setNotes(m_shown);
    if (!m_shown.isEmpty())
        m_list->selectionModel()->setCurrentIndex(m_notes->index(int(position)), QItemSelectionModel::ClearAndSelect);
    m_loading = false;

    // Different hints tell "no notes yet" apart from "no match for the search".
    if (m_shown.isEmpty()) {
        m_state.selectedItemIndex = 0;
        clearEditor();
        m_emptyHint->setText(m_search.isEmpty() ? localizedStringForKey(QStringLiteral("noteEmptyHint.text"))
                                                : localizedStringForKey(QStringLiteral("noteNoMatch.text")));
        m_rightStack->setCurrentWidget(m_emptyPage);
        return;
    }
    m_state.selectedItemIndex = position;
    m_rightStack->setCurrentWidget(m_editorPage);
    const FileModelPtr& note = m_shown[position];
    // This happens only after a failed save; reloading would replace the unsaved text with the
    // disk copy.
    if (note == m_editorNote && m_dirty)
        return; // its unsaved text stays
    loadEditor(note);
}

void NotesPane::rowSelected(int row)
{
    // Ignores signals raised during a rebuild and any row outside the shown notes.
    if (m_loading || row < 0 || row >= m_shown.size())
        return;
    const FileModelPtr note = m_shown[row];
    if (note == m_editorNote)
        return;
    // save(true) alerts on every failure. The selection is then put back on the editor's note,
    // under m_loading so this handler does not run again.
    if (!save(true)) {
        // Keep the note whose text is not written yet in front of the user.
        const int current = int(m_shown.indexOf(m_editorNote));
        m_loading = true;
        m_list->selectionModel()->setCurrentIndex(m_notes->index(current), QItemSelectionModel::ClearAndSelect);
        m_loading = false;
        return;
    }
    m_state.selectedItemIndex = row;
    loadEditor(note);
    emit userActed();
}

void NotesPane::loadEditor(const FileModelPtr& note)
{
    // m_loading keeps setText and readNote from marking the note dirty through textChanged. Since
    // m_dirty is reset here, callers must save before switching notes.
    m_saveTimer.stop();
    m_loading = true;
    m_editorNote = note;
    m_dirty = false;
    m_saveFailing = false;
    m_title->setText(note->name);
    m_title->clearFocus();
    m_textView->clearFocus();
    auto read = SecureNotes::readNote(*note, *m_textView->document());
    // A failed read is only logged; the editor shows whatever readNote left in the document.
    if (!read.ok())
        OMB_WARN("%s", qUtf8Printable(read.error()));
    // Cleared so Undo cannot bring back the previous note's text into this one.
    m_textView->document()->clearUndoRedoStacks();
    m_textView->moveCursor(QTextCursor::Start);
    m_textView->setReadOnly(false);
    m_edited->setText(editedLine(*note));
    m_loading = false;
}

// Read-only, so nothing can be typed while no note is loaded.
void NotesPane::clearEditor()
{
    m_saveTimer.stop();
    m_loading = true;
    m_editorNote.reset();
    m_dirty = false;
    m_saveFailing = false;
    m_title->clear();
    m_edited->clear();
    m_textView->clear();
    m_textView->setReadOnly(true);
    m_loading = false;
}

QString NotesPane::editedLine(const FileModel& note) const
{
    // The time of the last write of the text, the creation time before any.
    const QFileInfo text(note.path + QLatin1Char('/') + QLatin1String(SecureNotes::kTextFile));
    // createDate is read as seconds since the epoch.
    const QDateTime when = text.exists() && text.lastModified().isValid()
                               ? text.lastModified()
                               : QDateTime::fromSecsSinceEpoch(note.createDate);
    return fill(localizedStringForKey(QStringLiteral("noteEdited.format")),
                {Localization::instance().formatDate(when.toLocalTime(), QStringLiteral("noteEdited.pattern"))});
}

void NotesPane::textChanged()
{
    // Changes made while loading, or with no note in the editor, do not start a save.
    if (m_loading || !m_editorNote)
        return;
    m_dirty = true;
    // Restarting the single-shot timer pushes the save back to kSaveDelayMs after the latest
    // change.
    m_saveTimer.start();
}

bool NotesPane::flushPendingSave()
{
    return save(true);
}

bool NotesPane::commitEditing()
{
    // The title goes first; renameNote saves the text itself before renaming.
    titleEditingFinished();
    return flushPendingSave();
}

bool NotesPane::save(bool alwaysTell)
{
    m_saveTimer.stop();
    // True when there is nothing to write.
    if (!m_dirty || !m_editorNote)
        return true;
    if (!isListed(m_editorNote)) {
        // Deleted meanwhile (with its group): its folder must not come back.
        m_dirty = false;
        return true;
    }
    auto saved = SecureNotes::saveNote(*m_editorNote, *m_textView->document());
    if (saved.ok()) {
        m_dirty = false;
        m_saveFailing = false;
        m_edited->setText(editedLine(*m_editorNote));
        emit userActed();
        return true;
    }
    OMB_WARN("%s", qUtf8Printable(saved.error()));
    // With alwaysTell false, only the first failure of a run alerts. For example, two failing
    // timer saves give one alert and one log line, while a later row switch passes true and alerts
    // again. m_dirty stays true, so every later save retries.
    if (alwaysTell || !m_saveFailing) {
        m_saveFailing = true;
        Alerts::inform(this, localizedStringForKey(QStringLiteral("noteSaveFailed.message")),
                       localizedStringForKey(QStringLiteral("noteSaveFailed.information")) +
                           QStringLiteral("\n\n") + ErrorText::localized(saved.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        emit userActed();
    }
    return false;
}

void NotesPane::saveAfterFormatChange()
{
    if (!m_editorNote)
        return;
    // Forcing dirty keeps save from returning early when the format change raised no textChanged.
    m_dirty = true;
    save(false);
    emit userActed();
}

bool NotesPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = m_list->currentIndex().row();
        // Delete or Backspace on a selected row asks to delete that note. The key is consumed
        // either way, even if the user cancels.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && row >= 0 && row < m_shown.size()) {
            deleteNote(m_shown[row]);
            return true;
        }
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            // Any drag carrying URLs is accepted here; non-local URLs are filtered out only on
            // drop.
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                // Only local files are passed on. A drop with none falls through to the default
                // handling.
                if (url.isLocalFile())
                    paths.append(url.toLocalFile());
            }
            if (!paths.isEmpty()) {
                OMB_LOG("拖拽文件完成");
                drop->acceptProposedAction();
                emit filesDropped(paths);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NotesPane::hideEvent(QHideEvent* event)
{
    // The text is written when the pane is hidden; alwaysTell false avoids a repeated alert for a
    // write that is already failing.
    save(false);
    QWidget::hideEvent(event);
}

void NotesPane::addNoteFileAction()
{
    // A failed save alerts and stops here, so the new note does not replace the unsaved text.
    if (!save(true))
        return; // the unsaved text stays in front of the user
    // When the sidebar is not on notes, it is moved to notes group index 1.
    if (m_state.selectedOwner != kNotesOwner) {
        m_state.selectedOwner = kNotesOwner;
        m_state.selectedGroupIndex = 1;
    }
    const qint64 position = m_state.selectedGroupIndex;
    // An index outside the groups gives a null group, which is passed to addNote as is.
    const GroupModelPtr group = position >= 0 && position < m_lists.groupNoteList.size()
                                    ? m_lists.groupNoteList.at(position)
                                    : nullptr;
    auto note = m_vault.addNote(group);
    emit userActed();
    if (!note.ok()) {
        OMB_WARN("%s", qUtf8Printable(note.error()));
        Alerts::inform(this, localizedStringForKey(QStringLiteral("noteCreateFailed.message")),
                       ErrorText::localized(note.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        return;
    }
    // The search is cleared so the new note is not filtered out of the list.
    if (!m_search.isEmpty()) {
        m_search.clear();
        emit searchTextCleared();
    }
    // Selects the new note after the rebuild; reloadData's own save has nothing left to write.
    m_pendingSelect = note.value();
    reloadData();
    if (const QModelIndex current = m_list->currentIndex(); current.isValid())
        m_list->scrollTo(current);
    emit listsChanged();
    // The whole default title is selected so typing replaces it.
    m_title->setFocus(Qt::OtherFocusReason);
    m_title->selectAll();
}

void NotesPane::titleEditingFinished()
{
    // m_loading skips the editingFinished that clearFocus can raise while a note loads.
    if (!m_editorNote || m_loading)
        return;
    emit userActed();
    const QString title = m_title->text().trimmed();
    // An empty or blank title is undone instead of renaming the note.
    if (title.isEmpty()) {
        m_title->setText(m_editorNote->name);
        return;
    }
    if (title != m_editorNote->name)
        renameNote(m_editorNote, title);
}

// Reached from the title field and, queued, from the list's inline edit.
void NotesPane::renameNote(const FileModelPtr& note, const QString& title)
{
    // The new package is made from the text on disk: the editor's goes first.
    if (note == m_editorNote && !save(true)) {
        // The text stays unwritten, so the old title is restored and nothing is renamed.
        m_title->setText(note->name);
        return;
    }
    auto renamed = m_vault.renameNote(note, title);
    emit userActed();
    if (!renamed.ok()) {
        OMB_WARN("%s", qUtf8Printable(renamed.error()));
        Alerts::inform(this, localizedStringForKey(QStringLiteral("noteRenameFailed.message")),
                       ErrorText::localized(renamed.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
    }
    // The list is rebuilt even when the rename fails, and the editor's note stays selected.
    m_pendingSelect = m_editorNote;
    reloadData();
    emit listsChanged();
}

void NotesPane::deleteNote(const FileModelPtr& note)
{
    const auto answer =
        Alerts::ask(this, fill(localizedStringForKey(QStringLiteral("deleteNoteMessage.text")), {note->name}),
                    localizedStringForKey(QStringLiteral("deleteNoteInfomation.text")),
                    localizedStringForKey(QStringLiteral("note_Item1")),
                    localizedStringForKey(QStringLiteral("Cancel.StringValue")));
    emit userActed();
    // Only the first button (the delete title) confirms.
    if (answer != Alerts::Answer::First)
        return;
    // Deleting the open note drops its pending text and clears m_editorNote, so reloadData neither
    // saves it nor keeps it. The rebuild then falls back to the remembered index.
    if (note == m_editorNote) {
        m_saveTimer.stop();
        m_dirty = false;
        m_editorNote.reset();
    } else {
        // Deleting another note keeps the open note selected.
        m_pendingSelect = m_editorNote;
    }
    auto deleted = m_vault.deleteNote(note);
    if (!deleted.ok()) {
        OMB_WARN("%s", qUtf8Printable(deleted.error()));
        Alerts::inform(this, localizedStringForKey(QStringLiteral("noteDeleteFailed.message")),
                       ErrorText::localized(deleted.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
    }
    // The list is rebuilt even after a failed delete, so it matches what the vault now holds.
    reloadData();
    emit listsChanged();
}

void NotesPane::showRowMenu(const QPoint& pos)
{
    const int row = m_list->indexAt(pos).row();
    // Right-clicking outside any row opens no menu.
    if (row < 0 || row >= m_shown.size())
        return;
    OMB_LOG("func:%s p.x:%f --p.y:%f", "-[NoteCellView rightMouseUp:]", double(pos.x()), double(pos.y()));
    const FileModelPtr note = m_shown[row];
    // A menu still open from an earlier click is removed. WA_DeleteOnClose plus QPointer leaves
    // m_rowMenu null once a menu has closed.
    if (m_rowMenu)
        m_rowMenu->deleteLater();
    m_rowMenu = new QMenu(QStringLiteral("Menu"), this);
    m_rowMenu->setObjectName(QStringLiteral("noteRowMenu"));
    m_rowMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_rowMenu->setFont(Theme::font(15));
    QAction* rename = m_rowMenu->addAction(localizedStringForKey(QStringLiteral("note_Item3")));
    // The actions capture the note rather than the row, since rows can change while the menu is
    // open.
    connect(rename, &QAction::triggered, this, [this, note] {
        emit userActed();
        // The rows may have been shown again while the menu was open (a drive came or went).
        if (const QModelIndex shown = m_notes->indexOf(note); shown.isValid())
            m_list->edit(shown);
    });
    QAction* remove = m_rowMenu->addAction(localizedStringForKey(QStringLiteral("note_Item1")));
    connect(remove, &QAction::triggered, this, [this, note] { deleteNote(note); });
    m_rowMenu->addSeparator();
    QAction* add = m_rowMenu->addAction(localizedStringForKey(QStringLiteral("note_Item2")));
    connect(add, &QAction::triggered, this, &NotesPane::addNoteFileAction);
    m_rowMenu->popup(m_list->viewport()->mapToGlobal(pos));
}

void NotesPane::contentAlignLeft()
{
    // Each formatting command does nothing while no note is loaded.
    if (hasEditor())
        m_textView->setAlignment(Qt::AlignLeft);
}

void NotesPane::contentAlignCenter()
{
    if (hasEditor())
        m_textView->setAlignment(Qt::AlignHCenter);
}

void NotesPane::contentAlignRight()
{
    if (hasEditor())
        m_textView->setAlignment(Qt::AlignRight);
}

void NotesPane::BoldFontAction()
{
    if (hasEditor())
        m_madeBold = m_textView->toggleBold();
}

void NotesPane::ItalicFontAction()
{
    if (hasEditor())
        m_madeItalic = m_textView->toggleItalic();
}

void NotesPane::UnderLineAction()
{
    if (hasEditor())
        m_textView->toggleUnderline();
}

void NotesPane::BiggerAction()
{
    if (hasEditor())
        m_textView->changeSize(1);
}

void NotesPane::SmallerAction()
{
    if (hasEditor())
        m_textView->changeSize(-1);
}

void NotesPane::showFontPanel()
{
    if (!hasEditor())
        return;
    QFont initial = m_textView->currentFont();
    // The point size comes from the current character format, so the panel opens on the size under
    // the cursor.
    initial.setPointSizeF(m_textView->pointSizeOf(m_textView->currentCharFormat()));
    const auto font = FormatPanels::fontPanel(
        this, initial, localizedStringForKey(QStringLiteral("Format-FontMenuItem1.text")));
    // m_editorNote is checked again, since the note may have gone while the panel was open.
    if (font && m_editorNote)
        m_textView->changeFont(*font);
}

void NotesPane::showColorPanel()
{
    if (!hasEditor())
        return;
    const QTextCharFormat format = m_textView->currentCharFormat();
    // Uses the format's own color if set, otherwise the view's palette text color.
    const QColor initial = format.hasProperty(QTextFormat::ForegroundBrush)
                               ? format.foreground().color()
                               : m_textView->palette().text().color();
    const auto color = FormatPanels::colorPanel(
        this, initial, localizedStringForKey(QStringLiteral("Format-FontMenuItem10.text")));
    // As with the font panel, the color is applied only if a note is still loaded after the panel
    // closes.
    if (color && m_editorNote)
        m_textView->changeColor(*color);
}
