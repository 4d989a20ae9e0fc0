#pragma once

#include "Settings.h"
#include "core/Result.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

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
    // Why the settings file could not be read, when it is there but could
    // not be: then it is left as it is, nothing is written over it, and
    // nothing can be done until it reads (the settings hold the password's
    // check and the vault's place).
    std::optional<Error> unreadableSettings()
    {
        settings();
        return m_unreadable;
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
        // The settings file is there but could not be read: nothing else was done.
        std::optional<Error> unreadableSettings;
    };
    // The start-up steps that need no window: settings, the language, the
    // vault root and its notes folder.
    Startup startUp();

    // When the settings still hold the password in the clear (an old file, or
    // values taken over from the defaults store): replaces it by its verifier,
    // unless a verifier is there already, and drops the clear entry. Returns the
    // clear password that was found, if any, so the caller can keep it in memory.
    static Result<QString> upgradeClearPassword(Settings& settings);

private:
    void loadSettings();

    Settings m_settings;
    bool m_loaded = false;
    // Set when the settings still hold a clear password that could not be
    // turned into a verifier: such settings are never written.
    bool m_saveBlocked = false;
    QStringList m_loadProblems;
    std::optional<Error> m_unreadable;
    mutable QMutex m_passwordMutex;
    QString m_password;
};
