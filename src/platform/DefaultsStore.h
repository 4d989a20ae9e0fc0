#pragma once

#include "core/Result.h"

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The per-user defaults store: a small key-value file of the application's
// own ($XDG_CONFIG_HOME/Ombrel/Ombrel.conf), outside the vault and the
// encrypted settings. It holds the interface language and a fallback copy of
// the vault path. The file is found anew for each store made, so a process
// that changes $XDG_CONFIG_HOME gets the new one.
class DefaultsStore
{
public:
    DefaultsStore();
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    static QString filePath();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Writes pending changes to disk.
    Result<void> sync();

private:
    std::unique_ptr<QSettings> m_settings;
};
