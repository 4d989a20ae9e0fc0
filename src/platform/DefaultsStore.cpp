/*
 * Wraps an INI-format QSettings file in the user's config folder as a plain key-value store:
 * reads, writes and removals go straight through, and the outcome of sync() comes back as a
 * Result.
 */
#include "DefaultsStore.h"

#include "Environment.h"

#include <QSettings>

// The path is computed once, here, so a store keeps the file it was made with even if the
// environment changes afterwards.
DefaultsStore::DefaultsStore() : m_settings(std::make_unique<QSettings>(filePath(), QSettings::IniFormat)) {}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::filePath()
{
    return Environment::configHome() + QStringLiteral("/Ombrel/Ombrel.conf");
}

bool DefaultsStore::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QVariant DefaultsStore::value(const QString& key) const
{
    return m_settings->value(key);
}

void DefaultsStore::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void DefaultsStore::remove(const QString& key)
{
    m_settings->remove(key);
}

Result<void> DefaultsStore::sync()
{
    m_settings->sync();
    // sync() has already flushed, so status() reflects that write; the return after the switch
    // covers any status value outside the three handled.
    switch (m_settings->status()) {
    case QSettings::NoError:
        return success();
    case QSettings::AccessError:
        return Error{Error::Code::NotAllowed, filePath()};
    case QSettings::FormatError:
        return Error{Error::Code::Damaged, filePath(), QStringLiteral("it is not a settings file")};
    }
    return success();
}
