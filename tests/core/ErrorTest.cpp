// Errors: the English message each code, path and detail compose, the kinds
// callers branch on, and what a failed system call becomes.

#include "core/Result.h"
#include "support/TestEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using Code = Error::Code;

// A message is the code's sentence with the path set in place, followed by ": detail" when there
// is a detail; without a path the sentence speaks generally ("this vault"), and Cancelled without
// a path is just "Cancelled".
TEST(Error, TheMessageSaysTheCodeNamesThePathAndEndsWithTheDetail)
{
    const struct
    {
        Error error;
        const char* message;
    } cases[] = {
        {{Code::ReadFailed, QStringLiteral("/home/a/report.pdf"), QStringLiteral("Input/output error")},
         "Could not read /home/a/report.pdf: Input/output error"},
        {{Code::NotFound, QStringLiteral("/home/a/gone.txt")}, "/home/a/gone.txt is not there"},
        {{Code::InTheWay, QStringLiteral("/home/a/letter.txt"), QStringLiteral("already there and left untouched")},
         "Something is already at /home/a/letter.txt: already there and left untouched"},
        {{Code::NotMounted, QStringLiteral("Stick/Vault.omb")}, "The drive of Stick/Vault.omb is not connected"},
        {{Code::WrongPassword}, "The password does not open this vault"},
        {{Code::WrongPassword, QStringLiteral("Stick/Vault.omb"), QStringLiteral("nothing was converted")},
         "The password does not open Stick/Vault.omb: nothing was converted"},
        {{Code::NoVault}, "No vault is set up"},
        {{Code::Cancelled, QString(), QStringLiteral("the vault stays where it was")},
         "Cancelled: the vault stays where it was"},
        {{Code::Refused, QStringLiteral("/"), QStringLiteral("it is the root of the whole system")},
         "Not allowed for /: it is the root of the whole system"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.message));
}

// Every code must have a non-empty name and a distinct sentence, and kCodeCount must agree with
// allCodes.
TEST(Error, EveryCodeHasANameAndASentenceWithAndWithoutAPath)
{
    const QString path = QStringLiteral("/some/where/file.bin");
    QSet<QString> names;
    QSet<QString> sentences;
    ASSERT_EQ(Error::allCodes().size(), Error::kCodeCount);
    for (Code code : Error::allCodes()) {
        const QString name = Error::codeName(code);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.isEmpty());
        names.insert(name);
        const QString with = Error{code, path}.message();
        const QString without = Error{code}.message();
        // Exactly one occurrence shows that the path is put in once and not left out or repeated.
        EXPECT_EQ(with.count(path), 1) << with.toStdString();
        EXPECT_FALSE(without.isEmpty());
        // With no path, the sentence must not leave a '%' placeholder behind.
        EXPECT_FALSE(without.contains(QLatin1Char('%'))) << "no placeholder is left: " << without.toStdString();
        EXPECT_FALSE(with.contains(QLatin1String("%1")));
        sentences.insert(without);
    }
    // The set sizes equal the code count only if no two codes share a name or a sentence.
    EXPECT_EQ(names.size(), Error::kCodeCount) << "names are keys of the string tables: one per code";
    EXPECT_EQ(sentences.size(), Error::kCodeCount) << "no two codes say the same";
}

TEST(Error, TheKindIsTheOneOfItsCode)
{
    for (Code code : Error::allCodes()) {
        // Only Cancelled, Damaged and WrongPassword have a kind of their own; every other code is
        // Failed.
        const Error::Kind expected = code == Code::Cancelled   ? Error::Kind::Cancelled
            : code == Code::Damaged                           ? Error::Kind::Damaged
            : code == Code::WrongPassword                     ? Error::Kind::WrongPassword
                                                              : Error::Kind::Failed;
        EXPECT_EQ(Error{code}.kind(), expected) << Error::codeName(code).toStdString();
    }
    // A Result<int> is built straight from an Error, and its accessors report that error.
    const Result<int> failed = Error{Code::Damaged, QStringLiteral("x")};
    EXPECT_EQ(failed.errorKind(), Error::Kind::Damaged);
    EXPECT_EQ(failed.errorCode(), Code::Damaged);
    EXPECT_EQ(failed.error(), QStringLiteral("x is damaged"));
}

// Error::io picks a code from errno when errno names a reason: ENOSPC and EDQUOT become NoSpace,
// EACCES, EPERM and EROFS become NotAllowed, and EEXIST and ENOTEMPTY become InTheWay. EIO and
// ELOOP keep the operation's own code.
TEST(Error, ASystemCallFailureTakesTheCodeItsReasonSays)
{
    const QString path = QStringLiteral("/vault/123/456");
    const struct
    {
        int errnum;
        Code op;
        Code expected;
    } cases[] = {
        {ENOSPC, Code::WriteFailed, Code::NoSpace},   {EDQUOT, Code::WriteFailed, Code::NoSpace},
        {EACCES, Code::WriteFailed, Code::NotAllowed}, {EPERM, Code::RemoveFailed, Code::NotAllowed},
        {EROFS, Code::WriteFailed, Code::NotAllowed},  {ENOENT, Code::ReadFailed, Code::NotFound},
        {EEXIST, Code::WriteFailed, Code::InTheWay},   {ENOTEMPTY, Code::WriteFailed, Code::InTheWay},
        {EBUSY, Code::RemoveFailed, Code::InUse},      {EIO, Code::ReadFailed, Code::ReadFailed},
        {EIO, Code::WriteFailed, Code::WriteFailed},   {ELOOP, Code::RemoveFailed, Code::RemoveFailed},
    };
    for (const auto& c : cases) {
        const Error error = Error::io(c.op, path, c.errnum);
        SCOPED_TRACE(std::strerror(c.errnum));
        EXPECT_EQ(error.code, c.expected) << Error::codeName(error.code).toStdString();
        EXPECT_EQ(error.path, path);
        // The detail is the system's strerror text, decoded with the local encoding.
        EXPECT_EQ(error.detail, QString::fromLocal8Bit(std::strerror(c.errnum)));
    }
}

TEST(Error, ContextAndNotesGoIntoTheDetailAndThePathIsKept)
{
    const Error base{Code::ReadFailed, QStringLiteral("/v/list"), QStringLiteral("Input/output error")};
    // withDetail puts the context before the existing detail with ": ", and on an empty detail the
    // context becomes the whole detail.
    EXPECT_EQ(base.withDetail(QStringLiteral("the key file")).detail,
              QStringLiteral("the key file: Input/output error"));
    EXPECT_EQ(Error{Code::Damaged}.withDetail(QStringLiteral("its manifest")).detail, QStringLiteral("its manifest"));
    // withNote adds the note after the detail with "; ".
    EXPECT_EQ(base.withNote(QStringLiteral("it is left as it is")).detail,
              QStringLiteral("Input/output error; it is left as it is"));
    EXPECT_EQ(base.withNote(QString()), base) << "an empty note changes nothing";

    // about fills in the path only where none is set.
    EXPECT_EQ(base.about(QStringLiteral("/elsewhere")).path, QStringLiteral("/v/list")) << "a named path stays";
    EXPECT_EQ(Error{Code::Damaged}.about(QStringLiteral("/item")).path, QStringLiteral("/item"));

    const Error second{Code::NotFound, QStringLiteral("/b")};
    // combined keeps the first error's code and path; the detail is the first error's detail, then
    // a newline and the second error's full message, and a single error is returned as it is.
    const Error combined = Error::combined({base, second});
    EXPECT_EQ(combined.code, Code::ReadFailed);
    EXPECT_EQ(combined.path, base.path);
    EXPECT_EQ(combined.detail, QStringLiteral("Input/output error\n/b is not there"));
    EXPECT_EQ(Error::combined({second}), second);
    EXPECT_EQ(Error::messages({base, second}), (QStringList{base.message(), second.message()}));
}

} // namespace
