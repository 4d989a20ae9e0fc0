#pragma once

#include <QWidget>

class QTreeWidget;

// The Shortcuts pane: the keyboard shortcuts of the menu bar, by menu, to
// read (they cannot be changed).
class ShortcutsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutsViewController(QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};
