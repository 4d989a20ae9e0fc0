/*
 * Reads and writes the property-list files that hold group lists, each with a previous generation
 * kept beside it. A save encodes the groups as XML, seals them with VaultKeys under an id taken
 * from the file name, copies the current file to its ".previous" name when it still reads as a
 * list, and then replaces the file atomically. Numbered saves under one lock let the latest save
 * taken win. A load opens and decodes the file, or reuses a read-ahead copy whose bytes still
 * match. loadWithGenerations moves an unreadable file aside and falls back on the previous
 * generation. Each load records a digest of the stored bytes, so the next save need not decode
 * them again.
 */
#include "ListFile.h"

#include "format/VaultKeys.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstdio>

#include <plist/plist.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>

namespace ListFile {

namespace {

// This cap applies to every read of a list or its previous generation, and to decode's input.
constexpr qint64 kMaxListFileSize = 256 * 1024 * 1024;
// A list nests four containers deep; the property-list parser recurses once
// per level, so a hostile file could exhaust the stack with enough of them.
constexpr int kMaxNesting = 64;

bool startsWithAt(const QByteArray& bytes, qsizetype at, const char* text)
{
    // sliced(at) needs at to lie within the array; callers pass the index of a '<' found in it.
    return QByteArrayView(bytes).sliced(at).startsWith(QByteArrayView(text));
}

// The deepest nesting of <array> and <dict> elements, counted without parsing
// (comments, CDATA sections and declarations are passed over), and cut off
// once it passes the limit.
int containerDepth(const QByteArray& bytes)
{
    // depth counts the containers open now and deepest the most seen. For example,
    // "<array><dict/><dict></dict></array>" reaches 2, because a self-closed <dict/> opens
    // nothing.
    int depth = 0;
    int deepest = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (bytes[i] != '<')
            continue;
        // Moves i to the start of the end marker, or to the end of the bytes when there is none,
        // so an unclosed comment ends the scan.
        auto skipTo = [&](const char* end) {
            const qsizetype found = bytes.indexOf(end, i);
            i = found < 0 ? size : found;
        };
        if (startsWithAt(bytes, i, "<!--")) {
            skipTo("-->");
        } else if (startsWithAt(bytes, i, "<![CDATA[")) {
            skipTo("]]>");
        } else if (startsWithAt(bytes, i, "<?") || startsWithAt(bytes, i, "<!")) {
            skipTo(">");
        } else {
            // Any other '<' is read as a tag, whose name is the letters, digits and '_' after '<'
            // or '</'. Names other than array and dict are ignored.
            const bool closing = i + 1 < size && bytes[i + 1] == '/';
            const qsizetype name = i + (closing ? 2 : 1);
            qsizetype end = name;
            while (end < size && (std::isalnum(uchar(bytes[end])) || bytes[end] == '_'))
                ++end;
            const QByteArrayView tag = QByteArrayView(bytes).sliced(name, end - name);
            if (tag != "array" && tag != "dict")
                continue;
            // The tag counts as self-closed when the character just before its next '>' is '/'.
            const qsizetype close = bytes.indexOf('>', end);
            const bool empty = close > 0 && bytes[close - 1] == '/';
            // A stray closing tag never takes depth below 0.
            if (closing)
                depth = std::max(0, depth - 1);
            else if (!empty && ++depth > deepest)
                deepest = depth;
            // Returns as soon as the limit is passed, without scanning the rest.
            if (deepest > kMaxNesting)
                return deepest;
        }
    }
    return deepest;
}

struct PlistDeleter
{
    // Lets a unique_ptr free a whole plist tree, with every node it holds, when it goes out of
    // scope.
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Writing.

void setString(plist_t dict, const char* key, const QString& value)
{
    // The new string node is handed to the dict with plist_dict_set_item.
    plist_dict_set_item(dict, key, plist_new_string(value.toUtf8().constData()));
}

void setInteger(plist_t dict, const char* key, qint64 value)
{
    // Integers are stored as unsigned plist integers, the only integer type readInteger reads
    // back.
    plist_dict_set_item(dict, key, plist_new_uint(quint64(value)));
}

void setBool(plist_t dict, const char* key, bool value)
{
    plist_dict_set_item(dict, key, plist_new_bool(value ? 1 : 0));
}

plist_t encodeItem(const FileModel& item)
{
    plist_t dict = plist_new_dict();
    setString(dict, "path", item.path);
    setString(dict, "name", item.name);
    // encryptedPath, generation and storeId are written only when set. A missing key reads back as
    // empty or 0, so the item comes back the same.
    if (!item.encryptedPath.isEmpty())
        setString(dict, "encryptedPath", item.encryptedPath);
    setString(dict, "macAddress", item.macAddress);
    setInteger(dict, "createDate", item.createDate);
    setInteger(dict, "addDate", item.addDate);
    setInteger(dict, "groupIndex", item.groupIndex);
    setInteger(dict, "fileSize", item.fileSize);
    // isHidden goes under the key "isEncrtypt", the same key decodeItem reads.
    setBool(dict, "isEncrtypt", item.isHidden);
    if (item.generation > 0)
        setInteger(dict, "generation", item.generation);
    if (const QString store = item.storeId.get(); !store.isEmpty())
        setString(dict, "storeId", store);
    return dict;
}

plist_t encodeGroup(const GroupModel& group, const std::optional<QString>& password)
{
    plist_t dict = plist_new_dict();
    setString(dict, "name", group.name);
    if (!group.path.isEmpty())
        setString(dict, "path", group.path);
    // A password passed in, even an empty one, replaces every group's own. An empty result writes
    // no key.
    const QString groupPassword = password ? *password : group.password;
    if (!groupPassword.isEmpty())
        setString(dict, "password", groupPassword);
    if (!group.macAddress.isEmpty())
        setString(dict, "macAddress", group.macAddress);
    setInteger(dict, "index", group.index);
    setBool(dict, "isHeader", group.isHeader);
    setBool(dict, "isAddItem", group.isAddItem);
    setBool(dict, "isNotes", group.isNotes);
    setBool(dict, "isGroupDir", group.isGroupDir);
    // fileIndex is not stored, and decode does not read back the stored groupIndex: both are
    // numbered again from positions.
    plist_t items = plist_new_array();
    for (const FileModelPtr& item : group.fileModels)
        plist_array_append_item(items, encodeItem(*item));
    plist_dict_set_item(dict, "FileModel", items);
    return dict;
}

// Reading: a key that is missing or holds another type reads as empty, 0 or false.

QString readString(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    // A hostile file can hold NUL characters inside a string; read it by
    // its length, never as a C string.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    // A null pointer, or a length beyond qsizetype's range, reads as empty.
    if (!value || length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return {};
    return QString::fromUtf8(value, qsizetype(length));
}

bool hasString(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    return node && plist_get_node_type(node) == PLIST_STRING;
}

qint64 readInteger(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return qint64(value);
}

bool readBool(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// One item, or nothing when it must not be loaded.
FileModelPtr decodeItem(plist_t dict, const Context& context, qint64 groupIndex, qint64 fileIndex)
{
    auto item = std::make_shared<FileModel>();
    item->path = readString(dict, "path");
    item->name = readString(dict, "name");
    item->encryptedPath = readString(dict, "encryptedPath");
    item->createDate = readInteger(dict, "createDate");
    item->addDate = readInteger(dict, "addDate");
    item->fileSize = readInteger(dict, "fileSize");
    item->isHidden = readBool(dict, "isEncrtypt");
    // A generation that reads as negative counts as 0.
    item->generation = std::max<qint64>(0, readInteger(dict, "generation"));
    // Taken as it is, well formed or not: a value no store carries makes
    // the item's store fail its check, never pass it.
    item->storeId.set(readString(dict, "storeId"));
    // The indexes and the owner come from where the item sits in this load, not from the file.
    item->groupIndex = groupIndex;
    item->groupName = context.ownerTag;
    item->fileIndex = fileIndex;

    // A store path that is absolute or climbs with ".." drops only this item; the rest of the
    // group still loads.
    if (!item->encryptedPath.isEmpty() && !isContainedRelativePath(item->encryptedPath)) {
        OMB_WARN("Skipping the item \"%s\" of %s: its store \"%s\" would lie outside the vault",
                 qUtf8Printable(item->name), qUtf8Printable(context.ownerTag), qUtf8Printable(item->encryptedPath));
        return nullptr;
    }
    if (context.kind == Kind::Portable) {
        // Portable items are moved onto this volume by Volumes::reRoot, and an item it cannot move
        // is dropped.
        auto moved = Volumes::reRoot(item->path, context.volumeName);
        if (!moved) {
            OMB_WARN("Skipping the item \"%s\" of %s: its path \"%s\" does not lie on the volume",
                     qUtf8Printable(item->name), qUtf8Printable(context.ownerTag), qUtf8Printable(item->path));
            return nullptr;
        }
        item->path = *moved;
        // Without readItemAddresses, a portable item's macAddress stays empty. Otherwise, and
        // always for other lists, a missing key falls back on the context's address.
        if (context.readItemAddresses)
            item->macAddress = hasString(dict, "macAddress") ? readString(dict, "macAddress") : context.macAddress;
    } else {
        item->macAddress = hasString(dict, "macAddress") ? readString(dict, "macAddress") : context.macAddress;
    }
    return item;
}

GroupModelPtr decodeGroup(plist_t dict, const Context& context, qint64 index)
{
    auto group = std::make_shared<GroupModel>();
    group->groupName = context.ownerTag;
    group->name = readString(dict, "name");
    group->path = readString(dict, "path");
    group->index = index;
    group->isHeader = readBool(dict, "isHeader");
    group->isAddItem = readBool(dict, "isAddItem");
    group->isNotes = readBool(dict, "isNotes");
    group->isGroupDir = readBool(dict, "isGroupDir");
    // A group's password and macAddress are read only for portable lists; other lists leave them
    // empty.
    if (context.kind == Kind::Portable) {
        group->password = readString(dict, "password");
        group->macAddress = readString(dict, "macAddress");
    }
    // A group whose folder would lie outside the vault is dropped together with all its items.
    if (!group->path.isEmpty() && !isContainedRelativePath(group->path)) {
        OMB_WARN("Skipping the group \"%s\" of %s: its folder \"%s\" would lie outside the vault",
                 qUtf8Printable(group->name), qUtf8Printable(context.ownerTag), qUtf8Printable(group->path));
        return nullptr;
    }

    plist_t items = plist_dict_get_item(dict, "FileModel");
    if (items && plist_get_node_type(items) == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(items);
        for (uint32_t j = 0; j < count; ++j) {
            plist_t itemDict = plist_array_get_item(items, j);
            if (!itemDict || plist_get_node_type(itemDict) != PLIST_DICT)
                continue;
            // An item's index is the count loaded so far, so skipped entries leave no gap: entries
            // 0, a dropped one, and 2 load as 0 and 1.
            if (auto item = decodeItem(itemDict, context, index, group->fileModels.size()))
                group->fileModels.append(item);
        }
    }
    return group;
}

} // namespace

bool isContainedRelativePath(const QString& path)
{
    // Empty paths, paths holding a NUL and absolute paths are refused before any component is
    // looked at.
    if (path.isEmpty() || path.contains(QChar(0)) || QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // Any ".." component is refused, even where cleaning would stay inside, as in "a/../b".
        if (part == QLatin1String(".."))
            return false;
    }
    const QString clean = QDir::cleanPath(path);
    // A path that cleans to nothing or to "." names the vault folder itself, as "./" does. "a//b"
    // passes.
    return !clean.isEmpty() && clean != QLatin1String(".");
}

QByteArray encode(const GroupList& groups, const std::optional<QString>& password)
{
    PlistPtr root(plist_new_array());
    for (const GroupModelPtr& group : groups)
        plist_array_append_item(root.get(), encodeGroup(*group, password));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

Result<GroupList> decode(const QByteArray& bytes, const Context& context)
{
    if (bytes.isEmpty() || bytes.size() > kMaxListFileSize)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("the list is empty or too large")};
    // This check runs before parsing because the parser recurses once per level. A file nested
    // past 64 levels is refused unparsed.
    if (containerDepth(bytes) > kMaxNesting)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("the list is nested too deeply to be a list of groups")};
    plist_t raw = nullptr;
    // raw starts as null, so a parse that produces no tree is reported just below as not a
    // property list.
    plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("the list is not a property list")};
    if (plist_get_node_type(root.get()) != PLIST_ARRAY)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("the list does not hold an array of groups")};

    GroupList groups;
    const uint32_t count = plist_array_get_size(root.get());
    for (uint32_t i = 0; i < count; ++i) {
        plist_t dict = plist_array_get_item(root.get(), i);
        if (!dict || plist_get_node_type(dict) != PLIST_DICT)
            continue;
        // Group indexes likewise count only the groups that loaded.
        if (auto group = decodeGroup(dict, context, groups.size()))
            groups.append(group);
    }
    return groups;
}

QByteArray fileIdOf(const QString& path)
{
    // Both generations of a list are sealed as the list itself, so that the
    // previous one can take its place.
    QString name = QFileInfo(path).fileName();
    // The suffix is stripped, so "X.previous" and "X" both get "list/X". A previous generation
    // copied byte for byte therefore opens under the current file's id.
    if (name.endsWith(QLatin1String(".previous")))
        name.chop(int(qstrlen(".previous")));
    return QByteArrayLiteral("list/") + name.toUtf8();
}

namespace {

bool sameContext(const Context& a, const Context& b)
{
    // Every field must match, so a read-ahead made for another owner, volume or address is decoded
    // again.
    return a.kind == b.kind && a.ownerTag == b.ownerTag && a.macAddress == b.macAddress
        && a.volumeName == b.volumeName && a.readItemAddresses == b.readItemAddresses;
}

struct ReadAhead
{
    QByteArray bytes; // as stored: the file is still the one read while it holds these
    Context context;
    GroupList groups;
};

QMutex g_readAheadLock;
// Decoded lists waiting for load, keyed by path and guarded by g_readAheadLock.
QHash<QString, ReadAhead> g_readAhead;

Loaded loadFromDisk(const QString& path, const Context& context, QByteArray* stored = nullptr);
// These bytes of the file at path read as a list.
void rememberSound(const QString& path, const QByteArray& stored);

} // namespace

void readAhead(const QString& path, const Context& context)
{
    QByteArray stored;
    Loaded loaded = loadFromDisk(path, context, &stored);
    // Only a list that loaded is kept; a missing or unreadable one is left for load to find and
    // report.
    if (loaded.status != Status::Loaded)
        return;
    QMutexLocker locked(&g_readAheadLock);
    // A second read-ahead of the same path replaces the first.
    g_readAhead.insert(path, ReadAhead{std::move(stored), context, std::move(loaded.groups)});
}

void forgetReadAhead()
{
    // The table is swapped out under the lock. dropped is declared before the locker, so it is
    // destroyed after the lock is released and the lists are freed outside it.
    QHash<QString, ReadAhead> dropped;
    QMutexLocker locked(&g_readAheadLock);
    dropped.swap(g_readAhead);
}

Loaded load(const QString& path, const Context& context)
{
    std::optional<ReadAhead> ahead;
    {
        QMutexLocker locked(&g_readAheadLock);
        // The entry is taken out whether or not it gets used, so each read-ahead serves at most
        // one load.
        if (auto it = g_readAhead.find(path); it != g_readAhead.end()) {
            ahead = std::move(it.value());
            g_readAhead.erase(it);
        }
    }
    // Reading the file again costs little beside decoding it (and opening
    // it, when sealed); what it holds now decides.
    if (ahead && sameContext(ahead->context, context) && FileIO::exists(path)
        && FileIO::readFile(path, kMaxListFileSize).valueOr(QByteArray()) == ahead->bytes) {
        // The bytes matched, so the digest is recorded just as a fresh read would record it.
        rememberSound(path, ahead->bytes);
        Loaded loaded;
        loaded.status = Status::Loaded;
        loaded.groups = std::move(ahead->groups);
        return loaded;
    }
    return loadFromDisk(path, context);
}

namespace {

Loaded loadFromDisk(const QString& path, const Context& context, QByteArray* stored)
{
    Loaded loaded;
    // An empty path counts as missing.
    if (path.isEmpty() || !FileIO::exists(path)) {
        loaded.status = Status::Missing;
        return loaded;
    }
    auto bytes = FileIO::readFile(path, kMaxListFileSize);
    if (!bytes.ok()) {
        loaded.status = Status::Unreadable;
        loaded.error = bytes.failure();
        return loaded;
    }
    auto plain = VaultKeys::decode(QFileInfo(path).path(), fileIdOf(path), bytes.value());
    if (!plain.ok()) {
        loaded.status = Status::Unreadable;
        loaded.error = plain.failure().about(path);
        return loaded;
    }
    auto groups = decode(plain.value(), context);
    if (!groups.ok()) {
        loaded.status = Status::Unreadable;
        loaded.error = groups.failure().about(path);
        return loaded;
    }
    loaded.status = Status::Loaded;
    loaded.groups = std::move(groups).value();
    // Only a file that decoded gets its digest remembered.
    rememberSound(path, bytes.value());
    if (stored)
        *stored = bytes.value();
    return loaded;
}

} // namespace

QString previousGenerationOf(const QString& path)
{
    // The previous generation sits beside the file: "X" keeps "X.previous".
    return path + QStringLiteral(".previous");
}

Recovered loadWithGenerations(const QString& path, const Context& context, QList<Error>* notices)
{
    Recovered result;
    const QString folder = QFileInfo(path).path();
    // notices must not be null, because every path below may append to it.
    if (VaultKeys::isSealed(folder) && !VaultKeys::keyFor(folder)) {
        // Nothing can be told of a sealed list while its vault is locked:
        // left alone, and never written.
        result.loaded.status = Status::Unreadable;
        result.loaded.error = Error{Error::Code::NotOpen, folder, QStringLiteral("the vault is locked")};
        notices->append(result.loaded.error);
        return result;
    }
    // load also uses a read-ahead of this path when one still matches.
    result.loaded = load(path, context);
    if (result.loaded.status == Status::Loaded)
        return result;

    const QString previous = previousGenerationOf(path);
    // A list kept aside is told once, with what was loaded in its place.
    std::optional<Error> keptAside;
    if (result.loaded.status == Status::Unreadable) {
        // Never written over: moved aside, under a name that says what happened.
        QString aside = path + QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
        for (int n = 1; FileIO::existsNoFollow(aside); ++n)
            aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
        // After the rename the list's own name is free, so a later save writes a new file instead
        // of writing over the damaged one.
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
            keptAside = result.loaded.error.about(path).withDetail(QStringLiteral("the list was kept as %1").arg(aside));
        } else {
            notices->append(result.loaded.error.about(path).withDetail(
                QStringLiteral("the list could not be moved aside (%1); it is left as it is and will not be written "
                               "over")
                    .arg(FileIO::systemError(errno))));
            // The previous generation is not tried in this case, and the result stays Unreadable.
            result.loaded.status = Status::Unreadable;
            return result;
        }
    } else if (!FileIO::existsNoFollow(previous)) {
        return result; // simply missing, and nothing to fall back on
    }

    // The previous generation is loaded the same way, read-ahead included.
    Loaded older = load(previous, context);
    if (older.status == Status::Loaded) {
        const QString loaded = QStringLiteral("its previous version was loaded in its place");
        // One notice is added: the kept-aside error with a note added, or NotFound when the file
        // was simply missing.
        notices->append(keptAside ? keptAside->withNote(loaded)
                                  : Error{result.loaded.status == Status::Missing ? Error::Code::NotFound
                                                                                  : Error::Code::Damaged,
                                          path, loaded});
        result.loaded = std::move(older);
        // This tells the caller that the list came from the previous generation.
        result.fromPreviousGeneration = true;
        return result;
    }
    if (keptAside)
        notices->append(*keptAside);
    // When both fail, the kept-aside notice is added first, then the reason the previous
    // generation did not load.
    notices->append(older.status == Status::Missing
                        ? Error{Error::Code::NotFound, previous, QStringLiteral("there is no previous version of the list")}
                        : older.error.about(previous).withDetail(QStringLiteral("its previous version could not be read either")));
    // The result reads as Missing, as if there were no list at all.
    result.loaded = Loaded{};
    result.loaded.status = Status::Missing;
    return result;
}

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    // An unkeyed digest of crypto_generichash_BYTES bytes, used only to tell whether a file still
    // holds bytes seen before.
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()), nullptr, 0);
    return digest;
}

// Keeps the current file as the previous generation when it reads as a list.
// A file that still holds the bytes whose digest is known (what this process
// last wrote there) is known to be one and is not decoded again: decoding a
// list of many items takes far longer than reading it.
Result<void> keepPrevious(const QString& path, const QByteArray& knownDigest)
{
    // With no current file there is nothing to keep, and the save goes ahead.
    if (!FileIO::existsNoFollow(path))
        return success();
    auto bytes = FileIO::readFile(path, kMaxListFileSize);
    // An unreadable current file is not copied, and the save still goes ahead.
    if (!bytes.ok())
        return success();
    // A current file that no longer reads as a list must not replace a good
    // previous generation.
    if (knownDigest.isEmpty() || digestOf(bytes.value()) != knownDigest) {
        auto plain = VaultKeys::decode(QFileInfo(path).path(), fileIdOf(path), bytes.value());
        // Decoded with a default Context only to check that it reads as a list.
        if (!plain.ok() || !decode(plain.value(), Context{}).ok())
            return success();
    }
    // The bytes are copied as stored, still sealed; the id shared through fileIdOf lets them open
    // under the new name.
    return FileIO::writeFileAtomically(previousGenerationOf(path), bytes.value());
}

// Each list file this process saves: the numbers of the saves taken and
// written, and the digest of what it wrote there last. One lock for all of
// them and for every list write.
struct SavedFile
{
    // The highest number handed out by nextSaveNumber.
    quint64 taken = 0;
    // The number of the last save written; saves with lower numbers are skipped.
    quint64 written = 0;
    // The digest of the stored bytes last written or loaded, or empty when not known.
    QByteArray digest;
};
QMutex g_saveLock;
QHash<QString, SavedFile> g_saved;
// Called before each write with g_saveLock held, and set by setWriteHookForTesting.
std::function<void(const QString&)> g_writeHook;

void rememberSound(const QString& path, const QByteArray& stored)
{
    // Its first save in this process keeps it as the previous generation
    // without decoding it again, while it still holds these bytes.
    const QByteArray digest = digestOf(stored);
    QMutexLocker locked(&g_saveLock);
    // Creates the entry when the path has none, leaving its numbers at 0.
    g_saved[path].digest = digest;
}

// Called with g_saveLock held.
Result<void> writeList(const QString& path, const GroupList& groups, const std::optional<QString>& password)
{
    if (path.isEmpty())
        return Error{Error::Code::NoVault, QString(), QStringLiteral("no place to write the list")};
    // Encoding and sealing happen before anything on disk changes, so a failure here leaves both
    // generations as they were.
    const QByteArray bytes = encode(groups, password);
    if (bytes.isEmpty())
        return Error{Error::Code::WriteFailed, path, QStringLiteral("the list could not be encoded")};
    auto stored = VaultKeys::encode(QFileInfo(path).path(), fileIdOf(path), bytes);
    if (!stored.ok())
        return stored.failure().about(path);
    SavedFile& saved = g_saved[path];
    // The current file becomes the previous generation before it is replaced. If that copy fails,
    // the new list is not written.
    auto kept = keepPrevious(path, saved.digest);
    if (!kept.ok())
        return kept;
    auto written = FileIO::writeFileAtomically(path, stored.value());
    // A failed write clears the digest, so the next save decodes the file before keeping it.
    saved.digest = written.ok() ? digestOf(stored.value()) : QByteArray();
    return written;
}

} // namespace

Result<void> check(const QString& path)
{
    // Runs the same steps as a load with a default Context, and returns only whether the file
    // reads as a list.
    auto bytes = FileIO::readFile(path, kMaxListFileSize);
    if (!bytes.ok())
        return bytes.failure();
    auto plain = VaultKeys::decode(QFileInfo(path).path(), fileIdOf(path), bytes.value());
    if (!plain.ok())
        return plain.failure().about(path);
    auto groups = decode(plain.value(), Context{});
    if (!groups.ok())
        return groups.failure().about(path);
    return success();
}

Result<void> keepPreviousGeneration(const QString& path)
{
    // An empty digest forces the current file to be decoded before it is kept.
    return keepPrevious(path, QByteArray());
}

quint64 nextSaveNumber(const QString& path)
{
    QMutexLocker locked(&g_saveLock);
    // Numbers start at 1 for each path and only grow within this process.
    return ++g_saved[path].taken;
}

Result<void> saveNumbered(const QString& path, quint64 number, const GroupList& groups,
                          const std::optional<QString>& password)
{
    QMutexLocker locked(&g_saveLock);
    // A save older than the last one written is dropped and reported as success. For example, if
    // saves 3 and 4 are taken and 4 is written first, 3 is skipped. A save with an equal number
    // writes again.
    if (number < g_saved.value(path).written)
        return success();
    if (g_writeHook)
        g_writeHook(path);
    auto written = writeList(path, groups, password);
    // written moves only when a write succeeds, so a failed save does not block an older one.
    if (written.ok())
        g_saved[path].written = number;
    return written;
}

Result<void> save(const QString& path, const GroupList& groups, const std::optional<QString>& password)
{
    // The number is taken just before writing, so this save supersedes every save taken earlier.
    return saveNumbered(path, nextSaveNumber(path), groups, password);
}

void setWriteHookForTesting(std::function<void(const QString& path)> hook)
{
    QMutexLocker locked(&g_saveLock);
    g_writeHook = std::move(hook);
}

GroupList snapshotOf(const GroupList& groups)
{
    GroupList copy;
    copy.reserve(groups.size());
    for (const GroupModelPtr& group : groups) {
        // The group's own fields as they are; its records copied below, so
        // that nothing shared changes under whoever holds the copy.
        auto g = std::make_shared<GroupModel>(*group);
        // The pointers copied with the group are cleared, so the copy shares no item record with
        // the original.
        g->fileModels.clear();
        g->fileModels.reserve(group->fileModels.size());
        for (const FileModelPtr& item : group->fileModels) {
            // What a list stores, and the size; no state of a running job.
            auto i = std::make_shared<FileModel>();
            i->name = item->name;
            i->path = item->path;
            i->iconpath = item->iconpath;
            i->createDate = item->createDate;
            i->addDate = item->addDate;
            i->lastEditDate = item->lastEditDate;
            // Atomic fields are read once with load() into plain values of the copy.
            i->fileSize = item->fileSize.load();
            i->isHidden = item->isHidden;
            i->groupIndex = item->groupIndex;
            i->groupName = item->groupName;
            i->fileIndex = item->fileIndex;
            i->macAddress = item->macAddress;
            i->encryptedPath = item->encryptedPath;
            i->generation = item->generation.load();
            i->storeId.set(item->storeId.get());
            g->fileModels.append(i);
        }
        copy.append(g);
    }
    return copy;
}

} // namespace ListFile
