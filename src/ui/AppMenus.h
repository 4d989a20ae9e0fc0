#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

// The menu bar. Top-level menus are told apart by their tags; every title is
// looked up by key, item titles by the menu's pattern formatted with the
// item's own tag, so a language switch re-titles everything in place.
class AppMenus : public QObject
{
    Q_OBJECT
public:
    enum class Command {
        About,
        Preferences,
        Tutorial,
        Quit,
        AddFiles,
        AddFolder,
        NewNote,
        Hide,
        Unhide,
        AddVault,
        Recover,
        CloseWindow,
        Undo,
        Redo,
        Cut,
        Copy,
        Paste,
        Delete,
        SelectAll,
        Find,
        FindNext,
        FindPrevious,
        ShowFonts,
        Bold,
        Italic,
        Underline,
        Bigger,
        Smaller,
        ShowColors,
        AlignLeft,
        AlignCenter,
        AlignRight,
        Lock,
        ChangePassword,
        Minimize,
        FullScreen,
        Help,
        HelpTutorial,
        HelpAbout,
    };
    Q_ENUM(Command)

    // Builds the menus into the bar.
    explicit AppMenus(QMenuBar* bar, QObject* parent = nullptr);

    QAction* action(Command command) const { return m_actions.value(command); }
    // The top-level menus' actions, in order; named "Application",
    // "Language", "File", "Edit", "Format", "Password", "Window", "Help".
    const QList<QAction*>& mainHeadMenus() const { return m_headMenus; }
    QMenu* languageMenu() const { return m_languageMenu; }

    // Re-titles the whole menu bar from the string tables.
    void refreshMenuItems();

    // Set by the main window from the selected item's state: the Hide or
    // Unhide item stays without its action (greyed).
    // Whether a vault is open: the commands that act on it (Preferences…)
    // are greyed while the login screen or the set-up shows.
    void setVaultOpen(bool open);
    void setDisableHideItem(bool disabled);
    void setDisableUnHideItem(bool disabled);
    bool disableHideItem() const { return m_disableHideItem; }
    bool disableUnHideItem() const { return m_disableUnHideItem; }

    // Menu tags and the item patterns, as the string tables name them.
    static QString titleKeyForTag(int tag);
    static QString itemPatternForTag(int tag);

signals:
    void triggered(AppMenus::Command command);
    // A language chosen in the language menu (the item's tag).
    void languageChosen(int tag);

private:
    QMenu* addMenu(const QString& identifier, int tag);
    QAction* addItem(QMenu* menu, int tag, Command command, const QKeySequence& shortcut = {});
    void retitle(QMenu* menu, const QString& pattern);

    QMenuBar* m_bar;
    QList<QAction*> m_headMenus;
    QHash<Command, QAction*> m_actions;
    QMenu* m_languageMenu = nullptr;
    bool m_disableHideItem = false;
    bool m_disableUnHideItem = false;
};
