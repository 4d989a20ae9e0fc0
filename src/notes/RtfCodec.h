#pragma once

#include <QByteArray>

class QTextDocument;

// Rich text between Qt's document and RTF, for the notes.
//
// Writing keeps plain and non-ASCII text (as \u escapes), paragraphs and
// their alignment, bold, italic, underline, font family and size, and text
// colour. Reading understands the same, and passes over everything else
// (other control words, font and colour tables once read, pictures, \* and
// other destinations) without ever failing on damaged input: whatever text
// can be recovered is kept.
namespace RtfCodec {

QByteArray write(const QTextDocument& document);
void read(const QByteArray& rtf, QTextDocument& document);

} // namespace RtfCodec
