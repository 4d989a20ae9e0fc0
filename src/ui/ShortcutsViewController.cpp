/*
 * Builds a read-only, two-column tree of the menu bar's shortcuts. menuShortcuts gives each menu's
 * localized title and the titles and key sequences of its items. The constructor turns every menu
 * into a bold heading with its shortcuts as children, and shows the keys in the platform's native
 * notation. It then sizes the list so all rows fit, up to a share of the screen, and places a
 * title label above it.
 */
#include "ShortcutsViewController.h"

#include "app/Localization.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QScreen>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace {

// One menu item: its localized title and the keys that trigger it.
struct Shortcut
{
    QString title;
    QKeySequence keys;
};

// One menu's localized title and its items, in menu order.
struct Menu
{
    QString title;
    QList<Shortcut> shortcuts;
};

// The same keys as the menu bar's items (standard keys where the menu bar
// uses them, so both follow the desktop's bindings).
QList<Menu> menuShortcuts()
{
    // Seven menus in menu-bar order. The first menu's title is a fixed string, not a localized
    // key. Entries built from a QKeySequence::StandardKey take the platform's first binding, so
    // their text can differ between desktops.
    return {
        {QStringLiteral("Ombrel"),
         {{localizedStringForKey(QStringLiteral("ProMenuItem2.title")),
           QKeySequence(Qt::CTRL | Qt::Key_Comma)},
          {localizedStringForKey(QStringLiteral("ProMenuItem4.title")), QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
        {localizedStringForKey(QStringLiteral("FilemenuItem.title")),
         {{localizedStringForKey(QStringLiteral("FilemenuItem1.title")), QKeySequence(Qt::CTRL | Qt::Key_O)},
          {localizedStringForKey(QStringLiteral("FilemenuItem8.title")),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
          {localizedStringForKey(QStringLiteral("FilemenuItem2.title")), QKeySequence(Qt::CTRL | Qt::Key_N)},
          {localizedStringForKey(QStringLiteral("FilemenuItem3.title")), QKeySequence(Qt::CTRL | Qt::Key_H)},
          {localizedStringForKey(QStringLiteral("FilemenuItem4.title")),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
          {localizedStringForKey(QStringLiteral("FilemenuItem7.title")),
           QKeySequence(Qt::CTRL | Qt::Key_W)}}},
        {localizedStringForKey(QStringLiteral("EditmenuItem.title")),
         {{localizedStringForKey(QStringLiteral("EditmenuItem1.title")), QKeySequence(QKeySequence::Undo)},
          {localizedStringForKey(QStringLiteral("EditmenuItem2.title")), QKeySequence(QKeySequence::Redo)},
          {localizedStringForKey(QStringLiteral("EditmenuItem3.title")), QKeySequence(QKeySequence::Cut)},
          {localizedStringForKey(QStringLiteral("EditmenuItem4.title")), QKeySequence(QKeySequence::Copy)},
          {localizedStringForKey(QStringLiteral("EditmenuItem5.title")), QKeySequence(QKeySequence::Paste)},
          {localizedStringForKey(QStringLiteral("EditmenuItem7.title")),
           QKeySequence(QKeySequence::SelectAll)},
          {localizedStringForKey(QStringLiteral("Edit-FindMenuItem1.title")),
           QKeySequence(QKeySequence::Find)},
          {localizedStringForKey(QStringLiteral("Edit-FindMenuItem2.title")),
           QKeySequence(QKeySequence::FindNext)},
          {localizedStringForKey(QStringLiteral("Edit-FindMenuItem3.title")),
           QKeySequence(QKeySequence::FindPrevious)}}},
        {localizedStringForKey(QStringLiteral("FormatmenuItem.title")),
         {{localizedStringForKey(QStringLiteral("Format-FontMenuItem1.text")),
           QKeySequence(Qt::CTRL | Qt::Key_T)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem2.text")),
           QKeySequence(QKeySequence::Bold)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem3.text")),
           QKeySequence(QKeySequence::Italic)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem4.text")),
           QKeySequence(QKeySequence::Underline)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem5.text")),
           QKeySequence(QKeySequence::ZoomIn)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem6.text")),
           QKeySequence(QKeySequence::ZoomOut)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem10.text")),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)}}},
        {localizedStringForKey(QStringLiteral("PasswordMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("PasswordMenuItem1.title")),
           QKeySequence(Qt::CTRL | Qt::Key_L)}}},
        {localizedStringForKey(QStringLiteral("WindowMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("WindowMenuItem1.title")),
           QKeySequence(Qt::CTRL | Qt::Key_M)},
          {localizedStringForKey(QStringLiteral("WindowMenuItem2.title")), QKeySequence(Qt::Key_F11)}}},
        {localizedStringForKey(QStringLiteral("HelpMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("HelpMenuItem1.title")),
           QKeySequence(QKeySequence::HelpContents)}}},
    };
}

} // namespace

ShortcutsViewController::ShortcutsViewController(QWidget* parent) : QWidget(parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("shortcutsList"));
    // Column 0 holds the titles and column 1 the keys; with the header hidden, the resize modes
    // set below decide their widths.
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // Selection, focus and editing are all turned off, because the rows are only there to be read.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAlternatingRowColors(false);
    for (const Menu& menu : menuShortcuts()) {
        auto* heading = new QTreeWidgetItem(m_list, {menu.title});
        // A heading spans both columns; with only ItemIsEnabled it can be neither selected nor
        // edited.
        heading->setFirstColumnSpanned(true);
        heading->setFlags(Qt::ItemIsEnabled);
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        for (const Shortcut& shortcut : menu.shortcuts) {
            // NativeText renders the sequence as the platform writes it in menus, not in the
            // portable form.
            auto* row = new QTreeWidgetItem(
                heading, {shortcut.title, shortcut.keys.toString(QKeySequence::NativeText)});
            row->setFlags(Qt::ItemIsEnabled);
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    // Everything is expanded here, because setItemsExpandable(false) leaves the user no way to
    // open a heading.
    m_list->expandAll();
    m_list->header()->setStretchLastSection(false);
    // Column 0 takes all spare width, and column 1 takes only what its widest key needs.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    // Every row is shown: the window grows for this pane, up to most of the
    // screen's height; only past that does the list scroll.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Counts every item, headings included, since all are expanded and each takes a row; with the
    // menus above that is 7 headings plus 28 shortcuts, 35 rows.
    int rows = 0;
    for (QTreeWidgetItemIterator it(m_list); *it; ++it)
        ++rows;
    // The row height is the first row's size hint, but at least the font height plus 4, so a hint
    // smaller than the text still leaves room for it. The frame on both sides and a 4 px margin
    // are added. E.g. 35 rows at 20 px with a 1 px frame: 35 × 20 + 2 + 4 = 706.
    const int rowsHeight = rows * std::max(m_list->sizeHintForRow(0), m_list->fontMetrics().height() + 4)
        + 2 * m_list->frameWidth() + 4;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The cap is four fifths of the primary screen's available height minus 120 px, or 480 px when
    // there is no screen. E.g. with 1000 px available: 1000 × 4 / 5 − 120 = 680.
    const int most = screen ? screen->availableSize().height() * 4 / 5 - 120 : 480;
    // The rows' height is limited to the cap and raised to at least 120 px, so the 706 px list
    // above gets 680 px and scrolls. With the Ignored vertical policy, this minimum is what makes
    // the window grow.
    m_list->setMinimumHeight(std::max(120, std::min(rowsHeight, most)));

    auto* title = new QLabel(localizedStringForKey(QStringLiteral("shortcuts_title")), this);
    title->setObjectName(QStringLiteral("titleLabel"));

    auto* layout = new QVBoxLayout(this);
    // The pane sits flush in its container, with 6 px between the title and the list.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(title);
    layout->addWidget(m_list);
}
