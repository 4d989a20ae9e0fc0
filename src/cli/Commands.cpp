/*
 * Implements the ombrel-cli subcommands: each takes its argument words and returns an exit status
 * (kSuccess, kFailure or kUsage). A command first checks its words and prints its help on a bad
 * one, before any password is asked. Most then go through openVault: take the instance lock, check
 * that the settings are readable and set up, read and verify the master password, load the lists
 * and recover interrupted jobs. Item commands start jobs on ItemJobs, follow them with JobWatcher
 * and wait for them. Problems met while opening are kept in OpenVault::problems and reported by
 * finish.
 */
#include "Commands.h"

#include "CliQuestions.h"
#include "PasswordInput.h"
#include "Terminal.h"
#include "access/ChangePassword.h"
#include "access/Credential.h"
#include "access/PassStrength.h"
#include "access/VaultSetup.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/InstanceLock.h"
#include "platform/Volumes.h"
#include "notes/RtfCodec.h"
#include "notes/SecureNotes.h"
#include "vault/Vault.h"
#include "WaitForJobs.h"
#include "vault/ItemJobs.h"
#include "vault/Orphans.h"
#include "vault/SecureErase.h"
#include "vault/VaultCheck.h"
#include "vault/VaultConversion.h"
#include "vault/PortableVaults.h"
#include "app/VaultPaths.h"
#include "app/DisplayText.h"
#include "platform/MacAddress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>

#include <iostream>
#include <unistd.h>

namespace Commands {

namespace {

// Every QString printed passes Terminal::shown: names, paths and messages
// that carry them never reach the terminal raw.
using Terminal::err;
using Terminal::out;

// Prints the message on standard error with the program prefix and returns kFailure, so a caller
// can return its result directly as the exit status.
int fail(const QString& message)
{
    err() << "ombrel-cli: " << message << Qt::endl;
    return kFailure;
}

int usage(const QString& message, const char* help)
{
    // The command's help follows the message and is flushed at once, so it is on the terminal
    // before the process exits with kUsage.
    err() << "ombrel-cli: " << message << Qt::endl << help;
    err().flush();
    return kUsage;
}

// A plain decimal number that fits an index: no sign, no space.
bool isNumber(const QString& text)
{
    // One to nine digits, so toInt can never overflow an int: the largest accepted value,
    // 999999999, fits. "+1", "-1", " 1" and the empty string are all refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    return digits.match(text).hasMatch();
}

bool wantsHelp(const QStringList& args)
{
    // A help word anywhere among the arguments wins, even after other words.
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

const char* const kRecoveryKeyHelp =
    "Usage: ombrel-cli recovery-key\n"
    "Makes a new recovery key for a sealed vault and shows it once: write it down and keep\n"
    "it apart from the computer. With it, 'ombrel-cli reset-password' sets a new master\n"
    "password when the old one is forgotten, and writes the vault's key file again when\n"
    "it was lost or damaged. The recovery key made before stops working.\n";

const char* const kResetPasswordHelp =
    "Usage: ombrel-cli reset-password [--hint TEXT]\n"
    "Sets a new master password with the vault's recovery key, for a forgotten password\n"
    "or a missing or damaged key file: the recovery key, then the new password twice,\n"
    "from the terminal or as lines of standard input. The hint stays unless --hint gives\n"
    "a new one.\n";

// The words of a command that takes only an optional "--hint TEXT": the
// usage error's status when there are others.
std::optional<int> hintOption(const QStringList& args, const char* help, std::optional<QString>* hint)
{
    // Every word must be part of a "--hint TEXT" pair. A "--hint" at the end with nothing after it
    // is reported as an unknown argument, and a repeated --hint keeps the last text. *hint is left
    // untouched when no --hint is given.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--hint") && i + 1 < args.size())
            *hint = args.at(++i);
        else
            return usage(QStringLiteral("unknown argument %1").arg(args.at(i)), help);
    }
    return std::nullopt;
}

void printRecoveryKey(const QString& code)
{
    out() << "Recovery key (write it down and keep it apart from the computer; it is not shown again):"
          << Qt::endl
          << "  " << code << Qt::endl;
}

const char* const kInitHelp =
    "Usage: ombrel-cli init DIR [--hint TEXT] [--format sealed|compatible]\n"
    "Creates the vault folder DIR (\".omb\" is added when missing) and sets up Ombrel\n"
    "to use it, as the first-run wizard does. The master password is asked twice\n"
    "(or read from the first two lines of standard input).\n"
    "  --format sealed      everything the vault stores is encrypted (the default)\n"
    "  --format compatible  the stored format other programs read and write; it keeps\n"
    "                       the password recoverable from hidden files and most content\n"
    "                       readable\n";

const char* const kListHelp =
    "Usage: ombrel-cli list [--json]\n"
    "Asks for the master password, then prints the system list, the notes list and\n"
    "the list of every vault on a mounted drive, group by group. A vault made on another\n"
    "computer or under another password asks for its own password (the next line).\n";

const char* const kStrengthHelp =
    "Usage: ombrel-cli strength\n"
    "Reads one password and prints its strength score and level (0 to 4).\n";

// A settings file that is there but cannot be read stops every command
// before anything is asked or written: it is left as it is.
bool settingsRead(AppDelegate& app, QString* error)
{
    // The settings have already been loaded by the AppDelegate; an unreadable file leaves a stored
    // Error, and its message is passed to the caller.
    const std::optional<Error> unreadable = app.unreadableSettings();
    if (unreadable)
        *error = unreadable->message();
    return !unreadable;
}

// The settings, read, of a vault that was set up.
bool setUpSettings(AppDelegate& app, QString* error)
{
    if (!settingsRead(app, error))
        return false;
    // A vault that is still at its first run counts as not set up, even when the settings file
    // itself could be read.
    if (app.firstRun())
        *error = QStringLiteral("No vault is set up yet: run 'ombrel-cli init DIR' first");
    return !app.firstRun();
}

// Asks for the master password and checks it against the stored verifier.
bool unlock(AppDelegate& app, QString* error)
{
    // Order: readable settings, a set-up vault, the typed password, the stored verifier, then
    // opening the vault with that password. The master password is recorded in the app only after
    // all of these pass.
    if (!settingsRead(app, error))
        return false;
    if (app.firstRun()) {
        // Problems found while loading replace the generic hint, joined into one line with spaces.
        const QStringList problems = app.loadProblems();
        *error = problems.isEmpty() ? QStringLiteral("No vault is set up yet: run 'ombrel-cli init DIR' first")
                                    : problems.join(QLatin1Char(' '));
        return false;
    }
    auto typed = PasswordInput::read(QStringLiteral("Password: "));
    if (!typed) {
        *error = typed.why(QStringLiteral("No password given"));
        return false;
    }
    // The verifier check comes before opening the vault, so a wrong password is refused without
    // touching the vault.
    if (!Credential::checkPassword(app.settings(), *typed)) {
        *error = QStringLiteral("Wrong password");
        return false;
    }
    if (auto unlocked = Credential::openVault(app, VaultPaths::root(), *typed); !unlocked.ok()) {
        *error = unlocked.error();
        return false;
    }
    app.setMasterPassword(*typed);
    return true;
}

// One list to print or check. groups points into the GroupLists the vault owns, so a NamedList is
// only usable while that GroupLists lives and its portable map is not changed.
struct NamedList
{
    QString kind;
    QString owner;
    const GroupList* groups;
};

// The order is always system, then notes, then each portable vault's list in the map's iteration
// order. kind is what printList switches on; owner is what verify and the JSON report use.
QList<NamedList> allLists(const GroupLists& lists)
{
    QList<NamedList> result{{QStringLiteral("system"), kSystemOwner, &lists.groupDirList},
                            {QStringLiteral("notes"), kNotesOwner, &lists.groupNoteList}};
    if (lists.portableLists) {
        // Each entry points at a value stored inside the map itself, not at a copy.
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it)
            result.append({QStringLiteral("portable"), it.key(), &it.value()});
    }
    return result;
}

QString stateText(const FileModel& item)
{
    return item.isHidden ? QStringLiteral("hidden") : QStringLiteral("visible");
}

QJsonObject listToJson(const NamedList& list)
{
    QJsonArray groups;
    for (const GroupModelPtr& group : *list.groups) {
        QJsonArray items;
        for (const FileModelPtr& item : group->fileModels) {
            // The size is given both as display text and as the raw byte count. fileSize is read
            // with load(), so it is held atomically.
            QJsonObject entry{{QStringLiteral("index"), item->fileIndex},
                              {QStringLiteral("name"), item->name},
                              {QStringLiteral("path"), item->path},
                              {QStringLiteral("state"), stateText(*item)},
                              {QStringLiteral("size"), DisplayText::sizeText(item->fileSize)},
                              {QStringLiteral("fileSize"), item->fileSize.load()}};
            // Only a hidden item can have been set aside by a conversion; "setAside" then carries
            // the detail of why.
            if (item->isHidden && VaultConversion::setAsideOf(*item))
                entry.insert(QStringLiteral("setAside"), VaultConversion::setAsideProblem(*item).detail);
            items.append(entry);
        }
        groups.append(QJsonObject{{QStringLiteral("index"), group->index},
                                  {QStringLiteral("name"), group->name},
                                  {QStringLiteral("path"), group->path},
                                  {QStringLiteral("isHeader"), group->isHeader},
                                  {QStringLiteral("isAddItem"), group->isAddItem},
                                  {QStringLiteral("items"), items}});
    }
    return QJsonObject{{QStringLiteral("kind"), list.kind},
                       {QStringLiteral("owner"), list.owner},
                       {QStringLiteral("groups"), groups}};
}

void printList(const NamedList& list)
{
    // A portable list is headed by its vault key, for example "Portable vault Stick/Vault.omb".
    out() << (list.kind == QLatin1String("portable") ? QStringLiteral("Portable vault ") + list.owner
              : list.kind == QLatin1String("notes")  ? QStringLiteral("Notes")
                                                     : QStringLiteral("Files"))
          << Qt::endl;
    for (const GroupModelPtr& group : *list.groups) {
        // Add-item rows are left out of the text listing, but listToJson keeps them, marked by
        // isAddItem.
        if (group->isAddItem)
            continue;
        out() << "  [" << group->index << "] " << group->name << (group->isHeader ? " (section)" : "")
              << Qt::endl;
        for (const FileModelPtr& item : group->fileModels) {
            out() << "      " << item->fileIndex << "  " << item->name << "  " << item->path << "  "
                  << stateText(*item) << "  " << DisplayText::sizeText(item->fileSize) << Qt::endl;
            if (item->isHidden && VaultConversion::setAsideOf(*item))
                out() << "          set aside: " << VaultConversion::setAsideProblem(*item).detail << Qt::endl;
        }
    }
}

const char* const kAddHelp =
    "Usage: ombrel-cli add PATH... [--group N]\n"
    "Adds files and folders to group N of the vault (default: the first group) and\n"
    "hides them: their content goes into the vault and the originals are removed.\n"
    "Items on a removable drive go into the vault on that drive (\"Vault.omb\" is made\n"
    "when the drive has none).\n";

const char* const kHideHelp =
    "Usage: ombrel-cli hide ITEM...\n"
    "Hides visible items again. ITEM is group/item as 'ombrel-cli list' shows it (e.g. 1/0),\n"
    "or VAULT:group/item for a vault on a removable drive (e.g. Stick/Vault.omb:1/0).\n";

const char* const kUnhideHelp =
    "Usage: ombrel-cli unhide ITEM...\n"
    "Puts hidden items back where they were. ITEM is group/item as 'ombrel-cli list' shows it,\n"
    "or VAULT:group/item for a vault on a removable drive.\n";

const char* const kRemoveHelp =
    "Usage: ombrel-cli remove ITEM...\n"
    "Removes items from the vault's list; a hidden item is unhidden first.\n";

const char* const kVerifyHelp =
    "Usage: ombrel-cli verify [--quiet]\n"
    "Reads every hidden file of every hidden item and checks its header, footer, length and\n"
    "content against what was hidden, naming each damaged file, and that each store is the\n"
    "current one of its item and holds nothing else; reads every list file and its previous\n"
    "version, every note's text and attachments and every thumbnail; also reports stores in\n"
    "the vault that no item points to, items a conversion set aside and a conversion not\n"
    "finished. Exits 1 when anything is wrong.\n"
    "  --quiet   print only the problems\n";

const char* const kRecoverHelp =
    "Usage: ombrel-cli recover [--attach] [--to DIR]\n"
    "Lists the stores in the vaults (this computer's and those on connected drives) that\n"
    "no item points to (after a list was lost or damaged), with the names they hold, and\n"
    "the notes no list names.\n"
    "  --attach   records each store as a hidden item of the group \"Recovered\" of its own\n"
    "             vault's list, so that 'ombrel-cli unhide' brings its files back, and lists\n"
    "             each note again under All Notes. The items' places are in DIR, which must\n"
    "             lie on the drive of a vault on a drive; without --to, ~/Recovered for this\n"
    "             computer's vault and a Recovered folder at the top of the drive for a vault\n"
    "             on a drive.\n"
    "  --to DIR   without --attach: restores every store's files into DIR at once, on a drive\n"
    "             or not, and removes each store once its files are back and checked; notes\n"
    "             are listed again.\n";

QString orphanText(const Orphans::Store& orphan)
{
    return QStringLiteral("%1/%2 holds: %3")
        .arg(orphan.root, orphan.encryptedPath, orphan.names.join(QStringLiteral(", ")));
}

// An open vault: password checked, lists loaded, interrupted jobs put right.
struct OpenVault
{
    InstanceLock lock;
    AppDelegate app;
    CliQuestions questions;
    std::unique_ptr<Vault> contents;
    // The contents' lists and jobs.
    GroupLists* lists = nullptr;
    ItemJobs* jobs = nullptr;
    QStringList problems;
};

std::unique_ptr<OpenVault> openVault(QString* error)
{
    // The lock is taken first, so no other instance works on the vault while this one reads it.
    // The returned OpenVault owns the lock and holds it as long as it lives; on any early return
    // the lock is released with the object.
    auto vault = std::make_unique<OpenVault>();
    if (!vault->lock.tryLock()) {
        *error = vault->lock.errorText();
        return nullptr;
    }
    if (!unlock(vault->app, error))
        return nullptr;
    // The contents are built on the app, and lists and jobs point into them: they are only valid
    // while contents lives.
    vault->contents = std::make_unique<Vault>(vault->app);
    vault->lists = &vault->contents->lists();
    vault->jobs = &vault->contents->jobs();
    // Load problems are kept, not fatal; they are reported at the end of the command.
    vault->problems = Error::messages(vault->contents->load());
    // When the local vault is refused, the first load problem becomes the error; value(0) gives an
    // empty string when there is none.
    if (vault->lists->localVaultRefused()) {
        *error = vault->problems.value(0);
        return nullptr;
    }
    // Questions are set before recoverInterruptedJobs runs, so anything that step asks goes to
    // CliQuestions.
    vault->jobs->setQuestions(&vault->questions);
    vault->problems += Error::messages(vault->jobs->recoverInterruptedJobs());
    return vault;
}

// Opens every vault on a mounted drive that is not open yet.
void openMountedVaults(OpenVault& vault)
{
    // Looks at each folder under the volumes root and each "*.omb" folder at its top, both sorted
    // by name. A key "Volume/Folder.omb" that is already open is skipped.
    const QDir root(Volumes::root());
    for (const QString& volume : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir top(root.filePath(volume));
        for (const QString& entry :
             top.entryList({QStringLiteral("*.omb")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (vault.lists->portableLists && vault.lists->portableLists->contains(volume + QLatin1Char('/') + entry))
                continue;
            // Opening may ask a vault's own password through questions. Its problems are kept
            // whether or not the open went through.
            auto opened = PortableVaults::open(*vault.lists, vault.app, vault.questions, top.filePath(entry));
            // Also what an open that went through says: a list that was lost or damaged.
            vault.problems.append(Error::messages(opened.problems));
        }
    }
}

// Follows a job on the terminal and collects what went wrong.
class JobWatcher
{
public:
    // The lambdas capture this, so the watcher must stay alive while the jobs run. Each command
    // keeps it on its stack until after waitForJobs has returned.
    explicit JobWatcher(ItemJobs& jobs)
    {
        const bool terminal = ::isatty(STDERR_FILENO);
        QObject::connect(&jobs, &ItemJobs::progress, &jobs,
                         [terminal](const FileModelPtr& item, qint64, double fraction, double) {
                             // The progress line is drawn only on a terminal and redrawn in place
                             // with "\r"; a fraction outside 0 to 1 is ignored. For example, 0.426
                             // prints "42%".
                             if (terminal && fraction >= 0 && fraction <= 1)
                                 err() << "\r" << item->name << ": " << int(fraction * 100) << "%   " << Qt::flush;
                         });
        QObject::connect(&jobs, &ItemJobs::itemFinished, &jobs,
                         [this, terminal](const FileModelPtr& item, bool reached, const QList<Error>& problems) {
                             // Blanks 60 columns of the progress line before the item's result is
                             // printed.
                             if (terminal)
                                 err() << "\r" << QString(60, QLatin1Char(' ')) << "\r" << Qt::flush;
                             // A job that did not reach its end, or that reports problems, adds
                             // its messages to failures. Otherwise the item's new state and path
                             // go to standard output.
                             if (!reached || !problems.isEmpty())
                                 failures.append(Error::messages(problems));
                             else
                                 out() << (item->isHidden ? "hidden: " : "visible: ") << item->path << Qt::endl;
                         });
        QObject::connect(&jobs, &ItemJobs::listSaveFailed, &jobs,
                         [this](const QList<Error>& problems) { failures.append(Error::messages(problems)); });
    }
    QStringList failures;
};

// Setup problems come before job failures. For problems ["A"] and failures ["B","C"], B and C are
// printed as they come, then fail("A") prints A and returns kFailure. An empty total returns
// kSuccess.
int finish(const QStringList& failures, const QStringList& problems)
{
    const QStringList all = problems + failures;
    for (qsizetype i = 1; i < all.size(); ++i)
        err() << "ombrel-cli: " << all.at(i) << Qt::endl;
    return all.isEmpty() ? kSuccess : fail(all.first());
}

// Whether an ITEM is written as "g/i" or "Volume/Vault.omb:g/i": plain
// decimal numbers (no sign, no space) that fit the lists' indexes.
bool isItemSpec(const QString& given)
{
    // The greedy group takes everything up to the ':' before the numbers: "Stick/Vault.omb:1/0"
    // gives the key "Stick/Vault.omb", group 1 and item 0. A key is also checked with
    // isValidVaultKey.
    static const QRegularExpression form(QStringLiteral("^(?:(.+):)?([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(given);
    if (!match.hasMatch())
        return false;
    return !match.hasCaptured(1) || GroupLists::isValidVaultKey(match.captured(1));
}

// "g/i" in the system list, or "Volume/Vault.omb:g/i" in that vault's list.
FileModelPtr findItem(OpenVault& vault, const QString& given, QString* error)
{
    QString itemRef = given;
    const GroupList* list = &vault.lists->groupDirList;
    if (itemRef.contains(QLatin1Char(':'))) {
        // The vault key is the text before the first ':', and the rest is the group/item pair.
        const QString key = itemRef.section(QLatin1Char(':'), 0, 0);
        itemRef = itemRef.section(QLatin1Char(':'), 1);
        if (!vault.lists->portableLists || !vault.lists->portableLists->contains(key)) {
            // A drive vault that is not open yet is opened here; this may ask its own password
            // through questions.
            auto opened = PortableVaults::open(*vault.lists, vault.app, vault.questions, Volumes::pathOnVolumes(key));
            if (opened.outcome != PortableVaults::Opened::Yes) {
                *error = opened.problems.isEmpty() ? QStringLiteral("The vault %1 was not opened").arg(key)
                                                   : Error::messages(opened.problems).join(QLatin1Char(' '));
                return nullptr;
            }
        }
        // The key is in the map at this point, either from before or through the open just done.
        list = &(*vault.lists->portableLists)[key];
    }
    const QStringList parts = itemRef.split(QLatin1Char('/'));
    bool okGroup = false, okItem = false;
    // Exactly two parts are needed. Anything else leaves both flags false and is reported as a bad
    // form.
    const int g = parts.size() == 2 ? parts[0].toInt(&okGroup) : -1;
    const int i = parts.size() == 2 ? parts[1].toInt(&okItem) : -1;
    if (!okGroup || !okItem) {
        *error = QStringLiteral("ITEM must be group/item, for example 1/0");
        return nullptr;
    }
    // g and i are positions, in the list and in the group's fileModels. A number past either end
    // is reported as a missing item, with the ITEM as it was given.
    if (g < 0 || g >= list->size() || i < 0 || i >= list->at(g)->fileModels.size()) {
        *error = QStringLiteral("There is no item %1").arg(given);
        return nullptr;
    }
    return list->at(g)->fileModels[i];
}

// With $OMBREL_TIMING set, a command that runs a job tells on standard error
// how long opening the vault (password check, lists, recovery) and the job
// itself took, for the benchmarks.
class Timing
{
public:
    // The clock starts when the object is built, before the vault is opened, so the opening time
    // includes the password prompt and the load.
    Timing() : m_enabled(qEnvironmentVariableIsSet("OMBREL_TIMING")) { m_clock.start(); }
    void opened() { m_opened = m_clock.nsecsElapsed(); }
    void report() const
    {
        if (!m_enabled)
            return;
        const qint64 now = m_clock.nsecsElapsed();
        // Nanoseconds are shown as seconds with four decimals: 1234567890 ns prints "1.2346 s".
        // The job time runs from opened() to report().
        err() << "ombrel-timing: open " << QString::number(double(m_opened) / 1e9, 'f', 4) << " s, job "
              << QString::number(double(now - m_opened) / 1e9, 'f', 4) << " s" << Qt::endl;
    }

private:
    bool m_enabled;
    QElapsedTimer m_clock;
    qint64 m_opened = 0;
};

int itemCommand(const QStringList& args, const char* help,
                const std::function<Result<void>(ItemJobs&, const FileModelPtr&)>& action)
{
    // Every word is checked before the vault is opened, so a badly written ITEM never costs a
    // password prompt.
    if (wantsHelp(args)) {
        out() << help;
        return kSuccess;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("at least one ITEM is needed"), help);
    for (const QString& given : args) {
        if (given.startsWith(QLatin1String("--")))
            return usage(QStringLiteral("unknown option %1").arg(given), help);
        if (!isItemSpec(given))
            return usage(QStringLiteral("ITEM must be group/item (for example 1/0) or VAULT:group/item, not \"%1\"")
                             .arg(given),
                         help);
    }
    Timing timing;
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    timing.opened();
    // Every item is found before any is changed: a removal renumbers its group.
    QList<FileModelPtr> items;
    // seen drops an item named twice, as in "1/0 1/0", or reached through two different
    // references, so its job starts only once.
    QSet<const FileModel*> seen;
    for (const QString& given : args) {
        FileModelPtr item = findItem(*vault, given, &error);
        if (!item)
            return fail(error);
        if (!seen.contains(item.get())) {
            seen.insert(item.get());
            items.append(item);
        }
    }
    JobWatcher watcher(*vault->jobs);
    QStringList refused;
    for (const FileModelPtr& item : std::as_const(items)) {
        // With a single item a refusal ends the command at once. With several, refusals are
        // collected and the other items' jobs still run.
        auto started = action(*vault->jobs, item);
        if (!started.ok()) {
            if (items.size() == 1)
                return fail(started.error());
            refused.append(started.error());
        }
    }
    // The watcher's failures are complete only after every job has finished.
    waitForJobs(*vault->jobs);
    timing.report();
    return finish(watcher.failures + refused, vault->problems);
}

} // namespace

// Adds paths to a group of the system list and hides them; the group defaults to the list position
// 1.
int add(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kAddHelp;
        return kSuccess;
    }
    QStringList paths;
    int group = 1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--group")) {
            // A "--group" with no word after it reads as an empty string, which isNumber refuses.
            const QString number = i + 1 < args.size() ? args[++i] : QString();
            if (!isNumber(number))
                return usage(QStringLiteral("--group needs a group number"), kAddHelp);
            group = number.toInt();
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("unknown option %1").arg(args[i]), kAddHelp);
        } else {
            paths.append(args[i]);
        }
    }
    if (paths.isEmpty())
        return usage(QStringLiteral("add needs at least one path"), kAddHelp);
    Timing timing;
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    timing.opened();
    const GroupList& list = vault->lists->groupDirList;
    // Only a real group can take items: a position out of range, a section header or the add-item
    // row is refused.
    if (group < 0 || group >= list.size() || list[group]->isHeader || list[group]->isAddItem)
        return fail(QStringLiteral("There is no group %1 to add to").arg(group));
    JobWatcher watcher(*vault->jobs);
    QList<Error> refused;
    // Paths that are refused go into refused and do not stop the others. The value is the list of
    // items added; it is empty when every path was listed already.
    auto added = vault->jobs->AddFileActionForPaths(paths, &refused, {kSystemOwner, group});
    if (!added.ok())
        return fail(added.error());
    watcher.failures += Error::messages(refused);
    if (added.value().isEmpty())
        out() << "Nothing to add: every path is listed already" << Qt::endl;
    waitForJobs(*vault->jobs);
    timing.report();
    return finish(watcher.failures, vault->problems);
}

int hide(const QStringList& args)
{
    return itemCommand(args, kHideHelp, [](ItemJobs& jobs, const FileModelPtr& item) { return jobs.hideItem(item); });
}

int unhide(const QStringList& args)
{
    return itemCommand(args, kUnhideHelp,
                       [](ItemJobs& jobs, const FileModelPtr& item) { return jobs.unhideItem(item); });
}

int remove(const QStringList& args)
{
    return itemCommand(args, kRemoveHelp, [](ItemJobs& jobs, const FileModelPtr& item) {
        // The state is read before the call, since removing the item can change it. Only an item
        // that was visible is reported here.
        const bool wasVisible = !item->isHidden;
        auto removed = jobs.removeItem(item);
        if (removed.ok() && wasVisible)
            out() << "removed: " << item->path << Qt::endl;
        return removed;
    });
}

// Hidden items are read and checked by the engine; visible ones are only checked for being at
// their place; items set aside are reported without being read. Vault-wide checks follow: list
// files, notes, thumbnails, orphaned stores and unfinished conversions.
int verify(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kVerifyHelp;
        return kSuccess;
    }
    bool quiet = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--quiet"))
            quiet = true;
        else
            return usage(QStringLiteral("unknown argument %1").arg(arg), kVerifyHelp);
    }
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    // The engine is taken once from the jobs and used for every check below.
    const HidingEngine engine = vault->jobs->engine();
    QStringList problems = vault->problems;
    int items = 0;
    int files = 0;
    for (const NamedList& list : allLists(*vault->lists)) {
        // Notes are kept in their own folder, not hidden by the engine.
        if (list.owner == kNotesOwner)
            continue;
        // The prefix makes the reference the same ITEM form that hide and unhide accept, for
        // example "Stick/Vault.omb:1/0".
        const QString prefix = list.owner == kSystemOwner ? QString() : list.owner + QLatin1Char(':');
        for (const GroupModelPtr& group : *list.groups) {
            for (const FileModelPtr& item : group->fileModels) {
                // The reference uses the index fields stored in the group and item, not their
                // positions in the lists.
                const QString ref = prefix + QStringLiteral("%1/%2").arg(group->index).arg(item->fileIndex);
                if (!item->isHidden) {
                    // Listed in sight, and not there: whatever took it, Ombrel did not put it back.
                    if (!FileIO::existsNoFollow(item->path))
                        problems.append(QStringLiteral("%1 %2 is listed as visible, but nothing is at its place%3")
                                            .arg(ref, item->path,
                                                 engine.hasHiddenCopy(*item)
                                                     ? QStringLiteral(" (a hidden copy of it is in the vault)")
                                                     : QString()));
                    continue;
                }
                ++items;
                // Kept in its old format by a conversion: told, not read.
                if (VaultConversion::setAsideOf(*item)) {
                    problems.append(QStringLiteral("%1 %2").arg(ref, VaultConversion::setAsideProblem(*item).message()));
                    continue;
                }
                const HidingEngine::VerifyReport report = engine.verify(*item);
                files += report.files;
                // Problems found in the item's own files and anything foreign found in its store
                // are reported the same way.
                for (const Error& problem : report.problems + report.foreign)
                    problems.append(QStringLiteral("%1 %2").arg(ref, problem.message()));
            }
        }
    }
    // What the vaults keep beside the stores: lists, notes, thumbnails.
    const VaultCheck::Report rest = VaultCheck::checkAll(*vault->lists);
    problems += Error::messages(rest.problems);
    for (const Orphans::Store& orphan : Orphans::find(*vault->lists))
        problems.append(QStringLiteral("no item points to the store %1 ('ombrel-cli recover' brings it back)")
                            .arg(orphanText(orphan)));
    problems += Error::messages(VaultConversion::unfinishedConversions(*vault->lists));
    for (const QString& problem : std::as_const(problems))
        out() << "problem: " << problem << Qt::endl;
    if (!quiet)
        out() << items << " hidden items, " << files << " hidden files checked; " << rest.lists << " list files, "
              << rest.notes << " notes, " << rest.attachments << " attachments, " << rest.thumbnails
              << " thumbnails read" << Qt::endl;
    // --quiet only leaves out the summary; problems are printed either way. For three problems the
    // status comes from fail("3 problems found").
    return problems.isEmpty() ? kSuccess : fail(QStringLiteral("%1 problems found").arg(problems.size()));
}

// Three modes: with no option it only reports; --attach records stores as hidden items (at DIR
// when --to is given too); --to DIR alone restores the files into DIR.
int recover(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kRecoverHelp;
        return kSuccess;
    }
    bool attach = false;
    std::optional<QString> folder;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A "--to" with a missing or empty folder is reported as an unknown argument.
        if (args[i] == QLatin1String("--attach"))
            attach = true;
        else if (args[i] == QLatin1String("--to") && i + 1 < args.size() && !args[i + 1].isEmpty())
            folder = args[++i];
        else
            return usage(QStringLiteral("unknown argument %1").arg(args[i]), kRecoverHelp);
    }
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    // A vault on a drive that this computer does not know yet may hold lost stores too.
    openMountedVaults(*vault);
    const bool restore = folder && !attach;
    QList<Error> skipped;
    // What an earlier restore left half done is finished first: the stores
    // of items it wrote back whole go now, and are no orphans.
    if (restore) {
        // Restores left half done are finished before orphans are searched, so their stores are
        // not reported again.
        for (const QString& path : Orphans::finishRestores(*vault->lists, &skipped))
            out() << "restored: " << path << Qt::endl;
    }
    const QList<Orphans::Store> orphans = Orphans::find(*vault->lists);
    for (const Orphans::Store& orphan : orphans)
        out() << "orphan: " << orphanText(orphan) << Qt::endl;
    // Listed, and kept in their old format by a conversion: not orphans.
    for (const NamedList& list : allLists(*vault->lists)) {
        for (const GroupModelPtr& group : *list.groups) {
            for (const FileModelPtr& item : group->fileModels) {
                if (item->isHidden && VaultConversion::setAsideOf(*item))
                    out() << "set aside: " << VaultConversion::setAsideProblem(*item).message() << Qt::endl;
            }
        }
    }
    const QStringList notes = SecureNotes::unlistedNotes(*vault->lists);
    for (const QString& package : notes)
        out() << "unlisted note: " << package << Qt::endl;
    if (orphans.isEmpty() && notes.isEmpty())
        out() << "Every store in the vault belongs to an item." << Qt::endl;
    // Report-only runs, and runs with nothing found, end here. Anything finishRestores skipped is
    // still reported.
    if ((!attach && !restore) || (orphans.isEmpty() && notes.isEmpty()))
        return finish(Error::messages(skipped), vault->problems);

    // The folder is empty when --to was not given. The plan is made with the paths already listed
    // in the lists.
    auto planned = Orphans::plan(orphans, folder.value_or(QString()),
                                 restore ? Orphans::Use::Restore : Orphans::Use::Attach,
                                 Orphans::listedPaths(*vault->lists));
    if (!planned.ok())
        return fail(planned.error());
    // Unlisted notes are listed again in both modes, before the stores are attached or restored.
    auto listedNotes = SecureNotes::attachUnlistedNotes(*vault->lists, notes);
    if (!listedNotes.ok())
        return fail(listedNotes.error());
    for (const FileModelPtr& note : listedNotes.value())
        out() << "note listed again: " << note->name << " (" << note->path << ")" << Qt::endl;
    skipped += planned.value().skipped;
    if (restore) {
        const bool terminal = ::isatty(STDERR_FILENO);
        // Restoring decrypts with the local vault root, the master password and this machine's MAC
        // address.
        HidingEngine::Context context{VaultPaths::root(), vault->app.masterPassword(),
                                      MacAddress::current()};
        const QStringList restored =
            Orphans::restore(planned.value(), context, &skipped, [terminal](qsizetype done, qsizetype total) {
                if (terminal)
                    err() << "\r" << done << "/" << total << "   " << Qt::flush;
            });
        if (terminal)
            err() << "\r" << QString(20, QLatin1Char(' ')) << "\r" << Qt::flush;
        for (const QString& path : restored)
            out() << "restored: " << path << Qt::endl;
        return finish(Error::messages(skipped), vault->problems);
    }
    auto attached = Orphans::attach(*vault->lists, planned.value());
    if (!attached.ok())
        return fail(attached.error());
    for (const FileModelPtr& item : attached.value()) {
        // Items in the system list are shown as "g/i"; others carry their vault key first, so the
        // reference works with unhide.
        const QString prefix = item->groupName == kSystemOwner ? QString() : item->groupName + QLatin1Char(':');
        out() << "attached: " << prefix << item->groupIndex << "/" << item->fileIndex << " " << item->name << " -> "
              << item->path << Qt::endl;
    }
    if (!attached.value().isEmpty())
        out() << "Run 'ombrel-cli unhide GROUP/ITEM' to bring each back." << Qt::endl;
    return finish(Error::messages(skipped), vault->problems);
}

const char* const kGroupHelp =
    "Usage: ombrel-cli group add NAME\n"
    "       ombrel-cli group rename N NAME\n"
    "       ombrel-cli group delete N\n"
    "Makes, renames or deletes group N of the vault's file list (N as 'ombrel-cli list'\n"
    "shows it). A deleted group's items move to the first group; no file is touched.\n";

int group(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kGroupHelp;
        return kSuccess;
    }
    const QString action = args.value(0);
    // The count includes the action word: "add NAME" and "delete N" are 2 words, "rename N NAME"
    // is 3, and any other action gives -1.
    const qsizetype wanted = action == QLatin1String("add") ? 2 : action == QLatin1String("rename") ? 3
                           : action == QLatin1String("delete")                                        ? 2
                                                                                                      : -1;
    if (wanted < 0 || args.size() != wanted)
        return usage(QStringLiteral("group needs add NAME, rename N NAME or delete N"), kGroupHelp);
    // Only add takes no number; rename and delete need N as a plain decimal.
    const bool numbered = action == QLatin1String("add") || isNumber(args[1]);
    if (!numbered)
        return usage(QStringLiteral("N must be a group number"), kGroupHelp);
    // N has at most nine digits, so the conversion cannot overflow; add does not use the position.
    const qsizetype position = action == QLatin1String("add") ? 0 : args[1].toLongLong();
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    Vault& contents = *vault->contents;
    Result<void> done = success();
    // There is no group at that position when this is an empty pointer, and the !group branch
    // below reports it as not found.
    const GroupModelPtr group = vault->lists->groupDirList.value(position);
    if (action == QLatin1String("add")) {
        auto made = contents.createGroup(kSystemOwner, args[1]);
        if (made.ok())
            out() << "group " << made.value()->index << ": " << made.value()->name << Qt::endl;
        else
            done = made.failure();
    } else if (!group) {
        done = Error(Error::Code::NotFound, QStringLiteral("group %1").arg(position));
    } else if (action == QLatin1String("rename")) {
        done = contents.renameGroup(group, args[2]);
    } else {
        done = contents.deleteGroup(group);
    }
    // Changes are written with flush only after the change itself went through.
    if (done.ok())
        done = contents.flush();
    if (!done.ok())
        return fail(done.error());
    return finish({}, vault->problems);
}

const char* const kNoteHelp =
    "Usage: ombrel-cli note list\n"
    "       ombrel-cli note add TITLE        (the text is read from standard input)\n"
    "       ombrel-cli note show N\n"
    "       ombrel-cli note rename N TITLE\n"
    "       ombrel-cli note delete N\n"
    "       ombrel-cli note export N FILE    (writes the note as RTF)\n"
    "N is the note's number as 'ombrel-cli note list' shows it.\n";

int note(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kNoteHelp;
        return kSuccess;
    }
    const QString action = args.value(0);
    // The count includes the action word, so "note show 3" has 2 words.
    const QHash<QString, int> arity{{QStringLiteral("list"), 1},   {QStringLiteral("add"), 2},
                                    {QStringLiteral("show"), 2},   {QStringLiteral("rename"), 3},
                                    {QStringLiteral("delete"), 2}, {QStringLiteral("export"), 3}};
    if (!arity.contains(action) || args.size() != arity.value(action))
        return usage(QStringLiteral("note needs list, add TITLE, show N, rename N TITLE, delete N or export N FILE"),
                     kNoteHelp);
    const bool takesNumber = action != QLatin1String("list") && action != QLatin1String("add");
    if (takesNumber && !isNumber(args[1]))
        return usage(QStringLiteral("N must be a note number, not \"%1\"").arg(args[1]), kNoteHelp);
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    GroupLists& lists = *vault->lists;
    // The numbers that "note list" prints are positions in this list; add asks for the list again
    // to find its new note.
    const QList<FileModelPtr> notes = SecureNotes::notesToShow(lists, 1);

    if (action == QLatin1String("list")) {
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const auto parts = DisplayText::dateParts(QDateTime::fromSecsSinceEpoch(notes[i]->createDate));
            out() << i << "  " << notes[i]->name << "  "
                  << QStringLiteral("%1 %2,%3").arg(parts.value(QStringLiteral("month")), parts.value(QStringLiteral("day")),
                                                     parts.value(QStringLiteral("year")))
                  << Qt::endl;
        }
        return finish({}, vault->problems);
    }
    if (action == QLatin1String("add")) {
        QByteArray text;
        char buffer[65536];
        // All of standard input is read in 64 KiB pieces. The loop condition also keeps the last,
        // partial read at end of input, when read() fails but gcount() is not zero.
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0)
            text.append(buffer, std::cin.gcount());
        // The new note goes into the notes list's entry at position 1.
        auto made = vault->contents->addNote(lists.groupNoteList.value(1));
        if (!made.ok())
            return fail(made.error());
        QTextDocument document;
        // The bytes are read as UTF-8 and stored as plain text.
        document.setPlainText(QString::fromUtf8(text));
        auto saved = SecureNotes::saveNote(*made.value(), document);
        if (!saved.ok())
            return fail(saved.error());
        // The title is set after the text was saved, through the vault's rename.
        auto renamed = vault->contents->renameNote(made.value(), args[1]);
        if (!renamed.ok())
            return fail(renamed.error());
        // Prints the number the new note now has in the same listing that "note list" uses.
        out() << "note " << SecureNotes::notesToShow(lists, 1).indexOf(made.value()) << ": " << args[1] << Qt::endl;
        return finish({}, vault->problems);
    }
    const qsizetype n = args[1].toLongLong();
    if (n < 0 || n >= notes.size())
        return fail(QStringLiteral("There is no note %1").arg(args[1]));
    const FileModelPtr chosen = notes[n];
    Result<void> done = success();
    if (action == QLatin1String("show")) {
        QTextDocument document;
        done = SecureNotes::readNote(*chosen, document);
        // Line by line: the note's own line breaks stay, anything else
        // that would steer the terminal is shown escaped.
        if (done.ok()) {
            for (const QString& line : document.toPlainText().split(QLatin1Char('\n')))
                out() << line << Qt::endl;
        }
    } else if (action == QLatin1String("rename")) {
        done = vault->contents->renameNote(chosen, args[2]);
    } else if (action == QLatin1String("delete")) {
        done = vault->contents->deleteNote(chosen);
    } else {
        QTextDocument document;
        done = SecureNotes::readNote(*chosen, document);
        // The file is named relative to the current folder and written atomically as RTF.
        if (done.ok())
            done = FileIO::writeFileAtomically(QFileInfo(args[2]).absoluteFilePath(), RtfCodec::write(document));
    }
    if (!done.ok())
        return fail(done.error());
    return finish({}, vault->problems);
}

int init(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kInitHelp;
        return kSuccess;
    }
    QString dir;
    QString hint;
    VaultSetup::Format format = VaultSetup::Format::Sealed;
    // One folder and any of the options may come in any order; a second folder is refused.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--hint")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("--hint needs a text"), kInitHelp);
            hint = args.at(++i);
        } else if (arg == QLatin1String("--format")) {
            // A "--format" with no word after it reads as an empty string and is refused.
            const QString value = i + 1 < args.size() ? args.at(++i) : QString();
            if (value == QLatin1String("sealed"))
                format = VaultSetup::Format::Sealed;
            else if (value == QLatin1String("compatible"))
                format = VaultSetup::Format::Compatible;
            else
                return usage(QStringLiteral("--format is sealed or compatible"), kInitHelp);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("unknown option %1").arg(arg), kInitHelp);
        } else if (dir.isEmpty()) {
            dir = arg;
        } else {
            return usage(QStringLiteral("only one folder can be given"), kInitHelp);
        }
    }
    if (dir.isEmpty())
        return usage(QStringLiteral("init needs a folder"), kInitHelp);

    // The lock is held before the settings are read and kept until the command returns.
    InstanceLock lock;
    if (!lock.tryLock())
        return fail(lock.errorText());
    AppDelegate app;
    if (QString error; !settingsRead(app, &error))
        return fail(error);
    // A vault that is set up already is never replaced.
    if (!app.firstRun())
        return fail(QStringLiteral("A vault is already set up at %1").arg(VaultPaths::root()));

    auto password = PasswordInput::read(QStringLiteral("New password: "));
    if (!password)
        return fail(password.why(QStringLiteral("No password given")));
    // A password of only whitespace is refused; a password that is accepted is kept exactly as
    // typed, spaces included.
    if (password->trimmed().isEmpty())
        return fail(QStringLiteral("The password is empty"));
    auto confirmation = PasswordInput::read(QStringLiteral("Confirm password: "));
    if (!confirmation)
        return fail(confirmation.why(QStringLiteral("The password was not confirmed")));
    // The two entries must match exactly, character for character.
    if (*confirmation != *password)
        return fail(QStringLiteral("The passwords do not match"));

    auto created = VaultSetup::createVault(app, dir, *confirmation, hint, false, format);
    if (!created.ok())
        return fail(created.error());
    const QString path = created.value();

    // The lists are set up for the new vault; the first problem fails the command.
    GroupLists lists(app);
    const QList<Error> problems = lists.setUp();
    if (!problems.isEmpty())
        return fail(problems.first().message());
    out() << "Vault ready at " << path << Qt::endl;
    // Only a sealed vault gets a recovery key. If making it fails, the message adds that the vault
    // is ready and how to make one later.
    if (VaultKeys::isSealed(path)) {
        auto recovery = ChangePassword::makeRecoveryKey(app, *confirmation);
        if (!recovery.ok())
            return fail(recovery.failure().withNote(
                QStringLiteral("the vault is ready; make a recovery key with 'ombrel-cli recovery-key'")).message());
        printRecoveryKey(recovery.value());
    }
    return kSuccess;
}

int list(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kListHelp;
        return kSuccess;
    }
    bool json = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--json"))
            json = true;
        else
            return usage(QStringLiteral("unknown argument %1").arg(arg), kListHelp);
    }

    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    // Drive vaults not yet open are opened, so the listing covers every vault on a mounted drive.
    openMountedVaults(*vault);
    const QStringList& problems = vault->problems;

    const QList<NamedList> named = allLists(*vault->lists);
    if (json) {
        QJsonArray array;
        for (const NamedList& list : named)
            array.append(listToJson(list));
        out() << QJsonDocument(QJsonObject{{QStringLiteral("lists"), array}}).toJson(QJsonDocument::Indented);
    } else {
        for (const NamedList& list : named)
            printList(list);
    }
    // Standard output is flushed before any warning goes to standard error, so the listing appears
    // first when both go to one terminal.
    out().flush();
    // The lists are printed even with problems. The first problem becomes the failure and the rest
    // are warnings.
    for (qsizetype i = 1; i < problems.size(); ++i)
        err() << "ombrel-cli: warning: " << problems.at(i) << Qt::endl;
    return problems.isEmpty() ? kSuccess : fail(problems.first());
}

int strength(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kStrengthHelp;
        return kSuccess;
    }
    if (!args.isEmpty())
        return usage(QStringLiteral("strength takes no argument; the password is read from standard input"),
                     kStrengthHelp);
    auto password = PasswordInput::read(QStringLiteral("Password: "));
    if (!password)
        return fail(password.why(QStringLiteral("No password given")));
    // Prints both the numeric score and the level for the same password.
    out() << "score: " << PassStrength::checkPasswordStrength(*password) << Qt::endl;
    out() << "level: " << PassStrength::passwordLevel(*password) << Qt::endl;
    return kSuccess;
}

namespace {

const char* const kInfoHelp =
    "Usage: ombrel-cli info\n"
    "Prints where the vault is and the format it stores in (sealed or compatible).\n";

const char* const kPasswdHelp =
    "Usage: ombrel-cli passwd [--hint TEXT]\n"
    "Changes the master password: the current password, then the new one twice, from\n"
    "the terminal or as lines of standard input. The hint stays unless --hint gives a\n"
    "new one; a hint is needed. A sealed vault's key is wrapped under the new password\n"
    "(the hidden items are not rewritten).\n";


} // namespace

// Reports the vault without asking the password: it only reads the settings, the folder and the
// key file's header.
int info(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kInfoHelp;
        return kSuccess;
    }
    if (!args.isEmpty())
        return usage(QStringLiteral("info takes no arguments"), kInfoHelp);
    AppDelegate app;
    if (QString error; !settingsRead(app, &error))
        return fail(error);
    if (app.firstRun()) {
        const QStringList problems = app.loadProblems();
        return fail(problems.isEmpty() ? QStringLiteral("No vault is set up yet: run 'ombrel-cli init DIR' first")
                                       : problems.join(QLatin1Char(' ')));
    }
    const QString root = VaultPaths::root();
    out() << "path: " << root << Qt::endl;
    if (!FileIO::isDirectory(root)) {
        out() << "format: unknown (the vault folder is not there)" << Qt::endl;
        return kFailure;
    }
    // The format the settings record; settings from before it was kept say
    // nothing, and the folder tells.
    const Credential::VaultRecord record = Credential::recordOf(app.settings());
    // The format in the settings wins. Settings that record none leave the decision to the
    // evidence found in the vault folder.
    const bool sealed = record.format == Credential::VaultRecord::Format::Unknown
        ? VaultKeys::hasSealedEvidence(root)
        : record.format == Credential::VaultRecord::Format::Sealed;
    out() << "format: " << (sealed ? "sealed" : "compatible") << Qt::endl;
    if (const auto to = VaultConversion::pendingConversion(root))
        out() << "conversion: to " << (*to == VaultConversion::Format::Sealed ? "sealed" : "compatible")
              << ", started and not finished (run the same 'ombrel-cli convert' again to finish it)" << Qt::endl;
    if (!sealed)
        return kSuccess;
    // The key file is read with a 64 KiB limit before its header is inspected.
    auto file = FileIO::readFile(VaultKeys::keyFilePath(root), 64 * 1024);
    auto header = file.ok() ? SealedFormat::KeyFile::inspect(file.value())
                            : Result<SealedFormat::KeyFile::Header>(file.failure());
    if (!header.ok()) {
        // An unreadable header is reported as damaged when a file is there, and as missing when
        // nothing is at its path; both give kFailure.
        out() << "key file: " << (FileIO::existsNoFollow(VaultKeys::keyFilePath(root)) ? "damaged" : "missing")
              << Qt::endl;
        return kFailure;
    }
    out() << "recovery key: "
          << (header.value().hasRecovery ? "made" : "none (make one with 'ombrel-cli recovery-key')") << Qt::endl;
    return kSuccess;
}

int recoveryKey(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kRecoveryKeyHelp;
        return kSuccess;
    }
    if (!args.isEmpty())
        return usage(QStringLiteral("unknown argument %1").arg(args.first()), kRecoveryKeyHelp);
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    // The password that openVault checked is used to make the key.
    auto made = ChangePassword::makeRecoveryKey(vault->app, vault->app.masterPassword());
    if (!made.ok())
        return fail(made.error());
    printRecoveryKey(made.value());
    return kSuccess;
}

int resetPassword(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kResetPasswordHelp;
        return kSuccess;
    }
    std::optional<QString> newHint;
    if (const auto refused = hintOption(args, kResetPasswordHelp, &newHint))
        return *refused;
    InstanceLock lock;
    if (!lock.tryLock())
        return fail(lock.errorText());
    AppDelegate app;
    if (QString error; !setUpSettings(app, &error))
        return fail(error);
    // Each read runs only when the one before succeeded; otherwise the failed result is carried
    // forward, so repeat holds the first failure and its reason.
    const auto code = PasswordInput::read(QStringLiteral("Recovery key: "));
    const auto fresh = code ? PasswordInput::read(QStringLiteral("New password: ")) : code;
    const auto repeat = fresh ? PasswordInput::read(QStringLiteral("Confirm new password: ")) : fresh;
    if (!repeat)
        return fail(repeat.why(QStringLiteral("The recovery key and the new password twice are needed")));
    ChangePassword::Request request;
    request.newPassword = *fresh;
    request.repeat = *repeat;
    // Without --hint the stored hint is kept.
    request.hint = newHint.value_or(Credential::hint(app.settings()));
    auto reset = ChangePassword::resetWithRecoveryKey(app, *code, request);
    if (!reset.ok())
        return fail(reset.error());
    if (ChangePassword::warnsWeak(request.newPassword))
        err() << "ombrel-cli: warning: the new password is weak" << Qt::endl;
    out() << "The master password was set with the recovery key; the recovery key still works" << Qt::endl;
    return kSuccess;
}

int passwd(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kPasswdHelp;
        return kSuccess;
    }
    std::optional<QString> newHint;
    if (const auto refused = hintOption(args, kPasswdHelp, &newHint))
        return *refused;
    InstanceLock lock;
    if (!lock.tryLock())
        return fail(lock.errorText());
    AppDelegate app;
    if (QString error; !setUpSettings(app, &error))
        return fail(error);
    ChangePassword::Request request;
    const auto old = PasswordInput::read(QStringLiteral("Current password: "));
    const auto fresh = old ? PasswordInput::read(QStringLiteral("New password: ")) : old;
    const auto repeat = fresh ? PasswordInput::read(QStringLiteral("Confirm new password: ")) : fresh;
    if (!repeat)
        return fail(repeat.why(QStringLiteral("The current password and the new one twice are needed")));
    request.oldPassword = *old;
    request.newPassword = *fresh;
    request.repeat = *repeat;
    request.hint = newHint.value_or(Credential::hint(app.settings()));
    // Each refusal gets its own message, and nothing is stored unless checkMaster returns None.
    switch (ChangePassword::checkMaster(app, request)) {
    case ChangePassword::Refusal::WrongOldPassword:
        return fail(QStringLiteral("Wrong password"));
    case ChangePassword::Refusal::EmptyNewPassword:
        return fail(QStringLiteral("The new password is empty"));
    case ChangePassword::Refusal::RepeatDiffers:
        return fail(QStringLiteral("The new passwords do not match"));
    case ChangePassword::Refusal::EmptyHint:
        return fail(QStringLiteral("A password hint is needed: give one with --hint TEXT"));
    case ChangePassword::Refusal::None:
        break;
    }
    // The new password is stored only after every check above has passed.
    auto stored = ChangePassword::storeMasterPassword(app, request);
    if (!stored.ok())
        return fail(stored.error());
    if (ChangePassword::warnsWeak(request.newPassword))
        err() << "ombrel-cli: warning: the new password is weak" << Qt::endl;
    out() << "The master password was changed" << Qt::endl;
    return kSuccess;
}

namespace {

const char* const kConvertHelp =
    "Usage: ombrel-cli convert --to sealed|compatible [--vault VAULT]\n"
    "Writes every hidden item, note, thumbnail and list of the vault again in the other\n"
    "stored format, item by item. Each item's new copy is checked whole before its old\n"
    "one goes; an interrupted conversion goes on where it stopped when it is started\n"
    "again. The compatible format keeps the password recoverable from hidden files and\n"
    "most content readable: convert to it only when another program must read the vault.\n"
    "An item whose hidden copy cannot be read whole does not stop the conversion: it is\n"
    "set aside, its hidden copy kept as it was (in the old format, in the folder\n"
    ".ombrel-set-aside of the vault), and each one is printed (\"set aside: ...\"). The\n"
    "command then exits 1, with the vault converted. Running it again (even to the format\n"
    "the vault has now) tries the set-aside items again; 'ombrel-cli remove' removes one,\n"
    "with its kept copy.\n"
    "  --vault VAULT  converts the vault on a removable drive named VOLUME/FOLDER\n"
    "                 (e.g. Stick/Vault.omb) instead of this computer's vault; its own\n"
    "                 password is asked when the master password does not open it. A\n"
    "                 drive pulled out in the middle loses nothing: connect it again and\n"
    "                 run the same command to go on.\n";

// The password of the drive vault key, opening the vault first when it is
// not open yet; asked when the master password is not the vault's own.
std::optional<QString> driveVaultPassword(OpenVault& vault, const QString& key, QString* error)
{
    // The open is first tried without a password. Only when it answers NeedsPassword is the
    // vault's own password asked, and the open tried again with it.
    std::optional<QString> typed;
    if (!vault.lists->portableLists || !vault.lists->portableLists->contains(key)) {
        const QString path = Volumes::pathOnVolumes(key);
        auto opened = PortableVaults::openWith(*vault.lists, vault.app, path, std::nullopt);
        if (opened.outcome == PortableVaults::Opened::NeedsPassword) {
            typed = vault.questions.vaultPassword(key);
            if (!typed) {
                *error = QStringLiteral("No password was given for the vault %1").arg(key);
                return std::nullopt;
            }
            opened = PortableVaults::openWith(*vault.lists, vault.app, path, typed);
        }
        if (opened.outcome != PortableVaults::Opened::Yes) {
            *error = opened.problems.isEmpty() ? QStringLiteral("The vault %1 was not opened").arg(key)
                                               : Error::messages(opened.problems).join(QLatin1Char(' '));
            return std::nullopt;
        }
        // Problems from an open that went through are printed, but do not stop the conversion.
        for (const Error& problem : std::as_const(opened.problems))
            err() << "ombrel-cli: " << problem.message() << Qt::endl;
    }
    // A password that opened the vault is that vault's own, so it is used as it is.
    if (typed)
        return typed;
    // The master password is used when it is the vault's own; otherwise the vault's password is
    // asked.
    if (VaultConversion::isVaultPassword(*vault.lists, key, vault.app.masterPassword()))
        return vault.app.masterPassword();
    typed = vault.questions.vaultPassword(key);
    if (!typed)
        *error = QStringLiteral("No password was given for the vault %1").arg(key);
    return typed;
}

} // namespace

int convert(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kConvertHelp;
        return kSuccess;
    }
    QString format;
    QString vaultKey;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // --to and --vault are each taken once; a second one is an unknown argument. cleanPath
        // turns, for example, "Stick//Vault.omb/" into "Stick/Vault.omb".
        if (arg == QLatin1String("--to") && i + 1 < args.size() && format.isEmpty())
            format = args.at(++i);
        else if (arg == QLatin1String("--vault") && i + 1 < args.size() && vaultKey.isEmpty())
            vaultKey = QDir::cleanPath(args.at(++i));
        else
            return usage(QStringLiteral("unknown argument %1").arg(arg), kConvertHelp);
    }
    if (format != QLatin1String("sealed") && format != QLatin1String("compatible"))
        return usage(QStringLiteral("convert needs --to sealed or --to compatible"), kConvertHelp);
    if (!vaultKey.isEmpty() && !GroupLists::isValidVaultKey(vaultKey))
        return usage(QStringLiteral("--vault needs a vault on a removable drive as VOLUME/FOLDER, e.g. Stick/Vault.omb"),
                     kConvertHelp);
    const auto to = format == QLatin1String("sealed") ? VaultConversion::Format::Sealed
                                                      : VaultConversion::Format::Compatible;
    QString error;
    auto vault = openVault(&error);
    if (!vault)
        return fail(error);
    // Problems from opening are printed but do not stop the conversion.
    for (const QString& problem : std::as_const(vault->problems))
        err() << "ombrel-cli: " << problem << Qt::endl;
    VaultConversion::Target target{vaultKey, vault->app.masterPassword(),
                                   SecureErase::choiceFrom(vault->app.settings())};
    if (!vaultKey.isEmpty()) {
        const auto password = driveVaultPassword(*vault, vaultKey, &error);
        if (!password)
            return fail(error);
        target.password = *password;
    }
    if (to == VaultConversion::Format::Compatible)
        err() << "ombrel-cli: warning: the compatible format keeps the password recoverable from every hidden file "
                 "and most content readable"
              << Qt::endl;
    // This computer's vault changes the format the settings record for it:
    // the change under way first, the new format once it is done.
    if (vaultKey.isEmpty()) {
        // If the pending format cannot be recorded, the command stops before anything is
        // converted.
        auto recorded = Credential::recordFormat(vault->app, VaultPaths::root(),
                                                 to == VaultConversion::Format::Sealed
                                                     ? Credential::VaultRecord::Format::Sealed
                                                     : Credential::VaultRecord::Format::Compatible);
        if (!recorded.ok())
            return fail(recorded.error());
    }
    int shown = -1;
    // A line is printed when the tens digit of the percentage changes. With total 40: done 4 is
    // 10% and prints; done 5 is 12% and does not. shown starts at -1 and -1 / 10 is 0, so a first
    // value under 10% prints nothing; total 0 counts as 100%.
    auto converted = VaultConversion::convert(*vault->lists, target, to, [&shown](int done, int total) {
        const int percent = total > 0 ? done * 100 / total : 100;
        if (percent / 10 != shown / 10) {
            shown = percent;
            out() << "converted " << done << " of " << total << Qt::endl;
        }
    });
    const QString named = vaultKey.isEmpty() ? QStringLiteral("The vault") : QStringLiteral("The vault ") + vaultKey;
    // Run again after a conversion that was cut short, and finished since
    // by the opening of the vault: there is nothing left to do.
    const QString root = vaultKey.isEmpty() ? VaultPaths::root() : Volumes::pathOnVolumes(vaultKey);
    // A refusal while the vault already has the wanted format means an earlier run was finished
    // when the vault was opened: this is success.
    if (!converted.ok() && converted.errorCode() == Error::Code::Refused && VaultConversion::currentFormat(root) == to) {
        if (vaultKey.isEmpty()) {
            // Recorded with no format given, unlike the pending record made before the conversion;
            // a failure here is only a warning.
            if (auto recorded = Credential::recordFormat(vault->app, root); !recorded.ok())
                err() << "ombrel-cli: warning: " << recorded.error() << Qt::endl;
        }
        out() << named << " is " << format << " already: nothing to convert" << Qt::endl;
        return kSuccess;
    }
    if (!converted.ok())
        return fail(converted.error());
    if (vaultKey.isEmpty()) {
        if (auto recorded = Credential::recordFormat(vault->app, VaultPaths::root()); !recorded.ok())
            err() << "ombrel-cli: warning: " << recorded.error() << Qt::endl;
    }
    out() << named << " is " << format << " now: " << converted.value().items << " hidden items and "
          << converted.value().notes << " notes were written again" << Qt::endl;
    const QList<Error>& setAside = converted.value().setAside;
    for (const Error& item : setAside)
        out() << "set aside: " << item.message() << Qt::endl;
    if (setAside.isEmpty())
        return kSuccess;
    // The vault is converted, but the status is a failure for as long as any item stays set aside.
    return fail(QStringLiteral("set aside, as they were: %1 of the hidden items, which could not be converted. Run the "
                               "same command again to try them again, or remove them")
                    .arg(setAside.size()));
}

} // namespace Commands
