/*
 * Tests how PassStrength scores passwords, along with its small predicates, its built-in list of
 * common passwords and the word and colour for each level. A value-parameterised suite feeds every
 * StrengthCase through both checkPasswordStrength and passwordLevel, so each row fixes a score and
 * a level together. The rows are grouped by the rule they exercise.
 */
#include "access/PassStrength.h"

#include <gtest/gtest.h>

struct StrengthCase
{
    // Converted with fromUtf8 in the test, so the accented rows reach the scorer as those
    // characters.
    const char* password; // UTF-8
    int score;
    int level;
};

// gtest calls this to name a failing parameter, so the report shows the quoted password instead of
// the struct's bytes.
void PrintTo(const StrengthCase& c, std::ostream* os)
{
    *os << '"' << c.password << '"';
}

class Strength : public ::testing::TestWithParam<StrengthCase>
{
};

TEST_P(Strength, ScoreAndLevel)
{
    const StrengthCase& c = GetParam();
    const QString password = QString::fromUtf8(c.password);
    EXPECT_EQ(PassStrength::checkPasswordStrength(password), c.score);
    EXPECT_EQ(PassStrength::passwordLevel(password), c.level);
}

// In these rows, scores up to 3 give level 0, 5–6 give level 1, 7–9 give level 2, 10–11 give level
// 3 and 13 gives level 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strength,
    ::testing::Values(
        // Nothing, one repeated character, three characters: always 0.
        StrengthCase{"", 0, 0}, StrengthCase{"aaaaaaaaaaaaaaaa", 0, 0}, StrengthCase{"A!1", 0, 0},
        // Common passwords lose a point, and so do parts of them.
        StrengthCase{"password", 0, 0}, StrengthCase{"trustno1", 2, 0}, StrengthCase{"trustno2", 3, 0},
        StrengthCase{"ustno1", 1, 0}, StrengthCase{"ustno9", 2, 0}, StrengthCase{"abc123", 1, 0},
        // Four characters lose two points for their length.
        StrengthCase{"Ab1!", 2, 0},
        // Both halves made of one character each.
        StrengthCase{"!!!AAA", 2, 0}, StrengthCase{"!?!AAB", 3, 0},
        // Equal halves and equal thirds.
        StrengthCase{"Ab1!Ab1!", 6, 1}, StrengthCase{"Ab1!Ab1?", 7, 2}, StrengthCase{"Aa1!BbAa1!Bb", 9, 2},
        StrengthCase{"Aa1!BbAa1!Bc", 10, 3}, StrengthCase{"Aa1!Aa1!Aa1!", 10, 3}, StrengthCase{"Aa1!Aa1!Aa1?", 11, 3},
        // Characters outside ASCII count as symbols.
        StrengthCase{"abcdéèêëx", 5, 1}, StrengthCase{"abéèêëàâ", 5, 1},
        // Everything, and long.
        StrengthCase{"Tr0ub4dor&3", 8, 2}, StrengthCase{"Aa1!Bb2@Cc3#Dd4$", 13, 4}));

TEST(PassStrength, Predicates)
{
    // isNull accepts an empty literal like a null string but not a single space. isCharEqual also
    // holds for the empty string. isNumeric needs at least one character and ASCII digits only.
    EXPECT_TRUE(PassStrength::isNull(QString()));
    EXPECT_TRUE(PassStrength::isNull(QStringLiteral("")));
    EXPECT_FALSE(PassStrength::isNull(QStringLiteral(" ")));
    EXPECT_TRUE(PassStrength::isCharEqual(QString()));
    EXPECT_TRUE(PassStrength::isCharEqual(QStringLiteral("zzz")));
    EXPECT_FALSE(PassStrength::isCharEqual(QStringLiteral("zzZ")));
    EXPECT_TRUE(PassStrength::isNumeric(QStringLiteral("0123")));
    EXPECT_FALSE(PassStrength::isNumeric(QString()));
    EXPECT_FALSE(PassStrength::isNumeric(QStringLiteral("12a")));
    EXPECT_FALSE(PassStrength::isNumeric(QStringLiteral("١٢٣"))) << "only ASCII digits";
}

TEST(PassStrength, CommonListHasTheAgreedShape)
{
    const QStringList& list = PassStrength::commonUsers();
    // The list must hold 13 entries of 5 to 8 characters, drawn only from lowercase a–z and 0–9.
    ASSERT_EQ(list.size(), 13);
    int digitsOnly = 0, lettersOnly = 0, mixed = 0;
    for (const QString& entry : list) {
        EXPECT_GE(entry.size(), 5);
        EXPECT_LE(entry.size(), 8);
        bool digit = false, letter = false;
        for (QChar c : entry) {
            ASSERT_TRUE((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                << entry.toStdString();
            (c.isDigit() ? digit : letter) = true;
        }
        // The three tallies exclude one another, and since each entry has at least five characters
        // they must add up to the 13 entries.
        digitsOnly += digit && !letter;
        lettersOnly += letter && !digit;
        mixed += digit && letter;
    }
    EXPECT_EQ(digitsOnly, 2);
    EXPECT_EQ(lettersOnly, 6);
    EXPECT_EQ(mixed, 5);
}

TEST(PassStrength, WordsAndColoursOfTheLevels)
{
    const struct
    {
        int level;
        const char* word;
        unsigned colour;
    } cases[] = {{0, "Weak", 0xFE7B7B}, {1, "Moderate", 0xFFBE32}, {2, "Strong", 0xB4E123},
                 {3, "Strong", 0xB4E123}, {4, "Strong", 0xB4E123}};
    for (const auto& c : cases) {
        EXPECT_EQ(PassStrength::levelWord(c.level), QString::fromLatin1(c.word));
        EXPECT_EQ(PassStrength::levelColor(c.level), c.colour);
    }
}
