/*
 * A single process-wide object holds the English table and the table of the chosen language. Every
 * lookup takes the mutex and tries the chosen table, then the English one, then returns the key
 * itself. setLanguage parses the new table outside the lock, swaps it in, and then replaces Qt's
 * own translator on the application thread. At start, restoreLanguage applies the choice stored in
 * the defaults store, or else the system locale. switchLanguage stores a new choice and applies
 * it. textsInEveryLanguage reads each table once and caches it in m_allTables.
 */
#include "Localization.h"

#include "core/Log.h"
#include "platform/DefaultsStore.h"
#include "StringsTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QThread>

#include <algorithm>

namespace {

// The defaults-store key under which the chosen language value is kept between runs.
const QLatin1StringView kLanguageKey{"AppLanguage"};

} // namespace

int Localization::clampLanguage(int value)
{
    // Out-of-range values are pulled to the nearest end: -3 becomes 0 and 12 becomes 8.
    return std::clamp(value, 0, kLanguageCount - 1);
}

QString Localization::folderForLanguage(int value)
{
    // The index is the language value. Both 0 and 2 use "en", 1 and 3 are the two Chinese scripts,
    // and 4 to 8 follow the order returned by languageForLocale.
    static const char* const folders[kLanguageCount] = {"en", "zh-Hans", "en", "zh-Hant", "fr",
                                                        "de", "ja",      "es", "pt-PT"};
    return QString::fromLatin1(folders[clampLanguage(value)]);
}

int Localization::languageForLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        // Traditional script, or the territory Taiwan, Hong Kong or Macao, gives 3. For example,
        // zh_TW gives 3 and zh_CN gives 1.
        if (locale.script() == QLocale::TraditionalChineseScript || locale.territory() == QLocale::Taiwan
            || locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macao)
            return 3;
        return 1;
    case QLocale::French: return 4;
    case QLocale::German: return 5;
    case QLocale::Japanese: return 6;
    case QLocale::Spanish: return 7;
    case QLocale::Portuguese: return 8;
    default: return 0;
    }
}

Localization& Localization::instance()
{
    // Built on the first call only. C++ makes the initialization of a function-local static
    // thread-safe.
    static Localization localization;
    return localization;
}

// The English table is read once and never replaced. The chosen table starts as a copy of it, so
// lookups work before setLanguage runs.
Localization::Localization() : m_english(loadTable(QStringLiteral("en")))
{
    m_table = m_english;
}

QString Localization::tablePath(const QString& folder)
{
    return QStringLiteral(":/strings/%1.lproj/Main.strings").arg(folder);
}

QHash<QString, QString> Localization::loadTable(const QString& folder)
{
    // For folder "de", this opens ":/strings/de.lproj/Main.strings".
    QFile file(tablePath(folder));
    // A missing or unparsable table gives an empty hash and a warning only. Lookups then fall back
    // to English, and then to the key.
    if (!file.open(QIODevice::ReadOnly)) {
        OMB_WARN("No string table for the language folder %s", qUtf8Printable(folder));
        return {};
    }
    const QByteArray bytes = file.readAll();
    auto table = StringsTable::parse(bytes);
    if (!table.ok()) {
        OMB_WARN("%s (%s)", qUtf8Printable(table.error()), qUtf8Printable(folder));
        return {};
    }
    return table.value();
}

void Localization::setLanguage(int value)
{
    value = clampLanguage(value);
    // Parsed before the lock is taken, so lookups on other threads are not held up while the file
    // is read.
    QHash<QString, QString> table = loadTable(folderForLanguage(value));
    {
        QMutexLocker lock(&m_mutex);
        m_language = value;
        m_table = std::move(table);
    }
    loadQtTranslations(value);
}

QString Localization::qtLocaleForLanguage(int value)
{
    const QString folder = folderForLanguage(value);
    // English returns an empty name. In that case no Qt translator is loaded, and locale() uses
    // English (United States).
    if (folder == QLatin1String("en"))
        return {};
    if (folder == QLatin1String("zh-Hans"))
        return QStringLiteral("zh_CN");
    if (folder == QLatin1String("zh-Hant"))
        return QStringLiteral("zh_TW");
    // Other folders swap the dash for an underscore: "pt-PT" becomes "pt_PT".
    return QString(folder).replace(QLatin1Char('-'), QLatin1Char('_'));
}

void Localization::loadQtTranslations(int value)
{
    // Qt's file dialogs and standard buttons follow the switch: the
    // translations of the Qt installation (Debian: qt6-translations-l10n).
    QCoreApplication* application = QCoreApplication::instance();
    // Translators are changed only on the application's own thread. When called earlier, or from
    // another thread, the previous translator and flag are left as they were.
    if (!application || QThread::currentThread() != application->thread())
        return;
    // Removed from the application before the object is destroyed, so the application stops
    // referring to it first.
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    m_qtTranslated = false;
    const QString locale = qtLocaleForLanguage(value);
    // English ends here, with no translator installed and the flag left false.
    if (locale.isEmpty())
        return;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // qtbase_* holds the widgets' texts; Portuguese of Portugal has only the
    // older all-in-one qt_pt_PT.
    if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
        !translator->load(QLocale(locale), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
        // Neither file was found, so Qt keeps its built-in texts and the flag stays false.
        OMB_LOG("no Qt translations for %s in %s", qUtf8Printable(locale), qUtf8Printable(dir));
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // Owning the translator here keeps it alive for as long as it is installed.
    m_qtTranslator = std::move(translator);
    m_qtTranslated = true;
}

int Localization::language() const
{
    QMutexLocker lock(&m_mutex);
    return m_language;
}

QString Localization::folder() const
{
    return folderForLanguage(language());
}

QString Localization::localizedStringForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_table.constFind(key);
    if (it != m_table.constEnd())
        return *it;
    // Example: a key missing from the German table but present in English returns the English
    // text, and a key in neither table returns itself.
    it = m_english.constFind(key);
    return it != m_english.constEnd() ? *it : key;
}

Result<void> Localization::switchLanguage(int value, DefaultsStore& defaults)
{
    // The raw value is stored. setLanguage clamps it, so a stored 12 acts as 8. The language
    // switches even when the sync that follows fails, and that failure is returned.
    defaults.setValue(kLanguageKey, value);
    setLanguage(value);
    return defaults.sync();
}

void Localization::restoreLanguage(const DefaultsStore& defaults)
{
    bool ok = false;
    // ok is false when the key is absent or not a number, and then the system locale decides.
    const int stored = defaults.value(kLanguageKey).toInt(&ok);
    setLanguage(ok ? stored : languageForLocale(QLocale::system()));
}

// For example, French with count 0 gives true, English with count 0 gives false, and "ja" always
// gives false.
bool Localization::saysInSingular(const QString& folder, qint64 count)
{
    if (folder == QLatin1String("fr"))
        return count == 0 || count == 1;
    if (folder == QLatin1String("en") || folder == QLatin1String("de") || folder == QLatin1String("es")
        || folder == QLatin1String("pt-PT"))
        return count == 1;
    return false;
}

QString Localization::localizedStringForKey(const QString& key, qint64 count) const
{
    // English with a count of 1 looks up "<key>.one"; English with a count of 2 looks up the key
    // itself.
    if (saysInSingular(folder(), count))
        return localizedStringForKey(key + QStringLiteral(".one"));
    return localizedStringForKey(key);
}

QString Localization::formatDate(const QDateTime& when, const QString& patternKey) const
{
    // The pattern comes from the string table, while names such as months come from the chosen
    // language's QLocale.
    return locale().toString(when, localizedStringForKey(patternKey));
}

QStringList Localization::textsInEveryLanguage(const QString& key) const
{
    QStringList texts;
    // All nine values are visited. "en" comes up twice, and the second time it is read from the
    // cache.
    for (int value = 0; value < kLanguageCount; ++value) {
        const QString folder = folderForLanguage(value);
        QHash<QString, QString> table;
        {
            QMutexLocker lock(&m_mutex);
            // The cache is checked under the lock, but the table is loaded without it. Two threads
            // may load the same folder, and both insert the same content.
            auto cached = m_allTables.constFind(folder);
            if (cached != m_allTables.constEnd())
                table = cached.value();
        }
        if (table.isEmpty()) {
            table = loadTable(folder);
            QMutexLocker lock(&m_mutex);
            m_allTables.insert(folder, table);
        }
        const QString text = table.value(key);
        // Empty texts are skipped, and a text shared by several languages is kept once.
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts;
}

QLocale Localization::locale() const
{
    const QString name = qtLocaleForLanguage(language());
    return name.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(name);
}

// Free shorthands for the singleton's single-argument lookup; the const char* form reads the key
// as Latin-1.
QString localizedStringForKey(const QString& key)
{
    return Localization::instance().localizedStringForKey(key);
}

QString localizedStringForKey(const char* key)
{
    return localizedStringForKey(QString::fromLatin1(key));
}
