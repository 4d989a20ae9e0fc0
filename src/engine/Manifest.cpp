#include "Manifest.h"

#include "format/Aes.h"
#include "format/HiddenFormat.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

constexpr char kName[] = ".ombrel-manifest";
constexpr char kFormatTag[] = "ombrel-manifest";
constexpr int kVersion = 1;

QString kindName(Manifest::Kind kind)
{
    switch (kind) {
    case Manifest::Kind::File:
        return QStringLiteral("file");
    case Manifest::Kind::Folder:
        return QStringLiteral("folder");
    case Manifest::Kind::Link:
        return QStringLiteral("link");
    }
    return {};
}

std::optional<Manifest::Kind> kindFromName(const QString& name)
{
    if (name == QLatin1String("file"))
        return Manifest::Kind::File;
    if (name == QLatin1String("folder"))
        return Manifest::Kind::Folder;
    if (name == QLatin1String("link"))
        return Manifest::Kind::Link;
    return std::nullopt;
}

Error damaged(const QString& why)
{
    return Error{QStringLiteral("its manifest is damaged (%1)").arg(why), Error::Kind::Damaged};
}

// A whole number held exactly by a JSON double.
std::optional<qint64> integer(const QJsonValue& value, qint64 min, qint64 max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d < double(min) || d > double(max) || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

bool isCleanRelativePath(const QString& path)
{
    if (path.isEmpty())
        return true;
    if (path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

constexpr qint64 kMaxTime = qint64(1) << 40; // well past any real file time

} // namespace

QString Manifest::fileName(const QString& storedItemName)
{
    // ".ombrel-manifest", or one "~" more than a stored name of that form, so
    // that no two stores' pairs of names can be mistaken for each other.
    return isManifestName(storedItemName) ? storedItemName + QLatin1Char('~') : QString::fromLatin1(kName);
}

bool Manifest::isManifestName(const QString& name)
{
    if (!name.startsWith(QLatin1String(kName)))
        return false;
    for (qsizetype i = qsizetype(sizeof kName) - 1; i < name.size(); ++i) {
        if (name.at(i) != QLatin1Char('~'))
            return false;
    }
    return true;
}

namespace {

bool isStoredId(const QString& id)
{
    if (id.size() != Manifest::kStoredIdLength)
        return false;
    for (const QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

QString Manifest::newStoredId()
{
    QByteArray bytes(kStoredIdLength / 2, Qt::Uninitialized);
    [[maybe_unused]] static const int ready = sodium_init();
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

bool Manifest::namesEveryFile() const
{
    return std::all_of(entries.cbegin(), entries.cend(),
                       [](const Entry& e) { return e.kind != Kind::File || !e.storedId.isEmpty(); });
}

bool Manifest::namesNoFile() const
{
    return std::all_of(entries.cbegin(), entries.cend(), [](const Entry& e) { return e.storedId.isEmpty(); });
}

QByteArray Manifest::toJson() const
{
    QJsonArray list;
    for (const Entry& entry : entries) {
        QJsonObject object{
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("kind"), kindName(entry.kind)},
            {QStringLiteral("mode"), qint64(entry.mode)},
            {QStringLiteral("mtime"), entry.mtimeSeconds},
            {QStringLiteral("mtimeNs"), entry.mtimeNanoseconds},
            {QStringLiteral("size"), entry.size},
        };
        if (entry.kind == Kind::Link)
            object.insert(QStringLiteral("target"), entry.target);
        if (entry.kind == Kind::File)
            object.insert(QStringLiteral("blake2b"), QString::fromLatin1(entry.blake2b.toHex()));
        if (entry.kind == Kind::File && !entry.storedId.isEmpty())
            object.insert(QStringLiteral("id"), entry.storedId);
        list.append(object);
    }
    QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kFormatTag)},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("entries"), list},
    };
    if (!origin.isEmpty())
        root.insert(QStringLiteral("origin"), origin);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Result<Manifest> Manifest::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not readable"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormatTag))
        return damaged(QStringLiteral("not a manifest"));
    if (root.value(QStringLiteral("version")).toInt(-1) != kVersion)
        return Error{QStringLiteral("its manifest was written by a newer version of Ombrel")};
    const QJsonValue list = root.value(QStringLiteral("entries"));
    if (!list.isArray() || list.toArray().isEmpty())
        return damaged(QStringLiteral("no entries"));

    Manifest manifest;
    const QJsonValue origin = root.value(QStringLiteral("origin"));
    if (!origin.isUndefined()) {
        // An absolute path, as it was listed.
        if (!origin.isString() || !origin.toString().startsWith(QLatin1Char('/')) || origin.toString().contains(QChar(0)))
            return damaged(QStringLiteral("its origin is not a path"));
        manifest.origin = origin.toString();
    }
    QHash<QString, Kind> kinds;
    QSet<QString> storedIds;
    const QJsonArray array = list.toArray();
    manifest.entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return damaged(QStringLiteral("an entry is not an object"));
        const QJsonObject object = value.toObject();
        Entry entry;
        const QJsonValue path = object.value(QStringLiteral("path"));
        const auto kind = kindFromName(object.value(QStringLiteral("kind")).toString());
        const auto mode = integer(object.value(QStringLiteral("mode")), 0, 07777);
        const auto seconds = integer(object.value(QStringLiteral("mtime")), -kMaxTime, kMaxTime);
        const auto nanoseconds = integer(object.value(QStringLiteral("mtimeNs")), 0, 999999999);
        const auto size = integer(object.value(QStringLiteral("size")), 0, qint64(1) << 53);
        if (!path.isString() || !kind || !mode || !seconds || !nanoseconds || !size)
            return damaged(QStringLiteral("an entry lacks a field"));
        entry.path = path.toString();
        entry.kind = *kind;
        entry.mode = quint32(*mode);
        entry.mtimeSeconds = *seconds;
        entry.mtimeNanoseconds = qint32(*nanoseconds);
        entry.size = *size;
        if (!isCleanRelativePath(entry.path))
            return damaged(QStringLiteral("a path leaves the item: %1").arg(entry.path));
        if (kinds.contains(entry.path))
            return damaged(QStringLiteral("a path is listed twice: %1").arg(entry.path));
        if (manifest.entries.isEmpty() != entry.path.isEmpty())
            return damaged(QStringLiteral("the item itself does not come first"));
        if (!entry.path.isEmpty()) {
            const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : entry.path.left(slash);
            if (kinds.value(parent, Kind::File) != Kind::Folder)
                return damaged(QStringLiteral("%1 does not lie in a folder listed before it").arg(entry.path));
        }
        if (entry.kind == Kind::Link) {
            const QJsonValue target = object.value(QStringLiteral("target"));
            if (!target.isString() || target.toString().isEmpty() || target.toString().contains(QChar(0)))
                return damaged(QStringLiteral("the link %1 has no target").arg(entry.path));
            entry.target = target.toString();
        }
        if (entry.kind == Kind::File) {
            const QByteArray hex = object.value(QStringLiteral("blake2b")).toString().toLatin1();
            entry.blake2b = QByteArray::fromHex(hex);
            if (entry.blake2b.size() != kHashSize || entry.blake2b.toHex() != hex.toLower())
                return damaged(QStringLiteral("the file %1 has no content hash").arg(entry.path));
            const QJsonValue id = object.value(QStringLiteral("id"));
            if (!id.isUndefined()) {
                entry.storedId = id.toString();
                if (!isStoredId(entry.storedId))
                    return damaged(QStringLiteral("the file %1 has a malformed stored name").arg(entry.path));
                if (storedIds.contains(entry.storedId))
                    return damaged(QStringLiteral("two files share the stored name %1").arg(entry.storedId));
                storedIds.insert(entry.storedId);
            }
        }
        kinds.insert(entry.path, entry.kind);
        manifest.entries.append(std::move(entry));
    }
    return manifest;
}

QByteArray Manifest::seal(const QString& keyString) const
{
    const QByteArray header = HiddenFormat::header(keyString);
    const QByteArray footer = HiddenFormat::footer(keyString);
    auto body = Aes::encrypt(HiddenFormat::textBodyKey(keyString), toJson());
    if (header.isEmpty() || footer.isEmpty() || !body.ok())
        return {};
    return header + body.value() + footer;
}

Result<Manifest> Manifest::unseal(const QByteArray& stored)
{
    const auto frame = HiddenFormat::readFrame(stored.left(HiddenFormat::kMaxHeaderLength));
    if (!frame)
        return damaged(QStringLiteral("its header cannot be read"));
    const QByteArray footer = HiddenFormat::footer(frame->keyString);
    const qint64 bodyLength = stored.size() - frame->headerLength - footer.size();
    if (bodyLength <= 0 || bodyLength % Aes::kBlockSize != 0)
        return damaged(QStringLiteral("its length is wrong"));
    if (!stored.endsWith(footer))
        return damaged(QStringLiteral("its end is missing or altered"));
    auto json = Aes::decrypt(HiddenFormat::textBodyKey(frame->keyString), stored.mid(frame->headerLength, bodyLength));
    if (!json.ok())
        return damaged(QStringLiteral("its content does not decrypt"));
    return fromJson(json.value());
}

const Manifest::Entry* Manifest::find(const QString& path) const
{
    for (const Entry& entry : entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

ContentHash::ContentHash()
{
    crypto_generichash_init(&m_state, nullptr, 0, Manifest::kHashSize);
}

void ContentHash::add(const char* data, qint64 size)
{
    crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char*>(data), quint64(size));
}

QByteArray ContentHash::result()
{
    QByteArray out(Manifest::kHashSize, Qt::Uninitialized);
    crypto_generichash_final(&m_state, reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()));
    return out;
}
