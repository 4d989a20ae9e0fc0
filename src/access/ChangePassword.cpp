#include "ChangePassword.h"

#include "Credential.h"
#include "PassStrength.h"
#include "app/AppDelegate.h"
#include "engine/StringDigest.h"

namespace ChangePassword {

namespace {

Refusal checkRest(const Request& request)
{
    if (request.newPassword.trimmed().isEmpty())
        return Refusal::EmptyNewPassword;
    if (request.repeat.isEmpty() || request.repeat != request.newPassword)
        return Refusal::RepeatDiffers;
    if (request.hint.isEmpty())
        return Refusal::EmptyHint;
    return Refusal::None;
}

} // namespace

Refusal checkMaster(const AppDelegate& app, const Request& request)
{
    if (!Credential::checkPassword(const_cast<AppDelegate&>(app).settings(), request.oldPassword))
        return Refusal::WrongOldPassword;
    return checkRest(request);
}

Refusal checkVault(const QString& storedDigest, const Request& request)
{
    if (StringDigest::MD5_32BitUpper(request.oldPassword) != storedDigest)
        return Refusal::WrongOldPassword;
    return checkRest(request);
}

Result<void> storeMasterPassword(AppDelegate& app, const Request& request)
{
    auto stored = Credential::storePassword(app.settings(), request.repeat, request.hint, true);
    if (!stored.ok())
        return stored;
    auto saved = app.updateSettings();
    if (!saved.ok())
        return saved;
    app.setMasterPassword(request.repeat);
    return success();
}

bool warnsWeak(const QString& newPassword)
{
    return PassStrength::passwordLevel(newPassword) == 0;
}

} // namespace ChangePassword
