#pragma once

#include <QByteArray>
#include <QString>

// A 64-bit hash that is the same in every run and on every machine (FNV-1a
// of the UTF-8 bytes): stored names are made from it.
inline quint64 stableHash(const QString& text)
{
    quint64 hash = 14695981039346656037ull;
    const QByteArray bytes = text.toUtf8();
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return hash;
}
