#include "ShortcutsViewController.h"

#include "app/Localization.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct Shortcut
{
    QString title;
    QKeySequence keys;
};

struct Menu
{
    QString title;
    QList<Shortcut> shortcuts;
};

// The same keys as the menu bar's items.
QList<Menu> menuShortcuts()
{
    return {
        {QStringLiteral("Ombrel"),
         {{localizedStringForKey(QStringLiteral("ProMenuItem2.title")),
           QKeySequence(Qt::CTRL | Qt::Key_Comma)},
          {localizedStringForKey(QStringLiteral("ProMenuItem4.title")), QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
        {localizedStringForKey(QStringLiteral("FilemenuItem.title")),
         {{localizedStringForKey(QStringLiteral("FilemenuItem1.title")), QKeySequence(Qt::CTRL | Qt::Key_O)},
          {localizedStringForKey(QStringLiteral("FilemenuItem2.title")), QKeySequence(Qt::CTRL | Qt::Key_N)},
          {localizedStringForKey(QStringLiteral("FilemenuItem3.title")), QKeySequence(Qt::CTRL | Qt::Key_H)},
          {localizedStringForKey(QStringLiteral("FilemenuItem4.title")),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
          {localizedStringForKey(QStringLiteral("FilemenuItem7.title")),
           QKeySequence(Qt::CTRL | Qt::Key_W)}}},
        {localizedStringForKey(QStringLiteral("EditmenuItem.title")),
         {{localizedStringForKey(QStringLiteral("Edit-FindMenuItem1.title")),
           QKeySequence(Qt::CTRL | Qt::Key_F)}}},
        {localizedStringForKey(QStringLiteral("FormatmenuItem.title")),
         {{localizedStringForKey(QStringLiteral("Format-FontMenuItem2.text")),
           QKeySequence(Qt::CTRL | Qt::Key_B)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem3.text")),
           QKeySequence(Qt::CTRL | Qt::Key_I)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem4.text")),
           QKeySequence(Qt::CTRL | Qt::Key_U)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem5.text")),
           QKeySequence(Qt::CTRL | Qt::Key_Plus)},
          {localizedStringForKey(QStringLiteral("Format-FontMenuItem6.text")),
           QKeySequence(Qt::CTRL | Qt::Key_Minus)}}},
        {localizedStringForKey(QStringLiteral("PasswordMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("PasswordMenuItem1.title")),
           QKeySequence(Qt::CTRL | Qt::Key_L)}}},
        {localizedStringForKey(QStringLiteral("WindowMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("WindowMenuItem1.title")),
           QKeySequence(Qt::CTRL | Qt::Key_M)},
          {localizedStringForKey(QStringLiteral("WindowMenuItem2.title")), QKeySequence(Qt::Key_F11)}}},
        {localizedStringForKey(QStringLiteral("HelpMenuItem.title")),
         {{localizedStringForKey(QStringLiteral("HelpMenuItem1.title")), QKeySequence(Qt::Key_F1)}}},
    };
}

} // namespace

ShortcutsViewController::ShortcutsViewController(QWidget* parent) : QWidget(parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("shortcutsList"));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAlternatingRowColors(false);
    for (const Menu& menu : menuShortcuts()) {
        auto* heading = new QTreeWidgetItem(m_list, {menu.title});
        heading->setFirstColumnSpanned(true);
        heading->setFlags(Qt::ItemIsEnabled);
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        for (const Shortcut& shortcut : menu.shortcuts) {
            auto* row = new QTreeWidgetItem(
                heading, {shortcut.title, shortcut.keys.toString(QKeySequence::NativeText)});
            row->setFlags(Qt::ItemIsEnabled);
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    m_list->expandAll();
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    // The list scrolls; it does not make the window taller.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_list->setMinimumHeight(120);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
}
