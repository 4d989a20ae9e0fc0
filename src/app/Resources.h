#pragma once

#include <QImage>
#include <QString>

// Pictures shipped with the program, under its "Settings.bundle" resource folder.
namespace Resources {

// The resource path of a file name ("About/loginLock.png").
QString imagePath(const QString& fileName);

// The picture at a path (a resource or a file); a null image when it cannot be read.
QImage readImage(const QString& path);

// Exactly the named file; a null image when it is missing.
QImage imageWithfileName(const QString& fileName);

// The first of: the name as given, name.png, name@3x.png, name@2x.png.
QImage findImageWithfileName(const QString& name);

} // namespace Resources
