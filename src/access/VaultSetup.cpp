#include "VaultSetup.h"

#include "Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/PasswordText.h"
#include "format/VaultKeys.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace VaultSetup {

namespace {

// A folder that holds a vault's lists already: it keeps the format it has.
bool holdsVault(const QString& path)
{
    const QString list = path + QStringLiteral("/GroupDirlist.plist");
    return FileIO::existsNoFollow(list) || FileIO::existsNoFollow(list + QStringLiteral(".previous"))
        || FileIO::existsNoFollow(path + QStringLiteral("/GroupNoteslist.plist"));
}

Result<QString> setUp(AppDelegate& app, const QString& chosenPath, const QString& password, const QString& hint,
                      bool rememberBox, std::optional<Format> format)
{
    // A password of spaces alone is no password.
    if (password.trimmed().isEmpty())
        return Error{Error::Code::Refused, QString(), QStringLiteral("the password is empty")};
    // Text the command line could not type (its bytes would not be the same) is no password either.
    if (const QString problem = PasswordText::problem(password); !problem.isEmpty())
        return Error{Error::Code::Refused, QString(), problem};
    QString path = QDir::cleanPath(QFileInfo(chosenPath).absoluteFilePath());
    OMB_LOG("%s----%s", qUtf8Printable(path), "My Vault");
    if (!path.endsWith(QLatin1String(".omb")))
        path += QStringLiteral(".omb");

    auto made = FileIO::makeDirectories(path);
    OMB_LOG("createFolder.error:%s", made.ok() ? "(null)" : qUtf8Printable(made.error()));
    if (!made.ok())
        return made.failure();
    Credential::VaultRecord record;
    if (format && !VaultKeys::hasSealedEvidence(path) && !holdsVault(path)) {
        // A new vault, in the format chosen.
        record.format = Credential::VaultRecord::Format::Compatible;
        if (*format == Format::Sealed) {
            auto key = VaultKeys::create(path, password);
            if (!key.ok())
                return key.failure();
            auto identity = VaultKeys::identity(path);
            if (!identity.ok())
                return identity.failure();
            record = {Credential::VaultRecord::Format::Sealed, identity.value()};
        }
        VaultKeys::setRecordedFormat(path, *format == Format::Sealed);
    } else {
        // A vault that is there already keeps its format; a sealed one opens
        // only with its own password.
        auto unlocked = Credential::unlockVault(path, password, Credential::VaultRecord{});
        if (!unlocked.ok())
            return unlocked.failure();
        record = unlocked.value();
    }

    Settings& settings = app.settings();
    settings.setValue(SettingsKeys::RootDir, path);
    DefaultsStore defaults;
    defaults.setValue(SettingsKeys::RootDir, path);
    auto synced = defaults.sync();
    if (!synced.ok())
        return synced.failure();
    settings.setValue(SettingsKeys::WindowWidth, 800);
    settings.setValue(SettingsKeys::WindowHeight, 500);
    settings.setValue(SettingsKeys::FirstRun, true);
    // The box's state only, never the password; nothing when it is off.
    if (rememberBox)
        settings.setValue(SettingsKeys::RememberBox, 1);
    else
        settings.remove(SettingsKeys::RememberBox);
    Credential::storeRecord(settings, record);
    auto stored = Credential::storePassword(settings, password, hint);
    if (!stored.ok())
        return stored.failure();
    auto saved = app.updateSettings();
    if (!saved.ok())
        return saved.failure();
    app.setMasterPassword(password);
    return path;
}

} // namespace

Result<QString> createVault(AppDelegate& app, const QString& chosenPath, const QString& password,
                            const QString& hint, bool rememberBox, Format format)
{
    return setUp(app, chosenPath, password, hint, rememberBox, format);
}

Result<QString> useExistingVault(AppDelegate& app, const QString& folder, const QString& password,
                                 const QString& hint, bool rememberBox)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const bool isVault = FileIO::isDirectory(path) && path.endsWith(QLatin1String(".omb")) && holdsVault(path);
    if (!isVault)
        return Error{Error::Code::NoVault, path, QStringLiteral("it holds no list of hidden items")};
    // The vault keeps the format it has.
    return setUp(app, path, password, hint, rememberBox, std::nullopt);
}

} // namespace VaultSetup
