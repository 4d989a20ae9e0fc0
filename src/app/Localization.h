#pragma once

#include "core/Result.h"

#include <QHash>
#include <QDateTime>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QStringList>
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
    // The text of a key that holds a count: the table's "<key>.one" where the
    // chosen language says that count in the singular, the key's own text
    // otherwise.
    QString localizedStringForKey(const QString& key, qint64 count) const;
    // Whether a language (its folder) says a count in the singular: one in
    // English, German, Spanish and Portuguese, zero and one in French, never
    // in Chinese and Japanese.
    static bool saysInSingular(const QString& folder, qint64 count);
    // The texts a key has in the eight languages (a built-in name stored
    // in whichever language was chosen when it was made).
    QStringList textsInEveryLanguage(const QString& key) const;
    // The locale of the chosen language: its month and day names.
    QLocale locale() const;
    // A date and time written with the pattern the table holds under a key
    // (QDateTime's pattern letters: "MMMM d, yyyy"), in the chosen language.
    QString formatDate(const QDateTime& when, const QString& patternKey) const;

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
    // Every language's table, read on first need.
    mutable QHash<QString, QHash<QString, QString>> m_allTables;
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
