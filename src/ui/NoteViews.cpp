#include "NoteViews.h"

#include "Controls.h"
#include "Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qreal kSmallestSize = 6;
constexpr qreal kLargestSize = 288;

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
    if (!cursor.hasSelection())
        return test(currentCharFormat());
    const QList<Span> spans = spansBetween(*document(), cursor.selectionStart(), cursor.selectionEnd());
    if (spans.isEmpty())
        return test(currentCharFormat());
    return std::all_of(spans.begin(), spans.end(), [&](const Span& span) { return test(span.format); });
}

bool NoteTextView::toggleBold()
{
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
    if (format.fontPointSize() > 0)
        return format.fontPointSize();
    const qreal size = document()->defaultFont().pointSizeF();
    return size > 0 ? size : 13;
}

void NoteTextView::changeSize(qreal step)
{
    auto resized = [&](const QTextCharFormat& format) {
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
    emit editingBegan();
}

void NoteTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    emit editingEnded();
}

NoteCell::~NoteCell()
{
    // The rename field loses its focus as it goes: that is no end of renaming.
    disconnectChildren(this);
}

NoteCell::NoteCell(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(50);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("noteTitleLabel"));
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSize(12);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: rgb(206, 206, 208); background: transparent;"));
    m_title->setTextFormat(Qt::PlainText);
    m_rename = new QLineEdit;
    m_rename->setObjectName(QStringLiteral("noteRenameField"));
    m_rename->setFont(titleFont);
    m_rename->hide();
    m_rename->installEventFilter(this);
    m_date = new QLabel;
    m_date->setObjectName(QStringLiteral("noteDateLabel"));
    m_date->setFont(Theme::font(11));
    m_date->setStyleSheet(QStringLiteral("color: rgb(170, 171, 177); background: transparent;"));
    layout->addWidget(m_title);
    layout->addWidget(m_rename);
    layout->addWidget(m_date);
    // Two lines of their own fonts, whatever the language's script needs.
    // (Chinese and Japanese faces run a few pixels taller than the Latin one.)
    setFixedHeight(
        std::max(50, 6 + QFontMetrics(titleFont).height() + 3 + 2 + QFontMetrics(m_date->font()).height() + 3 + 6));
    connect(m_rename, &QLineEdit::editingFinished, this, [this] { endRename(true); });
}

void NoteCell::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString NoteCell::title() const
{
    return m_title->text();
}

void NoteCell::setDate(const QString& date)
{
    m_date->setText(date);
}

QString NoteCell::date() const
{
    return m_date->text();
}

void NoteCell::beginRename()
{
    m_renaming = true;
    m_rename->setText(m_title->text());
    m_title->hide();
    m_rename->show();
    m_rename->setFocus(Qt::OtherFocusReason);
    m_rename->selectAll();
}

void NoteCell::endRename(bool keep)
{
    if (!m_renaming)
        return;
    m_renaming = false;
    const QString text = m_rename->text().trimmed();
    m_rename->hide();
    m_title->show();
    if (keep && !text.isEmpty() && text != m_title->text())
        emit renamed(text);
}

bool NoteCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rename && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endRename(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
