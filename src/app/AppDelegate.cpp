#include "AppDelegate.h"

#include "Localization.h"
#include "SettingsKeys.h"
#include "core/Log.h"
#include "core/FileIO.h"
#include "format/PasswordVerifier.h"
#include "platform/DefaultsStore.h"
#include "app/VaultPaths.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

namespace {

AppDelegate* g_shared = nullptr;

void createFolderAtStart(const QString& path, QStringList& problems)
{
    auto made = VaultPaths::createFolder(path);
    if (!made.ok())
        problems.append(made.error());
}

} // namespace

AppDelegate::AppDelegate() : m_settings(VaultPaths::settingsFile())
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
    Error unreadable;
    const Settings::Source source = m_settings.loadFrom(defaults, &unreadable);
    const bool fromFile = source == Settings::Source::File;
    if (source == Settings::Source::Unreadable) {
        // Perhaps whole, only out of reach for now: left exactly as it is,
        // and never written over.
        m_saveBlocked = true;
        m_unreadable = unreadable.about(m_settings.path()).withNote(
            QStringLiteral("Ombrel cannot open the vault without its settings file; it was left as it is: once it "
                           "can be read, start Ombrel again"));
        return;
    }
    if (source == Settings::Source::Damaged) {
        // Damaged, empty or under another key: kept aside before anything is
        // written over it, and the user is told where.
        QString aside = m_settings.path() + QStringLiteral(".damaged-")
            + QString::number(QDateTime::currentSecsSinceEpoch());
        for (int n = 1; FileIO::existsNoFollow(aside); ++n)
            aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
        if (::rename(QFile::encodeName(m_settings.path()).constData(), QFile::encodeName(aside).constData()) != 0) {
            m_saveBlocked = true;
            m_loadProblems.append(localizedStringForKey("settingsDamaged.message").replace(QLatin1String("%@"), m_settings.path()));
            return;
        }
        m_loadProblems.append(localizedStringForKey("settingsDamaged.message").replace(QLatin1String("%@"), aside));
    } else if (!fromFile) {
        const QString root = m_settings.stringValue(SettingsKeys::RootDir);
        const QString list = root + QStringLiteral("/GroupDirlist.plist");
        if (!root.isEmpty() && (FileIO::existsNoFollow(list) || FileIO::existsNoFollow(list + QStringLiteral(".previous"))))
            m_loadProblems.append(localizedStringForKey("settingsMissing.message").replace(QLatin1String("%@"), root));
    }
    const bool clearInFile = m_settings.contains(SettingsKeys::ClearPassword);
    auto upgraded = AppDelegate::upgradeClearPassword(m_settings);
    if (!upgraded.ok()) {
        m_saveBlocked = true;
        m_loadProblems.append(upgraded.error());
        return;
    }
    // Settings read whole from their file are written again only when a
    // password in the clear had to leave them; a start changes nothing else.
    if (!fromFile || clearInFile) {
        auto saved = updateSettings();
        if (!saved.ok()) {
            m_loadProblems.append(saved.error());
            return;
        }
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

Result<QString> AppDelegate::upgradeClearPassword(Settings& settings)
{
    if (!settings.contains(SettingsKeys::ClearPassword))
        return QString();
    const QString clear = settings.stringValue(SettingsKeys::ClearPassword);
    if (settings.stringValue(SettingsKeys::PasswordHash).isEmpty()) {
        auto verifier = PasswordVerifier::make(clear);
        if (!verifier.ok())
            return verifier.failure();
        settings.setValue(SettingsKeys::PasswordHash, verifier.value());
    }
    settings.remove(SettingsKeys::ClearPassword);
    return clear;
}

Result<void> AppDelegate::updateSettings()
{
    if (m_unreadable)
        return *m_unreadable;
    if (m_saveBlocked || m_settings.contains(SettingsKeys::ClearPassword))
        return Error{Error::Code::Refused, m_settings.path(), QStringLiteral("the settings hold a password in the clear, so they were not saved")};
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
    startup.unreadableSettings = m_unreadable;
    Localization::instance().restoreLanguage(DefaultsStore());
    // Nothing more without the settings: the vault's place is theirs to tell.
    if (m_unreadable)
        return startup;

    startup.rootDir = VaultPaths::root();
    OMB_LOG("rootDirPath :%s", qUtf8Printable(startup.rootDir));
    startup.firstRun = firstRun();
    // The vault's folder is made by the wizard only: one that is not there
    // now is told of when the vault is opened, never made again, empty.
    if (!startup.rootDir.isEmpty() && FileIO::isDirectory(startup.rootDir))
        createFolderAtStart(VaultPaths::notesFolder(), startup.problems);
    return startup;
}
