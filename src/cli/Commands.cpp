#include "Commands.h"

#include "PasswordInput.h"
#include "access/Credential.h"
#include "access/PassStrength.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "engine/HelpClass.h"
#include "model/GroupLists.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace Commands {

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString& message)
{
    err() << "ombrel-cli: " << message << Qt::endl;
    return kFailure;
}

int usage(const QString& message, const char* help)
{
    err() << "ombrel-cli: " << message << Qt::endl << help;
    err().flush();
    return kUsage;
}

bool wantsHelp(const QStringList& args)
{
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

const char* const kInitHelp =
    "Usage: ombrel-cli init DIR [--hint TEXT]\n"
    "Creates the vault folder DIR (\".omb\" is added when missing) and sets up Ombrel\n"
    "to use it, as the first-run wizard does. The master password is asked twice\n"
    "(or read from the first two lines of standard input).\n";

const char* const kListHelp =
    "Usage: ombrel-cli list [--json]\n"
    "Asks for the master password, then prints the system list, the notes list and\n"
    "the list of every portable vault whose volume is mounted, group by group.\n";

const char* const kStrengthHelp =
    "Usage: ombrel-cli strength\n"
    "Reads one password and prints its strength score and level (0 to 4).\n";

// Asks for the master password and checks it against the stored verifier.
bool unlock(AppDelegate& app, QString* error)
{
    if (app.firstRun()) {
        *error = QStringLiteral("No vault is set up yet: run 'ombrel-cli init DIR' first");
        return false;
    }
    auto typed = PasswordInput::read(QStringLiteral("Password: "));
    if (!typed) {
        *error = QStringLiteral("No password given");
        return false;
    }
    if (!Credential::checkPassword(app.settings(), *typed)) {
        *error = QStringLiteral("Wrong password");
        return false;
    }
    app.setMasterPassword(*typed);
    return true;
}

struct NamedList
{
    QString kind;
    QString owner;
    const GroupList* groups;
};

QList<NamedList> allLists(const GroupLists& lists)
{
    QList<NamedList> result{{QStringLiteral("system"), kSystemOwner, &lists.groupDirList},
                            {QStringLiteral("notes"), kNotesOwner, &lists.groupNoteList}};
    if (lists.UPLibrary) {
        for (auto it = lists.UPLibrary->constBegin(); it != lists.UPLibrary->constEnd(); ++it)
            result.append({QStringLiteral("portable"), it.key(), &it.value()});
    }
    return result;
}

QString stateText(const FileModel& item)
{
    return item.isEncrtypt ? QStringLiteral("hidden") : QStringLiteral("visible");
}

QJsonObject listToJson(const NamedList& list)
{
    QJsonArray groups;
    for (const GroupModelPtr& group : *list.groups) {
        QJsonArray items;
        for (const FileModelPtr& item : group->fileModels) {
            items.append(QJsonObject{{QStringLiteral("index"), item->fileIndex},
                                     {QStringLiteral("name"), item->name},
                                     {QStringLiteral("path"), item->path},
                                     {QStringLiteral("state"), stateText(*item)},
                                     {QStringLiteral("size"), HelpClass::sizeText(item->fileSize)},
                                     {QStringLiteral("fileSize"), item->fileSize}});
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
    out() << (list.kind == QLatin1String("portable") ? QStringLiteral("Portable vault ") + list.owner
              : list.kind == QLatin1String("notes")  ? QStringLiteral("Notes")
                                                     : QStringLiteral("Files"))
          << Qt::endl;
    for (const GroupModelPtr& group : *list.groups) {
        if (group->isAddItem)
            continue;
        out() << "  [" << group->index << "] " << group->name << (group->isHeader ? " (section)" : "")
              << Qt::endl;
        for (const FileModelPtr& item : group->fileModels) {
            out() << "      " << item->fileIndex << "  " << item->name << "  " << item->path << "  "
                  << stateText(*item) << "  " << HelpClass::sizeText(item->fileSize) << Qt::endl;
        }
    }
}

} // namespace

int init(const QStringList& args)
{
    if (wantsHelp(args)) {
        out() << kInitHelp;
        return kSuccess;
    }
    QString dir;
    QString hint;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--hint")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("--hint needs a text"), kInitHelp);
            hint = args.at(++i);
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

    AppDelegate app;
    if (!app.firstRun())
        return fail(QStringLiteral("A vault is already set up at %1").arg(HelpClass::AppRootDirKey()));

    auto password = PasswordInput::read(QStringLiteral("New password: "));
    if (!password)
        return fail(QStringLiteral("No password given"));
    if (password->isEmpty())
        return fail(QStringLiteral("The password is empty"));
    auto confirmation = PasswordInput::read(QStringLiteral("Confirm password: "));
    if (!confirmation)
        return fail(QStringLiteral("The password was not confirmed"));
    if (*confirmation != *password)
        return fail(QStringLiteral("The passwords do not match"));

    QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (!path.endsWith(QLatin1String(".omb")))
        path += QStringLiteral(".omb");
    auto made = FileIO::makeDirectories(path);
    OMB_LOG("createFolder.error:%s", made.ok() ? "(null)" : qUtf8Printable(made.error()));
    if (!made.ok())
        return fail(made.error());

    Settings& settings = app.settings();
    settings.setValue(SettingsKeys::RootDir, path);
    DefaultsStore defaults;
    defaults.setValue(SettingsKeys::RootDir, path);
    auto synced = defaults.sync();
    if (!synced.ok())
        return fail(synced.error());
    settings.setValue(SettingsKeys::WindowWidth, 800);
    settings.setValue(SettingsKeys::WindowHeight, 500);
    settings.setValue(SettingsKeys::FirstRun, true);
    auto stored = Credential::storePassword(settings, *confirmation, hint);
    if (!stored.ok())
        return fail(stored.error());
    auto saved = app.updateSettings();
    if (!saved.ok())
        return fail(saved.error());
    app.setMasterPassword(*confirmation);

    GroupLists lists(app);
    const QStringList problems = lists.setUp();
    if (!problems.isEmpty())
        return fail(problems.first());
    out() << "Vault ready at " << path << Qt::endl;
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

    AppDelegate app;
    QString error;
    if (!unlock(app, &error))
        return fail(error);
    GroupLists lists(app);
    const QStringList problems = lists.setUp();

    const QList<NamedList> named = allLists(lists);
    if (json) {
        QJsonArray array;
        for (const NamedList& list : named)
            array.append(listToJson(list));
        out() << QJsonDocument(QJsonObject{{QStringLiteral("lists"), array}}).toJson(QJsonDocument::Indented);
    } else {
        for (const NamedList& list : named)
            printList(list);
    }
    out().flush();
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
        return fail(QStringLiteral("No password given"));
    out() << "score: " << PassStrength::checkPasswordStrength(*password) << Qt::endl;
    out() << "level: " << PassStrength::passwordLevel(*password) << Qt::endl;
    return kSuccess;
}

} // namespace Commands
