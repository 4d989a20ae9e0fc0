#include "AppDelegate.h"

#include "Localization.h"
#include "SettingsKeys.h"
#include "access/Credential.h"
#include "core/Log.h"
#include "engine/HelpClass.h"
#include "platform/DefaultsStore.h"

namespace {

AppDelegate* g_shared = nullptr;

void createFolderAtStart(const QString& path, QStringList& problems)
{
    auto made = HelpClass::createRootFolder(path);
    if (!made.ok())
        problems.append(made.error());
}

} // namespace

AppDelegate::AppDelegate() : m_settings(HelpClass::AppSettingPath())
{
    g_shared = this;
}

AppDelegate::~AppDelegate()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate* AppDelegate::sharedAppDelegate()
{
    return g_shared;
}

Settings& AppDelegate::settings()
{
    if (!m_loaded)
        loadSettings();
    return m_settings;
}

void AppDelegate::loadSettings()
{
    m_loaded = true;
    DefaultsStore defaults;
    const bool fromFile = m_settings.load(defaults);
    auto upgraded = Credential::upgradeClearPassword(m_settings);
    if (!upgraded.ok()) {
        m_saveBlocked = true;
        m_loadProblems.append(upgraded.error());
        return;
    }
    auto saved = updateSettings();
    if (!saved.ok()) {
        m_loadProblems.append(saved.error());
        return;
    }
    // The verifier is on disk now: no clear copy of the password may stay behind.
    if (!fromFile && (defaults.contains(SettingsKeys::ClearPassword) || defaults.contains(SettingsKeys::LegacyPassword))) {
        defaults.remove(SettingsKeys::ClearPassword);
        defaults.remove(SettingsKeys::LegacyPassword);
        auto synced = defaults.sync();
        if (!synced.ok())
            m_loadProblems.append(synced.error());
    }
}

Result<void> AppDelegate::updateSettings()
{
    if (m_saveBlocked || m_settings.contains(SettingsKeys::ClearPassword))
        return Error{QStringLiteral("The settings were not saved: they hold a password in the clear")};
    return m_settings.save();
}

bool AppDelegate::isFirstRun()
{
    AppDelegate* shared = sharedAppDelegate();
    return !shared || shared->firstRun();
}

bool AppDelegate::firstRun()
{
    return !settings().boolValue(SettingsKeys::FirstRun);
}

QString AppDelegate::masterPassword() const
{
    QMutexLocker lock(&m_passwordMutex);
    return m_password;
}

void AppDelegate::setMasterPassword(const QString& password)
{
    QMutexLocker lock(&m_passwordMutex);
    m_password = password;
}

AppDelegate::Startup AppDelegate::startUp()
{
    Startup startup;
    settings();
    startup.problems = m_loadProblems;
    Localization::instance().restoreLanguage(DefaultsStore());

    startup.rootDir = HelpClass::AppRootDirKey();
    OMB_LOG("rootDirPath :%s", qUtf8Printable(startup.rootDir));
    startup.firstRun = firstRun();
    // Before the wizard has run there is no vault root to create.
    if (!startup.rootDir.isEmpty()) {
        createFolderAtStart(startup.rootDir, startup.problems);
        createFolderAtStart(HelpClass::AppRootNoteDirPath(), startup.problems);
    }
    return startup;
}
