#include "JobJournal.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "format/VaultKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kOperations[] = {"hide", "unhide"};
const char* const kPhases[] = {"copy", "remove-source", "restore", "remove-store", "done"};

template <typename E, size_t N>
std::optional<E> parseName(const QString& text, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return E(i);
    }
    return std::nullopt;
}

QByteArray recordId(const QString& file)
{
    return QByteArrayLiteral("job/") + QFileInfo(file).fileName().toUtf8();
}

QString folderOf(const QString& root)
{
    return root + QLatin1Char('/') + QLatin1String(JobJournal::kFolderName);
}

} // namespace

QString JobJournal::fileFor(const QString& root, const FileModel& item)
{
    QString id = item.encryptedPath;
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folderOf(root) + QLatin1Char('/') + id + QStringLiteral(".json");
}

namespace {

Result<void> writeRecord(const QString& root, const FileModel& item, JobJournal::Operation operation,
                         JobJournal::Phase phase, FileIO::Sync sync)
{
    const QJsonObject object{{QStringLiteral("operation"), QLatin1String(kOperations[int(operation)])},
                             {QStringLiteral("phase"), QLatin1String(kPhases[int(phase)])},
                             {QStringLiteral("path"), item.path},
                             {QStringLiteral("name"), item.name},
                             {QStringLiteral("encryptedPath"), item.encryptedPath},
                             {QStringLiteral("groupName"), item.groupName}};
    const QString file = JobJournal::fileFor(root, item);
    // Sealed in a sealed vault: the record names the item and its path.
    auto stored = VaultKeys::encode(root, recordId(file), QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!stored.ok())
        return stored.failure();
    return FileIO::writeFileAtomically(file, stored.value(), sync);
}

// Only ever inside an existing vault folder: a drive that went away must
// not have its folder made again on this computer's disk.
Result<void> makeFolder(const QString& root)
{
    if (!FileIO::isDirectory(root))
        return Error{Error::Code::NotFound, root, QStringLiteral("the vault folder (is its drive connected?)")};
    if (::mkdir(QFile::encodeName(folderOf(root)).constData(), 0700) != 0 && errno != EEXIST)
        return Error::io(Error::Code::WriteFailed, folderOf(root), errno);
    return success();
}

} // namespace

Result<void> JobJournal::write(const QString& root, const FileModel& item, Operation operation, Phase phase,
                              FileIO::Sync sync)
{
    auto made = makeFolder(root);
    if (!made.ok())
        return made;
    return writeRecord(root, item, operation, phase, sync);
}

Result<void> JobJournal::writeAll(const QString& root, const QList<FileModelPtr>& items, Operation operation,
                                  Phase phase)
{
    auto made = makeFolder(root);
    if (!made.ok())
        return made;
    for (const FileModelPtr& item : items) {
        auto written = writeRecord(root, *item, operation, phase, FileIO::Sync::Nothing);
        if (!written.ok())
            return written;
    }
    return FileIO::syncFileSystem(folderOf(root));
}

Result<void> JobJournal::remove(const QString& root, const FileModel& item)
{
    const QString file = fileFor(root, item);
    if (!QFile::exists(file))
        return success();
    if (!QFile::remove(file))
        return Error{Error::Code::RemoveFailed, file};
    const int fd = ::open(QFile::encodeName(folderOf(root)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return success();
}

void JobJournal::removeAll(const QString& root, const QList<FileModelPtr>& items)
{
    bool removed = false;
    for (const FileModelPtr& item : items) {
        const QByteArray file = QFile::encodeName(fileFor(root, *item));
        removed = ::unlink(file.constData()) == 0 || removed;
    }
    if (!removed)
        return;
    const int fd = ::open(QFile::encodeName(folderOf(root)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QList<JobJournal::Entry> JobJournal::entries(const QString& root, QList<Error>* problems)
{
    QList<Entry> found;
    const QDir dir(folderOf(root));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString& name : files) {
        const QString file = dir.filePath(name);
        auto bytes = FileIO::readFile(file, 1024 * 1024);
        auto plain = bytes.ok() ? VaultKeys::decode(root, recordId(file), bytes.value()) : Result<QByteArray>(bytes.failure());
        const QJsonObject object = plain.ok() ? QJsonDocument::fromJson(plain.value()).object() : QJsonObject();
        const auto operation = parseName<Operation>(object.value(QStringLiteral("operation")).toString(), kOperations);
        const auto phase = parseName<Phase>(object.value(QStringLiteral("phase")).toString(), kPhases);
        Entry entry;
        entry.path = object.value(QStringLiteral("path")).toString();
        entry.name = object.value(QStringLiteral("name")).toString();
        entry.encryptedPath = object.value(QStringLiteral("encryptedPath")).toString();
        entry.groupName = object.value(QStringLiteral("groupName")).toString();
        entry.file = file;
        if (!operation || !phase || entry.path.isEmpty() || entry.encryptedPath.isEmpty()) {
            if (problems)
                problems->append(Error{Error::Code::Damaged, file, QStringLiteral("an unreadable job record, left as it is")});
            continue;
        }
        entry.operation = *operation;
        entry.phase = *phase;
        found.append(entry);
    }
    return found;
}

void JobJournal::removeLeftovers(const QString& root)
{
    const QDir dir(folderOf(root));
    const QStringList leftovers =
        dir.entryList({QStringLiteral(".*.json.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
    // Half-written records from before a crash, never read: one that stays is only logged.
    for (const QString& name : leftovers) {
        if (auto removed = FileIO::removeTree(dir.filePath(name)); !removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }
}
