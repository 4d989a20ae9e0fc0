#pragma once

#include <QString>
#include <QObject>
#include <QUrl>

#include <functional>

// Shows a file or folder selected in the desktop's file manager.
namespace FileManager {

// What is called, in the event loop, when nothing on the desktop could show
// or open what was asked for.
using Failed = std::function<void()>;

// Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems)
// and, when no file manager answers, opens the containing folder. Returns at
// once; the answer is awaited in the event loop, and failed (when given) is
// called when neither worked.
void reveal(const QString& path, Failed failed = {});

// Opens a file, folder or page with the desktop's application for it
// (xdg-open, run in the background); failed is called when xdg-open is
// missing or says it could not open it. Returns the running xdg-open, which
// deletes itself once it has ended (null for a stand-in).
QObject* open(const QUrl& url, Failed failed = {});

// The folder opened when no file manager answers: the containing folder of
// the path (the path itself for the root).
QString containingFolder(const QString& path);

// Tests stand in for the file manager; an empty function restores it.
void setRevealer(std::function<void(const QString&)> revealer);
// Tests stand in for xdg-open: the function says whether the URL opened.
void setOpener(std::function<bool(const QUrl&)> opener);

} // namespace FileManager
