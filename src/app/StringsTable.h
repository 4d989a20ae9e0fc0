#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// Reads a string table in the Apple ".strings" form:
//     /* comment */  // comment
//     "key" = "value";
//     bare_key = "value";
// UTF-8 (a UTF-16 file with a byte-order mark is accepted too). Escapes in
// quoted strings: \" \\ \n \t \r \0 \' and \Uxxxx (UTF-16 code unit). A later
// entry for the same key replaces the earlier one.
namespace StringsTable {

Result<QHash<QString, QString>> parse(const QByteArray& bytes);

} // namespace StringsTable
