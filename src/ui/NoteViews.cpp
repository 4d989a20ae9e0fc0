/*
 * Rich-text note editing: font, colour, bold, italic, underline and size commands. Each command
 * merges a char format into the selection, or into the typing format when nothing is selected.
 * spansBetween cuts a range into runs of uniform format, which the toggles test and changeSize
 * resizes one by one. Focus changes are reported as signals marking the start and end of editing.
 */
#include "NoteViews.h"

#include "Controls.h"
#include "Theme.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Point-size limits that changeSize clamps every run to.
constexpr qreal kSmallestSize = 6;
constexpr qreal kLargestSize = 288;

// A run of one format, covering document positions start up to (not including) end.
struct Span
{
    int start;
    int end;
    QTextCharFormat format;
};

// The formatted runs of text between start and end.
QList<Span> spansBetween(const QTextDocument& document, int start, int end)
{
    QList<Span> spans;
    // Starts at the block holding start. Each fragment is trimmed to the range, and the from < to
    // check drops fragments that lie wholly outside it.
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                spans.append({from, to, fragment.charFormat()});
        }
    }
    return spans;
}

} // namespace

NoteTextView::NoteTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setTabChangesFocus(false);
}

void NoteTextView::changeFont(const QFont& font)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{font.family()});
    // A font set in pixels reports a point size of -1, so the size is only carried over when it is
    // positive and is left alone otherwise.
    if (font.pointSizeF() > 0)
        format.setFontPointSize(font.pointSizeF());
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
    format.setFontUnderline(font.underline());
    mergeCurrentCharFormat(format);
    if (changeFontBlock)
        changeFontBlock();
}

void NoteTextView::changeColor(const QColor& color)
{
    QTextCharFormat format;
    format.setForeground(color);
    mergeCurrentCharFormat(format);
    if (changeColorBlock)
        changeColorBlock();
}

bool NoteTextView::selectionAll(const std::function<bool(const QTextCharFormat&)>& test) const
{
    const QTextCursor cursor = textCursor();
    // With no selection, the test looks at the format new typing will get.
    if (!cursor.hasSelection())
        return test(currentCharFormat());
    const QList<Span> spans = spansBetween(*document(), cursor.selectionStart(), cursor.selectionEnd());
    if (spans.isEmpty())
        return test(currentCharFormat());
    return std::all_of(spans.begin(), spans.end(), [&](const Span& span) { return test(span.format); });
}

bool NoteTextView::toggleBold()
{
    // The toggle is off only when every run already has the style. A selection that is half bold
    // is therefore made wholly bold, and one that is all bold becomes normal.
    const bool on = !selectionAll([](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; });
    QTextCharFormat format;
    format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    mergeCurrentCharFormat(format);
    return on;
}

bool NoteTextView::toggleItalic()
{
    const bool on = !selectionAll([](const QTextCharFormat& f) { return f.fontItalic(); });
    QTextCharFormat format;
    format.setFontItalic(on);
    mergeCurrentCharFormat(format);
    return on;
}

bool NoteTextView::toggleUnderline()
{
    const bool on = !selectionAll([](const QTextCharFormat& f) { return f.fontUnderline(); });
    QTextCharFormat format;
    format.setFontUnderline(on);
    mergeCurrentCharFormat(format);
    return on;
}

qreal NoteTextView::pointSizeOf(const QTextCharFormat& format) const
{
    // A point size of 0 means the format sets none of its own, so the document's default applies.
    // If that default is not in points either, 13 is used.
    if (format.fontPointSize() > 0)
        return format.fontPointSize();
    const qreal size = document()->defaultFont().pointSizeF();
    return size > 0 ? size : 13;
}

void NoteTextView::changeSize(qreal step)
{
    auto resized = [&](const QTextCharFormat& format) {
        // For example, 286 plus a step of 4 clamps to 288, and 8 minus a step of 4 clamps to 6.
        return std::clamp(pointSizeOf(format) + step, kSmallestSize, kLargestSize);
    };
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat format;
        format.setFontPointSize(resized(currentCharFormat()));
        mergeCurrentCharFormat(format);
        return;
    }
    // Each run keeps its own size relation to the others.
    const QList<Span> spans = spansBetween(*document(), cursor.selectionStart(), cursor.selectionEnd());
    // The edit block makes the resizing of every run a single undo step.
    cursor.beginEditBlock();
    for (const Span& span : spans) {
        QTextCursor part(document());
        part.setPosition(span.start);
        part.setPosition(span.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontPointSize(resized(span.format));
        part.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

void NoteTextView::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    // Emitted after the base handling, so the view already has focus when listeners hear of it.
    emit editingBegan();
}

void NoteTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    emit editingEnded();
}
