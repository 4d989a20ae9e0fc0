/*
 * Rates a candidate password by sorting its characters into digits, ASCII lower-case and
 * upper-case letters, and everything else. Points are then added for variety and length and taken
 * away for weak patterns. checkPasswordStrength gives the score, clamped at zero; passwordLevel
 * folds it into a level; levelWord and levelColor present that level.
 */
#include "PassStrength.h"

#include "app/Localization.h"

namespace PassStrength {

namespace {

struct Counts
{
    int digits = 0, lower = 0, upper = 0, symbols = 0;
};

// Only ASCII digits and letters have their own class; accented letters, spaces and any other
// UTF-16 unit count as symbols, and a surrogate pair counts as two.
Counts countClasses(const QString& p)
{
    Counts c;
    for (QChar ch : p) {
        const char16_t u = ch.unicode();
        if (u >= u'0' && u <= u'9')
            ++c.digits;
        else if (u >= u'a' && u <= u'z')
            ++c.lower;
        else if (u >= u'A' && u <= u'Z')
            ++c.upper;
        else
            ++c.symbols;
    }
    return c;
}

// Eight digits are read as year, month and day, with the year from 1950 to 2049; the day is only
// checked to lie from 1 to 31, whatever the month.
bool readsAsDate(const QString& p)
{
    if (!isNumeric(p) || p.size() != 8)
        return false;
    const int year = p.left(4).toInt();
    const int month = p.mid(4, 2).toInt();
    const int day = p.mid(6, 2).toInt();
    return year >= 1950 && year <= 2049 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace

bool isNull(const QString& text)
{
    return text.isEmpty();
}

// Empty text counts as all one character, so checkPasswordStrength gives it 0 by either test.
bool isCharEqual(const QString& text)
{
    if (text.isEmpty())
        return true;
    const QChar first = text.at(0);
    for (QChar c : text) {
        if (c != first)
            return false;
    }
    return true;
}

bool isNumeric(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

const QStringList& commonUsers()
{
    static const QStringList list = {
        QStringLiteral("password"), QStringLiteral("123456"),   QStringLiteral("qwerty"),
        QStringLiteral("abc123"),   QStringLiteral("letmein"),  QStringLiteral("12345678"),
        QStringLiteral("monkey"),   QStringLiteral("trustno1"), QStringLiteral("dragon"),
        QStringLiteral("passw0rd"), QStringLiteral("sunshine"), QStringLiteral("qwerty12"),
        QStringLiteral("1q2w3e4r"),
    };
    return list;
}

int checkPasswordStrength(const QString& p)
{
    // Empty text, or one character repeated, scores 0 at once.
    if (isNull(p) || isCharEqual(p))
        return 0;
    const qsizetype n = p.size();
    const Counts c = countClasses(p);
    const int D = c.digits, L = c.lower, U = c.upper, S = c.symbols;
    int score = 0;

    // Variety and length.
    if (D > 0)
        ++score;
    if (L > 0)
        ++score;
    if (n >= 5 && U > 0)
        ++score;
    if (n >= 7 && S > 0)
        ++score;
    // Any two classes present earn a point; the pair of digits and lower case counts only from
    // five characters on.
    if ((n >= 5 && D > 0 && L > 0) || (D > 0 && U > 0) || (D > 0 && S > 0) || (L > 0 && U > 0)
        || (L > 0 && S > 0) || (U > 0 && S > 0))
        ++score;
    if ((n >= 7 && D > 0 && L > 0 && U > 0) || (D > 0 && L > 0 && S > 0) || (D > 0 && U > 0 && S > 0)
        || (L > 0 && U > 0 && S > 0))
        ++score;
    if (n >= 9 && D > 0 && L > 0 && U > 0 && S > 0)
        ++score;
    // Example: "abc123" has three digits and three lower-case letters but only six characters, so
    // it gets no point here.
    if ((n >= 7 && D >= 3 && L >= 3) || (D >= 3 && U >= 3) || (D >= 3 && S >= 2) || (L >= 3 && U >= 3)
        || (L >= 3 && S >= 2) || (U >= 3 && S >= 2))
        ++score;
    if ((n >= 9 && D >= 2 && L >= 2 && U >= 2) || (D >= 2 && L >= 2 && S >= 2) || (D >= 2 && U >= 2 && S >= 2)
        || (L >= 2 && U >= 2 && S >= 2))
        ++score;
    if (n >= 11 && D >= 2 && L >= 2 && U >= 2 && S >= 2)
        ++score;
    if (S >= 3)
        ++score;
    if (S >= 6)
        ++score;
    if (n >= 13)
        ++score;
    if (n >= 16)
        ++score;

    // Weak patterns.
    if (QStringLiteral("abcdefghijklmnopqrstuvwxyz").contains(p)
        || QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ").contains(p))
        --score;
    // contains(p) is a substring test on the pattern, so any run taken from it, such as "sdfg",
    // loses a point.
    if (QStringLiteral("qwertyuiop").contains(p) || QStringLiteral("asdfghjkl").contains(p)
        || QStringLiteral("zxcvbnm").contains(p))
        --score;
    if ((isNumeric(p) && QStringLiteral("01234567890").contains(p)) || QStringLiteral("09876543210").contains(p))
        --score;
    // A text made only of digits, only of lower case or only of upper case loses a point.
    if (D == n || L == n || U == n)
        --score;
    // Example: "abcabc" has equal halves and loses one; its halves are not single repeated
    // characters, and its thirds "ab", "ca", "bc" differ.
    if (n % 2 == 0) {
        const QString first = p.left(n / 2);
        const QString second = p.mid(n / 2);
        if (first == second)
            --score;
        if (isCharEqual(first) && isCharEqual(second))
            --score;
    }
    if (n % 3 == 0) {
        const qsizetype third = n / 3;
        if (p.mid(0, third) == p.mid(third, third) && p.mid(third, third) == p.mid(2 * third))
            --score;
    }
    if (readsAsDate(p))
        --score;
    // The penalty is at most one point, given to any text found inside a common password, such as
    // "letm" inside "letmein".
    for (const QString& common : commonUsers()) {
        if (common.contains(p)) {
            --score;
            break;
        }
    }

    // Length.
    if (n <= 6)
        --score;
    // A four-character text loses two points in all, this one and the one for six or fewer; three
    // or fewer score 0 whatever came before.
    if (n == 4)
        --score;
    if (n <= 3)
        score = 0;
    // Example: "abc123" gets 3 for variety, loses one as a common password and one for its length
    // of six, and ends at 1, which is level 0.
    return score < 0 ? 0 : score;
}

int passwordLevel(const QString& password)
{
    // Scores 0 to 3 give level 0, 4 to 6 level 1, 7 to 9 level 2, 10 to 12 level 3, and 13 or more
    // level 4.
    static const int levels[13] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const unsigned score = unsigned(checkPasswordStrength(password));
    return score < 13 ? levels[score] : 4;
}

// Levels 2, 3 and 4 share the strong word and colour; levels below 0 read as weak.
QString levelWord(int level)
{
    if (level <= 0)
        return localizedStringForKey(QStringLiteral("passwordLevel.weak"));
    if (level == 1)
        return localizedStringForKey(QStringLiteral("passwordLevel.moderate"));
    return localizedStringForKey(QStringLiteral("passwordLevel.strong"));
}

unsigned levelColor(int level)
{
    if (level <= 0)
        return 0xFE7B7B;
    if (level == 1)
        return 0xFFBE32;
    return 0xB4E123;
}

} // namespace PassStrength
