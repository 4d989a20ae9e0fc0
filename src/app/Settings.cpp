/*
 * Settings hold a JSON object that is stored as an encrypted file. save serializes the object
 * compactly, encrypts it with AES under a key built from keyString, and writes it atomically.
 * loadFrom reads and decrypts the file and reports whether it came from the file or was
 * unreadable, damaged or missing. In the last two cases it also fills in the keys listed in
 * migratedFromDefaults from the defaults store. The typed getters read the object and fall back to
 * false, 0 or empty when a key is absent or its type does not fit.
 */
#include "Settings.h"

#include "SettingsKeys.h"
#include "core/FileIO.h"
#include "format/Aes.h"
#include "platform/DefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace SettingsKeys {

Type typeOf(QLatin1StringView key)
{
    // Linear search over SettingsKeys::all. A key that is not listed is treated as a string.
    for (const Key& k : all) {
        if (k.name == key)
            return k.type;
    }
    return Type::String;
}

} // namespace SettingsKeys

namespace {

// The most that is read from the settings file: 4 MiB.
constexpr qint64 kMaxSettingsFileSize = 4 * 1024 * 1024;

// A value of the defaults store in the JSON form its key's type asks for.
std::optional<QJsonValue> fromDefaults(QLatin1StringView key, const QVariant& stored)
{
    using SettingsKeys::Type;
    switch (SettingsKeys::typeOf(key)) {
    case Type::Bool:
        // Booleans and strings always convert. An Integer or Real that cannot be read as a number
        // (for example "abc") gives nullopt, and the key is then left out.
        return QJsonValue(stored.toBool());
    case Type::Integer: {
        bool ok = false;
        const qint64 v = stored.toLongLong(&ok);
        return ok ? std::optional<QJsonValue>(QJsonValue(v)) : std::nullopt;
    }
    case Type::Real: {
        bool ok = false;
        const double v = stored.toDouble(&ok);
        return ok ? std::optional<QJsonValue>(QJsonValue(v)) : std::nullopt;
    }
    case Type::String:
        return QJsonValue(stored.toString());
    case Type::StringList:
        return QJsonValue(QJsonArray::fromStringList(stored.toStringList()));
    }
    return std::nullopt;
}

} // namespace

Settings::Settings(QString path) : m_path(std::move(path)) {}

QString Settings::keyString()
{
    // The environment variable, when set and non-empty, replaces the built-in key string for both
    // reading and writing.
    const QString configured = qEnvironmentVariable("OMBREL_SETTINGS_KEY");
    return configured.isEmpty() ? QStringLiteral("Kesh_Wol_Dran") : configured;
}

QByteArray Settings::encode(const QJsonObject& values, const QString& keyString)
{
    const QByteArray json = QJsonDocument(values).toJson(QJsonDocument::Compact);
    auto cipher = Aes::encrypt(Aes::keyFromString(keyString), json);
    // A failed encryption gives an empty array, which save reports as an error.
    return cipher.ok() ? cipher.value() : QByteArray();
}

std::optional<QJsonObject> Settings::decode(const QByteArray& bytes, const QString& keyString)
{
    // A failed decryption, unparsable JSON, or JSON that is not an object (an array, say) all give
    // nullopt. loadFrom counts that as Damaged.
    auto plain = Aes::decrypt(Aes::keyFromString(keyString), bytes);
    if (!plain.ok())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain.value(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonObject> Settings::readFile(const QString& path)
{
    auto bytes = FileIO::readFile(path, kMaxSettingsFileSize);
    if (!bytes.ok())
        return std::nullopt;
    return decode(bytes.value(), keyString());
}

Settings::Source Settings::loadFrom(const DefaultsStore& defaults, Error* unreadable)
{
    // Cleared first, so no values from an earlier load survive any outcome.
    m_values = QJsonObject();
    Source source = Source::Missing;
    if (FileIO::existsNoFollow(m_path)) {
        // Only what was read can be judged: a file that could not be read
        // (a link to a drive that is not there, a folder, no permission, an
        // I/O error) may be whole.
        auto bytes = FileIO::readFile(m_path, kMaxSettingsFileSize);
        if (!bytes.ok()) {
            if (unreadable)
                *unreadable = bytes.failure();
            // The result is returned with no values and no import from the defaults store.
            return Source::Unreadable;
        }
        if (auto stored = decode(bytes.value(), keyString())) {
            m_values = *stored;
            return Source::File;
        }
        // A damaged file, like a missing one, falls through to the import from the defaults store.
        source = Source::Damaged;
    }
    // Only the listed keys that the store holds are taken, each converted to its key's type.
    // Values that do not convert are skipped.
    for (QLatin1StringView key : SettingsKeys::migratedFromDefaults) {
        if (!defaults.contains(key))
            continue;
        if (auto value = fromDefaults(key, defaults.value(key)))
            m_values.insert(key, *value);
    }
    return source;
}

Result<void> Settings::save() const
{
    const QByteArray bytes = encode(m_values, keyString());
    // An empty encoding is refused, rather than written as an empty file.
    if (bytes.isEmpty())
        return Error{Error::Code::WriteFailed, m_path, QStringLiteral("the settings could not be encrypted")};
    // The first save makes the folder the settings live in.
    if (auto made = FileIO::makeDirectories(m_path.section(QLatin1Char('/'), 0, -2)); !made.ok())
        return made;
    return FileIO::writeFileAtomically(m_path, bytes);
}

bool Settings::boolValue(QLatin1StringView key) const
{
    // Numbers count as true when they are nonzero: 2 gives true and 0 gives false. Strings and
    // absent keys give false.
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    return false;
}

qint64 Settings::intValue(QLatin1StringView key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    // Booleans read as 1 or 0. A number is converted by QJsonValue::toInteger, and any other type
    // gives 0.
    return v.isDouble() ? v.toInteger() : 0;
}

double Settings::realValue(QLatin1StringView key) const
{
    // A value that is not a number, or an absent key, gives 0.
    return m_values.value(key).toDouble(0);
}

QString Settings::stringValue(QLatin1StringView key) const
{
    // A value that is not a string, or an absent key, gives an empty string.
    return m_values.value(key).toString();
}

QStringList Settings::stringList(QLatin1StringView key) const
{
    QStringList list;
    const QJsonArray array = m_values.value(key).toArray();
    for (const QJsonValue& v : array) {
        // Elements that are not strings are dropped: ["a", 1, "b"] gives ["a", "b"]. An absent key
        // gives an empty list.
        if (v.isString())
            list.append(v.toString());
    }
    return list;
}
