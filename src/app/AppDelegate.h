#pragma once

#include "Settings.h"
#include "core/Result.h"

#include <QMutex>
#include <QString>
#include <QStringList>

// What the application holds for the whole run, without any window: the
// settings dictionary and the master password typed at login or in the
// wizard. The window layer owns one and registers it as the shared one.
class AppDelegate
{
public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The most recently made delegate that is still alive.
    static AppDelegate* sharedAppDelegate();

    // The settings, loaded (and saved once) on first use.
    Settings& settings();
    // Writes the settings file.
    Result<void> updateSettings();

    // What loading the settings found wrong (a damaged file kept aside, a
    // missing one beside a vault), in words a user can read.
    QStringList loadProblems()
    {
        settings();
        return m_loadProblems;
    }

    // True unless the settings say the wizard has finished.
    static bool isFirstRun();
    bool firstRun();

    // The master password of this run, empty until login or the wizard.
    QString masterPassword() const;
    void setMasterPassword(const QString& password);

    struct Startup
    {
        bool firstRun = true;
        QString rootDir;
        QStringList problems; // what went wrong, in words a user can read
    };
    // The start-up steps that need no window: settings, the language, the
    // vault root and its notes folder.
    Startup startUp();

    // The notes editor's Bold and Italic commands: whether the text they
    // last applied to was made bold (italic) or plain.
    bool isBold = false;
    bool isItalic = false;

private:
    void loadSettings();

    Settings m_settings;
    bool m_loaded = false;
    // Set when the settings still hold a clear password that could not be
    // turned into a verifier: such settings are never written.
    bool m_saveBlocked = false;
    QStringList m_loadProblems;
    mutable QMutex m_passwordMutex;
    QString m_password;
};
