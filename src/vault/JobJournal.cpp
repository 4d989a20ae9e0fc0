#include "JobJournal.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <optional>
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
    // Each phase is a line added to the item's record: no file is made or
    // replaced for it. The newline before it ends a line a crash may have
    // cut short, so that this one reads whole.
    QByteArray line = SealedFormat::looksSealed(stored.value()) ? stored.value().toBase64() : stored.value();
    line.prepend('\n');
    line.append('\n');
    return FileIO::appendToFile(file, line, sync);
}

struct Record
{
    JobJournal::Operation operation;
    JobJournal::Phase phase;
    QJsonObject object;
};

std::optional<Record> readRecord(const QString& root, const QString& file, const QByteArray& stored, bool encoded)
{
    QByteArray bytes = stored;
    if (encoded) {
        auto decoded = QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    }
    auto plain = VaultKeys::decode(root, recordId(file), bytes);
    if (!plain.ok())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(plain.value(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto operation = parseName<JobJournal::Operation>(object.value(QStringLiteral("operation")).toString(), kOperations);
    const auto phase = parseName<JobJournal::Phase>(object.value(QStringLiteral("phase")).toString(), kPhases);
    if (!operation || !phase || object.value(QStringLiteral("path")).toString().isEmpty()
        || object.value(QStringLiteral("encryptedPath")).toString().isEmpty())
        return std::nullopt;
    return Record{*operation, *phase, object};
}

// The item's latest record: its last whole line. A file written whole at
// once (as earlier versions did) is one record.
std::optional<Record> latestRecord(const QString& root, const QString& file, const QByteArray& content)
{
    if (auto whole = readRecord(root, file, content, false))
        return whole;
    const bool sealed = VaultKeys::isSealed(root);
    const QList<QByteArray> lines = content.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->isEmpty())
            continue;
        if (auto record = readRecord(root, file, *line, sealed))
            return record;
    }
    return std::nullopt;
}

// Nothing but what a write cut short by a crash leaves: no byte, or zeros.
bool neverWritten(const QByteArray& content)
{
    return std::all_of(content.cbegin(), content.cend(), [](char c) { return c == '\0'; });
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
        if (bytes.ok() && neverWritten(bytes.value())) {
            // The first record of a step that never began: its write had not
            // reached the disk, and the step waits for it to.
            OMB_LOG("job:empty %s", qUtf8Printable(name));
            if (::unlink(QFile::encodeName(file).constData()) != 0)
                OMB_WARN("%s could not be removed: %s", qUtf8Printable(file), qUtf8Printable(FileIO::systemError(errno)));
            continue;
        }
        const auto record = bytes.ok() ? latestRecord(root, file, bytes.value()) : std::nullopt;
        if (!record) {
            if (problems)
                problems->append(Error{Error::Code::Damaged, file, QStringLiteral("an unreadable job record, left as it is")});
            continue;
        }
        Entry entry;
        entry.operation = record->operation;
        entry.phase = record->phase;
        entry.path = record->object.value(QStringLiteral("path")).toString();
        entry.name = record->object.value(QStringLiteral("name")).toString();
        entry.encryptedPath = record->object.value(QStringLiteral("encryptedPath")).toString();
        entry.groupName = record->object.value(QStringLiteral("groupName")).toString();
        entry.file = file;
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
