// A string table.
#include "app/StringsTable.h"

#include <cstddef>
#include <cstdint>

// Only parsing without crashing is checked; the result is discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)StringsTable::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
