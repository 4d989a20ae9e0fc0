#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <optional>

// Points every place the program reads or writes (home, XDG folders, the
// volumes root, the MAC address) into a fresh temporary folder for the life
// of the object, and puts the environment back afterwards.
class TestEnvironment
{
public:
    static constexpr const char* kMacAddress = "0a:1b:2c:3d:4e:5f";

    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString volumes() const { return root() + QStringLiteral("/volumes"); }
    QString supportDir() const { return dataHome() + QStringLiteral("/Ombrel"); }
    QString settingsFile() const { return supportDir() + QStringLiteral("/OMBSettings"); }

    // Makes a mounted volume (a folder under the volumes root), remembered as
    // the drive mounted there.
    QString addVolume(const QString& name) const;

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

class AppDelegate;

// Sets up a vault as the wizard does (its root in the settings on disk,
// the first run done) and returns its root, home/Vault.omb.
QString setUpVault(const TestEnvironment& env, AppDelegate& app);

// Collects the messages Qt logs while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const QStringList& lines() const;
    bool contains(const QString& fragment) const;
};

// Readable QStrings and errors in test failure messages.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const Error& error, std::ostream* os);

// Helpers for files in tests.
namespace TestFiles {
void write(const QString& path, const QByteArray& data);
QByteArray read(const QString& path);
// Reproducible bytes that do not compress or repeat.
QByteArray noise(qint64 size, quint32 seed = 7);
// Everything find(1) tells of each entry below root and of root itself,
// links not followed: relative path -> "kind mode size mtime(ns) target"
// and, for a file, its content.
QMap<QString, QString> treeState(const QString& root);
// Sets a path's modification time (links themselves, not their targets).
void setTime(const QString& path, qint64 seconds, long nanoseconds);
// Makes a file one that nobody, root included, may remove or change (or
// lifts that); false where the file system or the test's rights allow none.
bool setImmutable(const QString& path, bool immutable);
} // namespace TestFiles
