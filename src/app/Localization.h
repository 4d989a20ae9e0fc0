#pragma once

#include "core/Result.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QTranslator>

#include <memory>

class DefaultsStore;

// The interface texts: one "Main.strings" table per language folder, built
// into the program. Every visible text is looked up by key in the table of
// the chosen language; a key it lacks is looked up in the English table, and
// a key no table has shows as the key itself.
class Localization
{
public:
    // The choices of "AppLanguage", 0 to 8; values outside are clamped.
    static constexpr int kLanguageCount = 9;
    static int clampLanguage(int value);
    // The resource folder (without ".lproj") of a language value.
    static QString folderForLanguage(int value);
    // The language value that suits a locale; English when none does.
    static int languageForLocale(const QLocale& locale);

    static Localization& instance();

    // Redirects every lookup to the table of the language.
    void setLanguage(int value);
    int language() const;
    QString folder() const;

    QString localizedStringForKey(const QString& key) const;

    // Stores the choice under "AppLanguage" in the defaults store, so the
    // next start uses it too, and redirects the lookups at once.
    Result<void> switchLanguage(int value, DefaultsStore& defaults);
    // At start: the stored choice, or the language of the user's locale.
    void restoreLanguage(const DefaultsStore& defaults);

    static QString tablePath(const QString& folder);

    // The locale whose Qt translations go with a language value (English: none).
    static QString qtLocaleForLanguage(int value);
    // True when Qt's own texts (file dialogs, standard buttons) are translated
    // into the chosen language; English needs none.
    bool qtTranslated() const { return m_qtTranslated; }

private:
    Localization();
    static QHash<QString, QString> loadTable(const QString& folder);
    void loadQtTranslations(int value);

    mutable QMutex m_mutex;
    int m_language = 0;
    QHash<QString, QString> m_table;
    QHash<QString, QString> m_english;
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_qtTranslated = false;
};

// Shorthand for Localization::instance().localizedStringForKey(key).
QString localizedStringForKey(const QString& key);
// The same for a key written in the code (ASCII).
QString localizedStringForKey(const char* key);
