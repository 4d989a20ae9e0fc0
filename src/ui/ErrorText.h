#pragma once

#include "core/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the window says of an error: the sentence of its code in the chosen
// language, with the file or item it concerns filled in and its technical
// detail after it. Every error the window shows goes through here.
namespace ErrorText {

// The string-table key of a code's sentence: "error.<code>" when the error
// names a path ("%@" stands for it), "error.<code>.noPath" when it names none.
QString keyFor(Error::Code code, bool withPath);

QString localized(const Error& error);
// One sentence per error.
QStringList localized(const QList<Error>& errors);

} // namespace ErrorText
