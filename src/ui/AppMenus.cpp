/*
 * Builds the menu bar once with empty titles and fills every title from localized keys in
 * refreshMenuItems, which can run again to retitle everything. Each top menu's action and each
 * item carry an integer tag in their data: the top menu's tag picks a key pattern, and an item's
 * tag replaces %zd in it to give that item's key. Items are also kept by Command, so other code
 * can reach them, and each emits triggered with its command. Hide and Unhide remember whether they
 * are disabled, since a refresh sets their enabled state again.
 */
#include "AppMenus.h"

#include "app/Localization.h"
#include "core/Log.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>

namespace {

// Tags of the top menus; titleKeyForTag, itemPatternForTag and refreshMenuItems all switch on
// them.
constexpr int kApplicationTag = 10;
constexpr int kLanguageTag = 20;
constexpr int kFileTag = 30;
constexpr int kEditTag = 40;
constexpr int kFormatTag = 50;
constexpr int kPasswordTag = 60;
constexpr int kWindowTag = 70;
constexpr int kHelpTag = 80;

// Submenu tags are numbered with their parent's items, so retitle on the parent also names the
// submenu: the Find submenu reads EditmenuItem9.title, the font and text submenus
// FormatmenuItem1.title and FormatmenuItem2.title.
constexpr int kFindSubmenuTag = 9;
constexpr int kFontSubmenuTag = 1;
constexpr int kTextSubmenuTag = 2;

QString text(const QString& key)
{
    return localizedStringForKey(key);
}

// Only the %zd marker is replaced: "FilemenuItem%zd.title" with tag 3 gives "FilemenuItem3.title",
// and a pattern without the marker comes back unchanged.
QString formatTag(const QString& pattern, int tag)
{
    QString key = pattern;
    return key.replace(QLatin1String("%zd"), QString::number(tag));
}

int tagOf(const QAction* action)
{
    // An action with no data gives 0, which retitle skips.
    return action->data().toInt();
}

} // namespace

QString AppMenus::titleKeyForTag(int tag)
{
    // The application menu has no title key here; refreshMenuItems names it after the application.
    switch (tag) {
    case kLanguageTag: return QStringLiteral("LanguageBtnTitle");
    case kFileTag: return QStringLiteral("FilemenuItem.title");
    case kEditTag: return QStringLiteral("EditmenuItem.title");
    case kFormatTag: return QStringLiteral("FormatmenuItem.title");
    case kPasswordTag: return QStringLiteral("PasswordMenuItem.title");
    case kWindowTag: return QStringLiteral("WindowMenuItem.title");
    case kHelpTag: return QStringLiteral("HelpMenuItem.title");
    default: return QString();
    }
}

QString AppMenus::itemPatternForTag(int tag)
{
    switch (tag) {
    case kApplicationTag: return QStringLiteral("ProMenuItem%zd.title");
    case kFileTag: return QStringLiteral("FilemenuItem%zd.title");
    case kEditTag: return QStringLiteral("EditmenuItem%zd.title");
    case kFormatTag: return QStringLiteral("FormatmenuItem%zd.title");
    case kPasswordTag: return QStringLiteral("PasswordMenuItem%zd.title");
    case kWindowTag: return QStringLiteral("WindowMenuItem%zd.title");
    case kHelpTag: return QStringLiteral("HelpMenuItem%zd.title");
    default: return QString();
    }
}

AppMenus::AppMenus(QMenuBar* bar, QObject* parent) : QObject(parent), m_bar(bar)
{
    QMenu* application = addMenu(QStringLiteral("Application"), kApplicationTag);
    addItem(application, 1, Command::About);
    // The shortcut set on the next line replaces the standard Preferences one.
    addItem(application, 2, Command::Preferences, QKeySequence::Preferences);
    action(Command::Preferences)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(application, 3, Command::Tutorial);
    application->addSeparator();
    addItem(application, 4, Command::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QuitRole lets Qt place the item where the platform expects Quit.
    action(Command::Quit)->setMenuRole(QAction::QuitRole);

    m_languageMenu = addMenu(QStringLiteral("Language"), kLanguageTag);
    // The tag, not the position in this list, is emitted with languageChosen and decides the check
    // mark in refreshMenuItems.
    const QList<std::pair<int, QString>> languages{
        {0, QStringLiteral("English")},          {1, QStringLiteral("简体中文")},
        {3, QStringLiteral("繁體中文")},         {4, QStringLiteral("Français")},
        {5, QStringLiteral("Deutsch")},          {6, QStringLiteral("日本語")},
        {7, QStringLiteral("Español")},          {8, QStringLiteral("Português")},
    };
    for (const auto& [tag, name] : languages) {
        QAction* item = m_languageMenu->addAction(name);
        item->setData(tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { emit languageChosen(tag); });
    }

    QMenu* file = addMenu(QStringLiteral("File"), kFileTag);
    addItem(file, 1, Command::AddFiles, QKeySequence(Qt::CTRL | Qt::Key_O));
    // Item tags are key numbers, not positions: Add Folder sits second but reads
    // FilemenuItem8.title.
    addItem(file, 8, Command::AddFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    addItem(file, 2, Command::NewNote, QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    addItem(file, 3, Command::Hide, QKeySequence(Qt::CTRL | Qt::Key_H));
    addItem(file, 4, Command::Unhide, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    file->addSeparator();
    addItem(file, 5, Command::AddVault);
    addItem(file, 6, Command::Recover);
    file->addSeparator();
    addItem(file, 7, Command::CloseWindow, QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu* edit = addMenu(QStringLiteral("Edit"), kEditTag);
    addItem(edit, 1, Command::Undo, QKeySequence::Undo);
    addItem(edit, 2, Command::Redo, QKeySequence::Redo);
    edit->addSeparator();
    addItem(edit, 3, Command::Cut, QKeySequence::Cut);
    addItem(edit, 4, Command::Copy, QKeySequence::Copy);
    addItem(edit, 5, Command::Paste, QKeySequence::Paste);
    addItem(edit, 6, Command::Delete);
    addItem(edit, 7, Command::SelectAll, QKeySequence::SelectAll);
    edit->addSeparator();
    // Submenus start untitled; the tag set on their menu action lets retitle name them.
    QMenu* find = edit->addMenu(QString());
    find->menuAction()->setData(kFindSubmenuTag);
    addItem(find, 1, Command::Find, QKeySequence::Find);
    addItem(find, 2, Command::FindNext, QKeySequence::FindNext);
    addItem(find, 3, Command::FindPrevious, QKeySequence::FindPrevious);

    QMenu* format = addMenu(QStringLiteral("Format"), kFormatTag);
    QMenu* font = format->addMenu(QString());
    font->menuAction()->setData(kFontSubmenuTag);
    addItem(font, 1, Command::ShowFonts, QKeySequence(Qt::CTRL | Qt::Key_T));
    font->addSeparator();
    addItem(font, 2, Command::Bold, QKeySequence::Bold);
    addItem(font, 3, Command::Italic, QKeySequence::Italic);
    addItem(font, 4, Command::Underline, QKeySequence::Underline);
    font->addSeparator();
    addItem(font, 5, Command::Bigger, QKeySequence::ZoomIn);
    addItem(font, 6, Command::Smaller, QKeySequence::ZoomOut);
    font->addSeparator();
    // Tag 10 reads Format-FontMenuItem10.text; the numbers need not be consecutive.
    addItem(font, 10, Command::ShowColors, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QMenu* textMenu = format->addMenu(QString());
    textMenu->menuAction()->setData(kTextSubmenuTag);
    addItem(textMenu, 1, Command::AlignLeft);
    addItem(textMenu, 2, Command::AlignCenter);
    addItem(textMenu, 3, Command::AlignRight);

    QMenu* password = addMenu(QStringLiteral("Password"), kPasswordTag);
    addItem(password, 1, Command::Lock, QKeySequence(Qt::CTRL | Qt::Key_L));
    addItem(password, 2, Command::ChangePassword);

    QMenu* window = addMenu(QStringLiteral("Window"), kWindowTag);
    addItem(window, 1, Command::Minimize, QKeySequence(Qt::CTRL | Qt::Key_M));
    addItem(window, 2, Command::FullScreen, QKeySequence(Qt::Key_F11));

    QMenu* help = addMenu(QStringLiteral("Help"), kHelpTag);
    addItem(help, 1, Command::Help, QKeySequence::HelpContents);
    addItem(help, 2, Command::HelpTutorial);
    help->addSeparator();
    addItem(help, 3, Command::HelpAbout);

    // Once-only titles of the password menu and its two items.
    password->setTitle(localizedStringForKey(QStringLiteral("PassWord")));
    action(Command::Lock)->setText(localizedStringForKey(QStringLiteral("Lock.title")));
    action(Command::ChangePassword)->setText(localizedStringForKey(QStringLiteral("Change Password...")));

    // Fills in every title and sets the language check marks for the first time.
    refreshMenuItems();
}

QMenu* AppMenus::addMenu(const QString& identifier, int tag)
{
    // Left untitled here; refreshMenuItems sets the title.
    QMenu* menu = m_bar->addMenu(QString());
    menu->setObjectName(identifier);
    menu->menuAction()->setObjectName(identifier);
    menu->menuAction()->setData(tag);
    // Kept in bar order; refreshMenuItems walks this list, so a menu added without this function
    // is never retitled.
    m_headMenus.append(menu->menuAction());
    return menu;
}

QAction* AppMenus::addItem(QMenu* menu, int tag, Command command, const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(QString());
    item->setData(tag);
    // The object name is the Command's enumerator name, looked up through Qt's meta-object data.
    item->setObjectName(QString::fromLatin1(QMetaEnum::fromType<Command>().valueToKey(int(command))));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    // Application-wide, so the shortcuts work in whichever window has focus, not only the one that
    // owns the bar.
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, [this, command] { emit triggered(command); });
    m_actions.insert(command, item);
    return item;
}

void AppMenus::retitle(QMenu* menu, const QString& pattern)
{
    for (QAction* item : menu->actions()) {
        const int tag = tagOf(item);
        // Separators and untagged actions keep their text.
        if (item->isSeparator() || tag <= 0)
            continue;
        item->setText(text(formatTag(pattern, tag)));
    }
}

void AppMenus::refreshMenuItems()
{
    for (QAction* head : std::as_const(m_headMenus)) {
        QMenu* menu = head->menu();
        const int tag = tagOf(head);
        switch (tag) {
        case kApplicationTag:
            // Falls back to the product name while the application name is unset.
            menu->setTitle(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Ombrel")
                                                                         : QCoreApplication::applicationName());
            retitle(menu, itemPatternForTag(tag));
            break;
        case kLanguageTag: {
            menu->setTitle(text(titleKeyForTag(tag)));
            const int current = Localization::instance().language();
            for (QAction* item : menu->actions())
                item->setChecked(Localization::folderForLanguage(tagOf(item)) == Localization::folderForLanguage(current));
            break;
        }
        case kEditTag:
            menu->setTitle(text(titleKeyForTag(tag)));
            retitle(menu, itemPatternForTag(tag));
            for (QAction* item : menu->actions()) {
                if (item->menu() && tagOf(item) == kFindSubmenuTag)
                    retitle(item->menu(), QStringLiteral("Edit-FindMenuItem%zd.title"));
                // Logs each tagged item's key and the text it got; a submenu's key is logged with
                // the Edit pattern even though its items use the Find one.
                if (tagOf(item) > 0)
                    OMB_LOG("key:%s -->value:%s", qUtf8Printable(formatTag(itemPatternForTag(tag), tagOf(item))),
                            qUtf8Printable(item->text()));
            }
            break;
        case kFormatTag:
            menu->setTitle(text(titleKeyForTag(tag)));
            retitle(menu, itemPatternForTag(tag));
            for (QAction* item : menu->actions()) {
                // Plain items were titled by retitle above; only the submenus' own items get their
                // patterns here.
                if (!item->menu())
                    continue;
                if (tagOf(item) == kFontSubmenuTag)
                    retitle(item->menu(), QStringLiteral("Format-FontMenuItem%zd.text"));
                else if (tagOf(item) == kTextSubmenuTag)
                    retitle(item->menu(), QStringLiteral("Format-TextMenuItem%zd.text"));
            }
            break;
        case kFileTag:
            menu->setTitle(text(titleKeyForTag(tag)));
            retitle(menu, itemPatternForTag(tag));
            // The Hide and Unhide items keep their actions but stay greyed
            // while the main window says they do not apply.
            action(Command::Hide)->setEnabled(!m_disableHideItem);
            action(Command::Unhide)->setEnabled(!m_disableUnHideItem);
            break;
        case kPasswordTag:
        case kWindowTag:
        case kHelpTag:
            menu->setTitle(text(titleKeyForTag(tag)));
            retitle(menu, itemPatternForTag(tag));
            break;
        default:
            break;
        }
    }
}

void AppMenus::setVaultOpen(bool open)
{
    action(Command::Preferences)->setEnabled(open);
}

void AppMenus::setDisableHideItem(bool disabled)
{
    // Stored as well as applied, so a later refresh keeps the item greyed.
    m_disableHideItem = disabled;
    action(Command::Hide)->setEnabled(!disabled);
}

void AppMenus::setDisableUnHideItem(bool disabled)
{
    // Same as for Hide: the flag survives the next refreshMenuItems.
    m_disableUnHideItem = disabled;
    action(Command::Unhide)->setEnabled(!disabled);
}
