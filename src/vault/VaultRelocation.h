#pragma once

#include "core/Result.h"

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <memory>

class AppDelegate;
class ItemJobs;

// Moves the vault folder to a new path chosen by the user and points the
// settings at it. The vault is never left without a home: within one file
// system the folder is renamed; across file systems it is copied whole
// (folders, files, modes; links as links, never followed), synced and
// compared byte for byte, the settings are switched, and only then is the old
// folder removed. On any failure the settings keep the old path and whatever
// this move created at the destination is removed again.
namespace VaultRelocation {

// The title of the save panel that picks the new place.
inline constexpr QLatin1StringView kPanelTitle{"My Vault"};

enum class Method
{
    RenameWhenPossible, // rename; copy only when the destination is on another file system
    Copy,               // always copy, verify, switch, then remove the old folder
};

struct Moved
{
    QString newPath;
    bool copied = false;
    // Set when the vault moved but part of the old folder could not be
    // removed: what was left and why.
    QList<Error> leftBehind;
};

// Refused without touching anything: an empty or relative destination, a
// vault that is not set up, a destination that already exists (nothing is
// ever merged into or written over) and a destination inside the vault.
// The destination is used as given (cleaned, no extension added); missing
// parent folders are made.
Result<Moved> moveVault(AppDelegate& app, const QString& destination,
                        Method method = Method::RenameWhenPossible);

// The same move in three steps, for a window that must not wait for it:
// prepareMove (the checks, the rename or the copy and its comparison, the
// notes list rewritten at the new place) on a worker; switchSettings on the
// thread that owns the settings; then finishMove on a worker again, which
// removes the old folder or, when the switch failed, undoes the move.
// progress tells bytes copied and compared of their total; cancelled is
// asked as the copy goes (a cancelled move removes its copy and says so).
struct PendingMove;
using Progress = std::function<void(qint64 done, qint64 total)>;
[[nodiscard]] Result<std::shared_ptr<PendingMove>>
prepareMove(const QString& root, const QString& destination, Method method = Method::RenameWhenPossible,
            const Progress& progress = {}, const std::function<bool()>& cancelled = {});
// Points the settings file and the defaults store at the new path; on
// failure both keep the old one.
[[nodiscard]] Result<void> switchSettings(AppDelegate& app, const QString& to);
Result<Moved> finishMove(PendingMove& move, const Result<void>& switched);
// Where a prepared move puts the vault.
QString destinationOf(const PendingMove& move);

// The three steps as one exclusive task of jobs (titled title in the
// progress panel, cancelled from it until the switch): the settings are
// switched on the jobs' thread, and done receives the outcome there.
void moveAsTask(ItemJobs& jobs, AppDelegate& app, const QString& destination, const QString& title,
                std::function<void(const Result<Moved>&)> done);

} // namespace VaultRelocation
