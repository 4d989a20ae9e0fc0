#pragma once

#include <QTextEdit>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

// The notes editor's text view. Its formatting commands work on the
// selection, or on the typing format when nothing is selected.
class NoteTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit NoteTextView(QWidget* parent = nullptr);

    // Called after a font or colour change made through the view.
    std::function<void()> changeFontBlock;
    std::function<void()> changeColorBlock;

    void changeFont(const QFont& font);
    void changeColor(const QColor& color);

    // Bold (italic, underline) off when all of the selection has it, on
    // otherwise; returns the new state.
    bool toggleBold();
    bool toggleItalic();
    bool toggleUnderline();
    // Every part of the selection grows (shrinks) by step points, within 6 to 288.
    void changeSize(qreal step);

    // The size a format stands for (its own, or the document's default).
    qreal pointSizeOf(const QTextCharFormat& format) const;

signals:
    void editingBegan();
    void editingEnded();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool selectionAll(const std::function<bool(const QTextCharFormat&)>& test) const;
};

// One row of the notes list: the note's title and date, and a field that
// renames the note in place.
class NoteCell : public QWidget
{
    Q_OBJECT
public:
    explicit NoteCell(QWidget* parent = nullptr);
    ~NoteCell() override;

    // The note's position in its group, in the shown list, and its group.
    qint64 row = 0;
    qint64 idx = 0;
    qint64 groupRow = 0;

    void setTitle(const QString& title);
    QString title() const;
    void setDate(const QString& date);
    QString date() const;

    // Shows the rename field over the title, its text selected.
    void beginRename();
    bool isRenaming() const { return m_renaming; }

signals:
    void renamed(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endRename(bool keep);

    QLabel* m_title = nullptr;
    QLabel* m_date = nullptr;
    QLineEdit* m_rename = nullptr;
    bool m_renaming = false;
};
