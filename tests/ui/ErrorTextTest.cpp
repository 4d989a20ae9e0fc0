// What the window says of an error: a sentence per code in every language,
// with the path filled in and the detail after it.

#include "app/Localization.h"
#include "app/StringsTable.h"
#include "support/TestEnvironment.h"
#include "ui/ErrorText.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads and parses one language folder's string table. On a file that cannot be read or parsed, it
// records a non-fatal failure and yields an empty table, so every lookup below comes back empty
// and fails with its key named.
QHash<QString, QString> tableOf(const QString& folder)
{
    QFile file(Localization::tablePath(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no string table for " << folder.toStdString();
        return {};
    }
    auto parsed = StringsTable::parse(file.readAll());
    if (!parsed.ok())
        ADD_FAILURE() << folder.toStdString() << ": " << parsed.error().toStdString();
    return parsed.valueOr({});
}

// Sets language 0 back when the test ends, even after a failed assertion, so tests run later start
// from language 0.
struct LanguageAfterwards
{
    ~LanguageAfterwards() { Localization::instance().setLanguage(0); }
};

TEST(ErrorText, EveryCodeHasItsTwoSentencesInEveryLanguage)
{
    QStringList folders;
    // Several languages can share a folder; each folder is collected once, and eight distinct
    // folders are expected.
    for (int v = 0; v < Localization::kLanguageCount; ++v) {
        if (!folders.contains(Localization::folderForLanguage(v)))
            folders.append(Localization::folderForLanguage(v));
    }
    ASSERT_EQ(folders.size(), 8);
    for (const QString& folder : std::as_const(folders)) {
        SCOPED_TRACE(folder.toStdString());
        const QHash<QString, QString> table = tableOf(folder);
        for (Error::Code code : Error::allCodes()) {
            // keyFor(code, true) names the sentence that takes a path, and false names the one
            // without.
            const QString withPath = table.value(ErrorText::keyFor(code, true));
            const QString withoutPath = table.value(ErrorText::keyFor(code, false));
            // Exactly one %@, for the path.
            EXPECT_EQ(withPath.count(QLatin1String("%@")), 1) << ErrorText::keyFor(code, true).toStdString();
            EXPECT_FALSE(withoutPath.isEmpty()) << ErrorText::keyFor(code, false).toStdString();
            // No % at all in the sentence without a path, so nothing in it is left unfilled.
            EXPECT_FALSE(withoutPath.contains(QLatin1Char('%'))) << ErrorText::keyFor(code, false).toStdString();
        }
        // The detail form joins two pieces: the sentence and the detail.
        EXPECT_EQ(table.value(QStringLiteral("error.withDetail")).count(QLatin1String("%@")), 2);
    }
}

TEST(ErrorText, TheSentenceIsInTheChosenLanguageWithThePathAndTheDetail)
{
    LanguageAfterwards english;
    // The path itself holds a %, which must come out unchanged rather than be read as a
    // placeholder.
    const Error error{Error::Code::ReadFailed, QStringLiteral("/home/a/100% sure.txt"), QStringLiteral("Input/output error")};
    const struct
    {
        int language;
        const char* text;
    } cases[] = {
        {0, "/home/a/100% sure.txt could not be read. (Input/output error)"},
        {5, "/home/a/100% sure.txt konnte nicht gelesen werden. (Input/output error)"},
        {6, "/home/a/100% sure.txt を読み込めませんでした。（Input/output error）"},
        {3, "無法讀取 /home/a/100% sure.txt。（Input/output error）"},
    };
    // Each case switches the language and expects that language's word order; in case 3 the path
    // sits inside the sentence rather than at its start.
    for (const auto& c : cases) {
        Localization::instance().setLanguage(c.language);
        EXPECT_EQ(ErrorText::localized(error), QString::fromUtf8(c.text));
    }
    Localization::instance().setLanguage(5);
    EXPECT_EQ(ErrorText::localized(Error{Error::Code::WrongPassword}),
              QStringLiteral("Das Passwort öffnet diesen Tresor nicht."));
    EXPECT_EQ(ErrorText::localized(Error{Error::Code::NotFound, QStringLiteral("%@")}),
              QStringLiteral("%@ ist nicht vorhanden.")) << "a path that looks like a placeholder is filled in once";
    // A list of errors gives one sentence per error, in order; NoVault has no path and takes the
    // sentence without one.
    EXPECT_EQ(ErrorText::localized(QList<Error>{error, Error{Error::Code::NoVault}}),
              (QStringList{QStringLiteral("/home/a/100% sure.txt konnte nicht gelesen werden. (Input/output error)"),
                           QStringLiteral("Es ist kein Tresor eingerichtet.")}));
}

} // namespace
