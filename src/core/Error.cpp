/*
 * Turns an Error's code, path and detail into a sentence, maps errno values onto codes, and makes
 * copies of an error with added detail, a note or a path. kSentences is indexed by int(code), so
 * its rows must stay in the order of Error::Code. The static_assert checks only that the count
 * matches, not the order.
 */
#include "Result.h"

#include "FileIO.h"

#include <cerrno>

namespace {

// Each row holds the code's name for codeName, a sentence with %1 for the path, and a sentence for
// when no path is known.
struct Sentence
{
    const char* name;
    const char* withPath;
    const char* withoutPath;
};

// In the order of Error::Code.
constexpr Sentence kSentences[] = {
    {"Failed", "Something went wrong with %1", "Something went wrong"},
    {"Cancelled", "%1 was cancelled", "Cancelled"},
    {"ReadFailed", "Could not read %1", "Could not read a file"},
    {"WriteFailed", "Could not write %1", "Could not write a file"},
    {"RemoveFailed", "Could not remove %1", "Could not remove a file"},
    {"NotFound", "%1 is not there", "Something needed is not there"},
    {"InTheWay", "Something is already at %1", "Something is already in the way"},
    {"NotMounted", "The drive of %1 is not connected", "The drive is not connected"},
    {"Damaged", "%1 is damaged", "Stored data is damaged"},
    {"WrongPassword", "The password does not open %1", "The password does not open this vault"},
    {"InUse", "%1 is in use by another process", "The vault is in use by another process"},
    {"NoSpace", "There is not enough space to write %1", "There is not enough space on the disk"},
    {"NotAllowed", "Access to %1 was denied", "Access was denied"},
    {"Unsupported", "%1 is not a file, a folder or a link, and cannot be handled",
     "Only files, folders and links can be handled"},
    {"Refused", "Not allowed for %1", "Not allowed"},
    {"NotOpen", "%1 is not open", "The vault is not open"},
    {"NoVault", "There is no vault at %1", "No vault is set up"},
    {"BadName", "\"%1\" cannot be used as a name here", "This name cannot be used"},
    {"BadPlace", "%1 cannot be used as the place for this", "No usable place was chosen"},
    {"TooNew", "%1 was written by a newer version of Ombrel", "This was written by a newer version of Ombrel"},
    {"Unfinished", "An earlier operation on %1 is not finished: finish it first",
     "An earlier operation is not finished: finish it first"},
    {"Changed", "%1 kept changing while it was read", "A file kept changing while it was read"},
    {"CopyDiffers", "The copy of %1 is not the same as the original", "A copy is not the same as its original"},
    {"Rebuilt", "%1 was missing or could not be read, nor any earlier version of it: it was made anew, empty. "
                "Recover Hidden Items (File menu, or 'ombrel-cli recover --attach') finds what it listed again",
     "A list was missing or could not be read, nor any earlier version of it: it was made anew, empty"},
    {"VaultMissing", "The vault at %1 is not there: connect the disk that holds it, or put the folder back. Nothing was "
                     "written in its place",
     "The vault's folder is not there: connect the disk that holds it, or put the folder back"},
    {"KeyMissing", "The key file of the vault at %1 is missing: put it back, or open the vault with its recovery key",
     "The vault's key file is missing: put it back, or open the vault with its recovery key"},
    {"NotThisVault", "%1 is not the vault this computer has on record: nothing is read from it or written in it",
     "This is not the vault this computer has on record: nothing is read from it or written in it"},
};
// Adding a code without a row, or a row without a code, fails to compile.
static_assert(std::size(kSentences) == Error::kCodeCount, "one sentence per code");

} // namespace

// Only three codes have a kind of their own; every other code, NotFound and NoSpace included, is
// Kind::Failed.
Error::Kind Error::kind() const
{
    switch (code) {
    case Code::Cancelled:
        return Kind::Cancelled;
    case Code::Damaged:
        return Kind::Damaged;
    case Code::WrongPassword:
        return Kind::WrongPassword;
    default:
        return Kind::Failed;
    }
}

QString Error::message() const
{
    const Sentence& sentence = kSentences[int(code)];
    // A path, when set, fills %1: NotFound with path "/v/a" and detail "gone" reads "/v/a is not
    // there: gone".
    QString text = path.isEmpty() ? QString::fromUtf8(sentence.withoutPath)
                                  : QString::fromUtf8(sentence.withPath).arg(path);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

// op is only the fallback, since errno values with a meaning of their own override it: a missing
// file opened for reading gives NotFound, not ReadFailed. The system's text for errnum becomes the
// detail.
Error Error::io(Code op, const QString& path, int errnum)
{
    Code code = op;
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
        code = Code::NoSpace;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = Code::NotAllowed;
        break;
    case ENOENT:
        code = Code::NotFound;
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = Code::InTheWay;
        break;
    case EBUSY:
    case ETXTBSY:
        code = Code::InUse;
        break;
    default:
        break;
    }
    return Error(code, path, FileIO::systemError(errnum));
}

Error Error::withDetail(const QString& context) const
{
    Error error = *this;
    // The context goes in front, so detail "No such file" with context "reading index" becomes
    // "reading index: No such file".
    error.detail = detail.isEmpty() ? context : context + QStringLiteral(": ") + detail;
    return error;
}

Error Error::withNote(const QString& note) const
{
    Error error = *this;
    // A note goes after the detail, joined by "; "; an empty note leaves the error unchanged.
    if (!note.isEmpty())
        error.detail += (detail.isEmpty() ? QString() : QStringLiteral("; ")) + note;
    return error;
}

Error Error::about(const QString& item) const
{
    Error error = *this;
    // An existing path is kept; item fills only an empty one.
    if (error.path.isEmpty())
        error.path = item;
    return error;
}

Error Error::combined(const QList<Error>& errors)
{
    // An empty list gives a default-constructed Error. The remaining errors are folded into the
    // first one's detail as full messages, one per line.
    Error first = errors.value(0);
    for (qsizetype i = 1; i < errors.size(); ++i)
        first.detail += (first.detail.isEmpty() ? QString() : QStringLiteral("\n")) + errors.at(i).message();
    return first;
}

QStringList Error::messages(const QList<Error>& errors)
{
    QStringList texts;
    for (const Error& error : errors)
        texts.append(error.message());
    return texts;
}

QString Error::codeName(Code code)
{
    return QString::fromLatin1(kSentences[int(code)].name);
}

QList<Error::Code> Error::allCodes()
{
    QList<Code> codes;
    // This relies on the codes being the consecutive values 0 to kCodeCount - 1, as the table
    // indexing does.
    for (int i = 0; i < kCodeCount; ++i)
        codes.append(Code(i));
    return codes;
}
