// A note's rich text, as a damaged or hostile file could hold it.
#include "notes/RtfCodec.h"

#include <QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTextDocument document;
    RtfCodec::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), document);
    // What was read must write and read again to the same text.
    QTextDocument again;
    RtfCodec::read(RtfCodec::write(document), again);
    if (again.toPlainText() != document.toPlainText())
        __builtin_trap();
    return 0;
}
