/*
 * Entry point of ombrel-cli. It installs the escaping log handler and creates the core
 * application. It then restores the application's chosen language and dispatches on the first
 * argument. Each command function gets the remaining words, and its return value becomes the
 * process exit status. Help and version are handled here; anything unrecognised prints the help to
 * standard error with the usage status.
 */
#include "Commands.h"
#include "Terminal.h"
#include "OmbrelVersion.h"
#include "app/Localization.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>

namespace {

// Printed to standard output with status 0 when asked for. It goes to standard error with status 2
// when the command is missing or unknown.
const char* const kHelp =
    "Usage: ombrel-cli COMMAND [OPTIONS]\n"
    "Works on the same vault and settings as the Ombrel application.\n"
    "\n"
    "Commands:\n"
    "  init DIR [--hint TEXT] [--format sealed|compatible]\n"
    "                           set up a new vault folder\n"
    "  list [--json]            show the lists of the vault\n"
    "  strength                 rate the strength of a password\n"
    "  add PATH... [--group N]  add files and folders and hide them\n"
    "  hide ITEM...             hide visible items (ITEM: group/item, as list shows)\n"
    "  unhide ITEM...           put hidden items back where they were\n"
    "  remove ITEM...           remove items from the list (unhiding them first)\n"
    "  verify                   check every hidden file of the vault\n"
    "  recover [--attach] [--to DIR]  find stores no item points to, and attach them\n"
    "  group add NAME | rename N NAME | delete N   manage the groups of the file list\n"
    "  note list | add TITLE | show N | rename N TITLE | delete N | export N FILE\n"
    "  info                     where the vault is and its stored format\n"
    "  passwd [--hint TEXT]     change the master password\n"
    "  recovery-key             make a new recovery key for a sealed vault and show it once\n"
    "  reset-password [--hint TEXT]  set a new master password with the recovery key\n"
    "  convert --to sealed|compatible [--vault VAULT]\n"
    "                                   write the vault (or a drive's) again in the other format\n"
    "\n"
    "Passwords are read from the terminal without echo, or from standard input\n"
    "one per line. 'ombrel-cli COMMAND --help' tells more.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Installed before the application object exists, so messages logged while it is constructed
    // also pass through shown().
    Terminal::installLogHandler();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));

    // Default group names follow the language chosen in the application.
    Localization::instance().restoreLanguage(DefaultsStore());

    // mid(1) drops the program name, leaving only the words the user typed.
    QStringList args = QCoreApplication::arguments().mid(1);
    Terminal::Printer& out = Terminal::out();
    Terminal::Printer& err = Terminal::err();
    // Running with no words at all is a usage error, not a request for help.
    if (args.isEmpty()) {
        err << kHelp;
        return Commands::kUsage;
    }
    // takeFirst removes the command name, so each command sees only the words after it.
    const QString command = args.takeFirst();
    // These spellings count only as the first word; "COMMAND --help" is passed on to that command.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out << kHelp;
        return Commands::kSuccess;
    }
    if (command == QLatin1String("--version")) {
        out << "ombrel-cli " << OMBREL_VERSION << Qt::endl;
        return Commands::kSuccess;
    }
    // Matching is exact and case-sensitive, and each name is distinct, so the order of these tests
    // does not change which command runs.
    if (command == QLatin1String("init"))
        return Commands::init(args);
    if (command == QLatin1String("list"))
        return Commands::list(args);
    if (command == QLatin1String("strength"))
        return Commands::strength(args);
    if (command == QLatin1String("add"))
        return Commands::add(args);
    if (command == QLatin1String("hide"))
        return Commands::hide(args);
    if (command == QLatin1String("unhide"))
        return Commands::unhide(args);
    if (command == QLatin1String("remove"))
        return Commands::remove(args);
    if (command == QLatin1String("verify"))
        return Commands::verify(args);
    if (command == QLatin1String("recover"))
        return Commands::recover(args);
    if (command == QLatin1String("group"))
        return Commands::group(args);
    if (command == QLatin1String("info"))
        return Commands::info(args);
    if (command == QLatin1String("passwd"))
        return Commands::passwd(args);
    if (command == QLatin1String("recovery-key"))
        return Commands::recoveryKey(args);
    if (command == QLatin1String("reset-password"))
        return Commands::resetPassword(args);
    if (command == QLatin1String("convert"))
        return Commands::convert(args);
    if (command == QLatin1String("note"))
        return Commands::note(args);
    // The unknown word is a QString from the command line, so the printer escapes any control
    // characters in it before the help follows.
    err << "ombrel-cli: unknown command " << command << Qt::endl << kHelp;
    return Commands::kUsage;
}
