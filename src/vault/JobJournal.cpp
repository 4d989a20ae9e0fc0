#include "JobJournal.h"

#include "core/Dir.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "engine/Manifest.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>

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

// Where an earlier version kept an item's record: a file of its own.
QString ownFileOf(const QString& root, const QString& encryptedPath)
{
    QString id = encryptedPath;
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folderOf(root) + QLatin1Char('/') + id + QStringLiteral(".json");
}

QString itemKey(const QString& root, const QString& encryptedPath)
{
    return root + QChar(0) + encryptedPath;
}

// Which record file holds each item's lines, for the files this process
// writes or has read back.
struct Ledger
{
    struct File
    {
        QString root;
        QSet<QString> inProgress; // items whose record is still needed
        QSet<QString> items;      // every item with lines in it
        qsizetype lines = 0;
    };
    QMutex mutex;
    QHash<QString, File> files;
    QHash<QString, QString> fileOfItem;
    QHash<QString, QString> current; // root -> the file new items go to
    // Older files that also name an item (read back after a crash): they go
    // with the item's record, never to be read as where it stands.
    QMultiHash<QString, QString> superseded;
    quint64 made = 0;
};

Ledger& ledger()
{
    static Ledger instance;
    return instance;
}

// Under the ledger's lock: the item's file, with the item counted in it.
QString assign(Ledger& l, const QString& root, const QString& encryptedPath)
{
    const QString key = itemKey(root, encryptedPath);
    QString file = l.fileOfItem.value(key);
    if (file.isEmpty()) {
        file = l.current.value(root);
        if (file.isEmpty() || l.files.value(file).lines >= JobJournal::kLinesPerFile) {
            file = folderOf(root) + QStringLiteral("/%1-%2-%3.json")
                                        .arg(QDateTime::currentMSecsSinceEpoch())
                                        .arg(qint64(::getpid()))
                                        .arg(++l.made);
            l.current.insert(root, file);
        }
        l.fileOfItem.insert(key, file);
    }
    Ledger::File& state = l.files[file];
    state.root = root;
    state.inProgress.insert(key);
    state.items.insert(key);
    ++state.lines;
    return file;
}

// Under the ledger's lock: the file and what it says of its items are gone.
void drop(Ledger& l, const QString& file)
{
    const Ledger::File state = l.files.take(file);
    for (const QString& key : state.items) {
        if (l.fileOfItem.value(key) == file)
            l.fileOfItem.remove(key);
    }
    if (l.current.value(state.root) == file)
        l.current.remove(state.root);
}

// Lets go of the items' records; each file none of whose items is still in
// progress is removed. Returns what could not be removed.
QList<Error> release(const QString& root, const QStringList& encryptedPaths)
{
    QList<Error> problems;
    bool removed = false;
    auto unlinkFile = [&](const QString& file) {
        if (::unlink(QFile::encodeName(file).constData()) == 0)
            removed = true;
        else if (errno != ENOENT)
            problems.append(Error::io(Error::Code::RemoveFailed, file, errno));
    };
    {
        Ledger& l = ledger();
        QMutexLocker lock(&l.mutex);
        for (const QString& encryptedPath : encryptedPaths) {
            const QString key = itemKey(root, encryptedPath);
            const QString file = l.fileOfItem.value(key);
            if (file.isEmpty()) {
                unlinkFile(ownFileOf(root, encryptedPath));
                continue;
            }
            for (const QString& holder : QStringList{file} + l.superseded.values(key)) {
                auto state = l.files.find(holder);
                if (state == l.files.end())
                    continue;
                state->inProgress.remove(key);
                if (!state->inProgress.isEmpty())
                    continue;
                unlinkFile(holder);
                drop(l, holder);
            }
            l.superseded.remove(key);
        }
    }
    if (removed) {
        if (auto synced = FileIO::syncFolder(folderOf(root)); !synced.ok())
            problems.append(synced.failure());
    }
    return problems;
}

QJsonObject recordOf(const FileModel& item, JobJournal::Operation operation, JobJournal::Phase phase,
                     bool overwriting)
{
    QJsonObject record{{QStringLiteral("operation"), QLatin1String(kOperations[int(operation)])},
                       {QStringLiteral("phase"), QLatin1String(kPhases[int(phase)])},
                       {QStringLiteral("path"), item.path},
                       {QStringLiteral("name"), item.name},
                       {QStringLiteral("encryptedPath"), item.encryptedPath},
                       {QStringLiteral("groupName"), item.groupName},
                       {QStringLiteral("generation"), item.generation.load()}};
    if (overwriting)
        record.insert(QStringLiteral("overwrite"), true);
    const QString store = operation == JobJournal::Operation::Hide ? item.newStoreId.get() : item.storeId.get();
    if (!store.isEmpty())
        record.insert(QStringLiteral("store"), store);
    return record;
}

// A step's first record: the item enters a new generation.
bool beginsStep(JobJournal::Phase phase)
{
    return phase == JobJournal::Phase::Copy || phase == JobJournal::Phase::Restore;
}

// Records as lines of a vault folder's files, its format looked up once for
// all of them. The newline before a line ends a line a crash may have cut
// short, so that this one reads whole.
class Lines
{
public:
    explicit Lines(const QString& root) : m_root(root), m_sealed(VaultKeys::isSealed(root))
    {
        if (m_sealed)
            m_key = VaultKeys::keyFor(root);
    }

    Result<QByteArray> of(const QString& file, const QJsonObject& record) const
    {
        QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
        // Sealed in a sealed vault: the record names the item and its path.
        if (m_sealed) {
            if (!m_key)
                return Error{Error::Code::NotOpen, m_root, QStringLiteral("the vault is locked")};
            auto sealed = SealedFormat::sealBytes(*m_key, recordId(file), line);
            if (!sealed.ok())
                return sealed.failure();
            line = sealed.value().toBase64();
        }
        line.prepend('\n');
        line.append('\n');
        return line;
    }

private:
    QString m_root;
    bool m_sealed;
    SealedFormat::SecretKeyPtr m_key;
};

struct Record
{
    JobJournal::Operation operation;
    JobJournal::Phase phase;
    QJsonObject object;
    QString encryptedPath() const { return object.value(QStringLiteral("encryptedPath")).toString(); }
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

// Each item's latest record in a file: its last whole line, items in the
// order they first appear. A file written whole at once (as earlier
// versions did) is one record; lines that do not read are passed over.
QList<Record> latestRecords(const QString& root, const QString& file, const QByteArray& content)
{
    if (auto whole = readRecord(root, file, content, false))
        return {*whole};
    const bool sealed = VaultKeys::isSealed(root);
    QList<Record> records;
    QHash<QString, qsizetype> position;
    for (const QByteArray& line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        auto record = readRecord(root, file, line, sealed);
        if (!record)
            continue;
        const auto known = position.constFind(record->encryptedPath());
        if (known != position.cend()) {
            records[*known] = *record;
        } else {
            position.insert(record->encryptedPath(), records.size());
            records.append(*record);
        }
    }
    return records;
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

Result<void> append(const QString& root, const QString& file, const QByteArray& lines, FileIO::Sync sync)
{
    // Records are written into the vault's own folder, never where a link
    // put there (on a drive, by anyone) would lead them.
    if (auto contained = Contained::checkNoLinks(root, folderOf(root));
        !contained.ok() && contained.errorCode() != Error::Code::NotFound)
        return contained;
    auto appended = FileIO::appendToFile(file, lines, sync);
    if (appended.ok() || appended.errorCode() != Error::Code::NotFound)
        return appended;
    // The first record under this root: its folder is made now.
    auto made = makeFolder(root);
    if (!made.ok())
        return made;
    return FileIO::appendToFile(file, lines, sync);
}

// Each item's record line, added to the file that holds its lines: one
// write per file for all the items in it.
Result<void> addLines(const QString& root, const QList<FileModel*>& items, JobJournal::Operation operation,
                      JobJournal::Phase phase, FileIO::Sync sync, bool overwriting = false)
{
    QStringList files;
    QStringList fileOfEach;
    QHash<QString, QByteArray> lines;
    {
        Ledger& l = ledger();
        QMutexLocker lock(&l.mutex);
        for (const FileModel* item : items) {
            const QString file = assign(l, root, item->encryptedPath);
            if (!lines.contains(file))
                files.append(file);
            lines[file];
            fileOfEach.append(file);
        }
    }
    const Lines encoder(root);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (beginsStep(phase))
            ++items[i]->generation;
        auto line = encoder.of(fileOfEach[i], recordOf(*items[i], operation, phase, overwriting));
        if (!line.ok())
            return line.failure();
        lines[fileOfEach[i]].append(line.value());
    }
    for (const QString& file : std::as_const(files)) {
        auto appended = append(root, file, lines.value(file), sync);
        if (!appended.ok())
            return appended;
    }
    return success();
}

} // namespace

QString JobJournal::fileFor(const QString& root, const FileModel& item)
{
    Ledger& l = ledger();
    QMutexLocker lock(&l.mutex);
    const QString file = l.fileOfItem.value(itemKey(root, item.encryptedPath));
    return file.isEmpty() ? ownFileOf(root, item.encryptedPath) : file;
}

Result<void> JobJournal::write(const QString& root, FileModel& item, Operation operation, Phase phase,
                              FileIO::Sync sync)
{
    return addLines(root, {&item}, operation, phase, sync);
}

Result<void> JobJournal::writeAll(const QString& root, const QList<FileModelPtr>& items, Operation operation,
                                  Phase phase)
{
    auto added = add(root, items, operation, phase);
    if (!added.ok())
        return added;
    return FileIO::syncFileSystem(folderOf(root));
}

Result<void> JobJournal::add(const QString& root, const QList<FileModelPtr>& items, Operation operation, Phase phase,
                             bool overwriting)
{
    QList<FileModel*> models;
    models.reserve(items.size());
    for (const FileModelPtr& item : items)
        models.append(item.get());
    return addLines(root, models, operation, phase, FileIO::Sync::Nothing, overwriting);
}

bool JobJournal::isCurrent(const Entry& entry, const FileModel& item)
{
    // A record from before generations were kept is current only for an
    // item that has begun no step since.
    if (entry.generation < 0)
        return item.generation == 0;
    return entry.generation >= item.generation;
}

Result<void> JobJournal::remove(const QString& root, const FileModel& item)
{
    const QList<Error> problems = release(root, {item.encryptedPath});
    if (!problems.isEmpty())
        return problems.first();
    return success();
}

void JobJournal::removeAll(const QString& root, const QList<FileModelPtr>& items)
{
    QStringList paths;
    paths.reserve(items.size());
    for (const FileModelPtr& item : items)
        paths.append(item->encryptedPath);
    // A record that stays only makes the next start check its item again.
    for (const Error& problem : release(root, paths))
        OMB_WARN("%s", qUtf8Printable(problem.message()));
}

void JobJournal::forget(const QString& root, const Entry& entry)
{
    for (const Error& problem : release(root, {entry.encryptedPath}))
        OMB_WARN("%s", qUtf8Printable(problem.message()));
}

QList<JobJournal::Entry> JobJournal::entries(const QString& root, QList<Error>* problems)
{
    QList<Entry> found;
    QHash<QString, qsizetype> position;
    QList<QPair<QString, QString>> seen; // every item and file that names it
    if (auto contained = Contained::checkNoLinks(root, folderOf(root)); !contained.ok()) {
        if (problems && contained.errorCode() != Error::Code::NotFound)
            problems->append(contained.failure());
        return found;
    }
    const QDir dir(folderOf(root));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    Ledger& l = ledger();
    for (const QString& name : files) {
        const QString file = dir.filePath(name);
        bool ours = false;
        {
            QMutexLocker lock(&l.mutex);
            ours = l.files.contains(file);
        }
        // A file holds the lines of every item written into it until all of them are
        // settled: far more than one record.
        auto bytes = FileIO::readFile(file, 256 * 1024 * 1024);
        if (bytes.ok() && neverWritten(bytes.value()) && !ours) {
            // The first record of a step that never began: its write had not
            // reached the disk, and the step waits for it to.
            OMB_LOG("job:empty %s", qUtf8Printable(name));
            if (::unlink(QFile::encodeName(file).constData()) != 0)
                OMB_WARN("%s could not be removed: %s", qUtf8Printable(file), qUtf8Printable(FileIO::systemError(errno)));
            continue;
        }
        const QList<Record> records = bytes.ok() ? latestRecords(root, file, bytes.value()) : QList<Record>();
        if (records.isEmpty()) {
            if (problems && !ours)
                problems->append(Error{Error::Code::Damaged, file, QStringLiteral("an unreadable job record, left as it is")});
            continue;
        }
        for (const Record& record : records) {
            Entry entry;
            entry.operation = record.operation;
            entry.phase = record.phase;
            entry.path = record.object.value(QStringLiteral("path")).toString();
            entry.name = record.object.value(QStringLiteral("name")).toString();
            entry.encryptedPath = record.encryptedPath();
            entry.groupName = record.object.value(QStringLiteral("groupName")).toString();
            const QJsonValue generation = record.object.value(QStringLiteral("generation"));
            entry.generation = generation.isDouble() ? std::max<qint64>(0, generation.toInteger()) : -1;
            entry.overwriting = record.object.value(QStringLiteral("overwrite")).toBool();
            // Only a well-formed identity is taken; without one, the list's is.
            if (const QString store = record.object.value(QStringLiteral("store")).toString();
                Manifest::isStoreIdentity(store))
                entry.storeId = store;
            entry.file = file;
            seen.append({entry.encryptedPath, file});
            // An item found in two files (a record of an earlier version
            // beside a shared file): the newer file says where it stands.
            const auto known = position.constFind(entry.encryptedPath);
            if (known != position.cend()) {
                found[*known] = entry;
            } else {
                position.insert(entry.encryptedPath, found.size());
                found.append(entry);
            }
        }
    }
    // From now on this process keeps each item's lines where they are, and
    // removes each file once its items are settled.
    QMutexLocker lock(&l.mutex);
    for (const Entry& entry : std::as_const(found)) {
        const QString key = itemKey(root, entry.encryptedPath);
        if (!l.fileOfItem.contains(key))
            l.fileOfItem.insert(key, entry.file);
    }
    for (const auto& [encryptedPath, file] : std::as_const(seen)) {
        const QString key = itemKey(root, encryptedPath);
        const QString holder = l.fileOfItem.value(key);
        if (file != holder && !l.superseded.contains(key, file))
            l.superseded.insert(key, file);
        Ledger::File& state = l.files[file];
        state.root = root;
        state.inProgress.insert(key);
        state.items.insert(key);
        state.lines = kLinesPerFile;
    }
    return found;
}

void JobJournal::removeLeftovers(const QString& root)
{
    if (!Contained::checkNoLinks(root, folderOf(root)).ok())
        return;
    const QDir dir(folderOf(root));
    const QStringList leftovers =
        dir.entryList({QStringLiteral(".*.json.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
    // Half-written records from before a crash, never read: one that stays is only logged.
    for (const QString& name : leftovers) {
        if (auto removed = FileIO::removeTree(dir.filePath(name)); !removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }
}
