#pragma once

#include "core/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class DefaultsStore;

// The application settings: one dictionary, kept in memory and saved whole as
// AES-128 encrypted compact JSON. The file has no header, version or
// checksum: it is exactly the ECB/PKCS7 ciphertext of the JSON text.
class Settings
{
public:
    // path: the settings file ("OMBSettings" in the application-support folder).
    explicit Settings(QString path);

    const QString& path() const { return m_path; }

    // The key string of the settings file: $OMBREL_SETTINGS_KEY, or the one
    // every earlier version used.
    static QString keyString();

    static QByteArray encode(const QJsonObject& values, const QString& keyString);
    // The dictionary held in an encrypted settings file's bytes, or nothing
    // when they do not decrypt, do not parse, or hold no dictionary.
    static std::optional<QJsonObject> decode(const QByteArray& bytes, const QString& keyString);
    static std::optional<QJsonObject> readFile(const QString& path);

    // Where a load found its dictionary.
    enum class Source
    {
        File,       // read whole from the file
        Missing,    // no file: the keys found in the defaults store
        Damaged,    // a file that reads but yields no dictionary (garbled, empty,
                    // under another key): the keys found in the defaults store
        Unreadable, // a file is there but cannot be read (permissions, an I/O
                    // error, not a file): an empty dictionary, nothing taken
                    // from the defaults store
    };

    // Loads the file; for an unreadable one, unreadable (when given) receives
    // why, naming the file. Saves nothing.
    Source loadFrom(const DefaultsStore& defaults, Error* unreadable = nullptr);
    // The same; true when the dictionary came from the file.
    bool load(const DefaultsStore& defaults) { return loadFrom(defaults) == Source::File; }

    // Writes the whole dictionary to the file atomically.
    Result<void> save() const;

    bool contains(QLatin1StringView key) const { return m_values.contains(key); }
    QJsonValue value(QLatin1StringView key) const { return m_values.value(key); }
    bool boolValue(QLatin1StringView key) const;
    // For choices that are on until the user turns them off: absent reads as true.
    bool boolValueOr(QLatin1StringView key, bool absent) const { return contains(key) ? boolValue(key) : absent; }
    qint64 intValue(QLatin1StringView key) const;
    double realValue(QLatin1StringView key) const;
    QString stringValue(QLatin1StringView key) const;
    QStringList stringList(QLatin1StringView key) const;

    void setValue(QLatin1StringView key, const QJsonValue& value) { m_values.insert(key, value); }
    void remove(QLatin1StringView key) { m_values.remove(key); }

    const QJsonObject& values() const { return m_values; }

private:
    QString m_path;
    QJsonObject m_values;
};
