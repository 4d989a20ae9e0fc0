#pragma once

#include <QString>

#include <functional>

// Shows a file or folder selected in the desktop's file manager.
namespace FileManager {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems)
// and, when no file manager answers, opens the containing folder. Returns at
// once; the answer is awaited in the event loop.
void reveal(const QString& path);

// The folder opened when no file manager answers: the containing folder of
// the path (the path itself for the root).
QString containingFolder(const QString& path);

// Tests stand in for the file manager; an empty function restores it.
void setRevealer(std::function<void(const QString&)> revealer);

} // namespace FileManager
