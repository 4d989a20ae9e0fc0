#pragma once

#include "Theme.h"
#include "model/GroupModel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

// The sidebar's colours.
// One row of the sidebar: a section header, a group, or a list's add row.
// The row shows its group's name in a field that becomes editable in place
// while the group is renamed; the sidebar decides what clicks do.
class GroupCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    GroupCell(const GroupModelPtr& group, QWidget* parent = nullptr);
    ~GroupCell() override;

    // Position in the sidebar's combined row list.
    int row = 0;
    // The group's position inside its own list.
    qsizetype groupRow = 0;
    // The owner tag of the group's list.
    QString groupName;
    bool isGroupDir = false;
    bool isGroupNote = false;
    bool canSelected = false;

    GroupModelPtr group() const { return m_group; }
    bool isHeader() const { return m_isHeader; }
    bool isAddItem() const { return m_isAddItem; }
    bool selected() const { return m_selected; }
    bool isEditingName() const { return m_editing; }

    void setSelected(bool selected);
    // Outlined while dragged item rows would drop into this group.
    void setDropHighlighted(bool highlighted);
    bool dropHighlighted() const { return m_dropHighlighted; }
    void setIsHeader(bool header);
    void setIsAddItem(bool addRow);
    // Makes the name field editable, focused and all selected; or ends that.
    void setIsEditingName(bool editing);

    // The name as shown (or as typed while editing).
    QString nameText() const;
    void setNameText(const QString& name);
    void setCount(qsizetype count);
    void setIcon(const QString& imageName);

    QLineEdit* groupNameLabel() const { return m_name; }
    QLabel* countLabel() const { return m_count; }
    QLabel* groupIconView() const { return m_icon; }
    QToolButton* addBtn() const { return m_add; }

    // Set by the sidebar.
    std::function<void(int row)> leftMouseUp;
    std::function<void(const QPoint& globalPos, int row)> rightMouseUp;
    std::function<void(int row)> doubleClicked;
    // Editing ended: committed (Return, focus moved elsewhere) or cancelled (Escape).
    std::function<void(int row, bool committed)> endEditNameBlock;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutParts();
    void setNameColor(const QColor& color);
    // Sets the name in a size (and, at the smallest, a cut) that fits its row.
    void fitName();
    void endEditing(bool committed);

    GroupModelPtr m_group;
    QLineEdit* m_name = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_icon = nullptr;
    QToolButton* m_add = nullptr;
    bool m_isHeader = false;
    bool m_isAddItem = false;
    bool m_selected = false;
    bool m_editing = false;
    bool m_dropHighlighted = false;
    // The whole name (the field may show it smaller, or cut to fit).
    QString m_fullName;
};
