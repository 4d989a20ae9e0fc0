#pragma once

#include <QTextEdit>
#include <QWidget>

#include <functional>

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
