#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The one way an operation of the core reports failure: either a value or an
// error. An error says what went wrong as a code (what callers branch on and
// what the interface turns into a sentence of the user's language), the file
// or item concerned, and a technical tail (the system's reason, which check
// failed). message() is the English sentence, for the command line and the log.
// Nothing throws.

struct Error
{
    enum class Code {
        Failed,        // nothing below fits; the detail says what
        Cancelled,     // the user stopped it (or the program is quitting)
        ReadFailed,
        WriteFailed,   // also a folder or link that could not be made
        RemoveFailed,
        NotFound,      // the file, item, group or note is not (or no longer) there
        InTheWay,      // something is already at the destination
        NotMounted,    // the drive is not connected
        Damaged,       // stored data did not pass its checks
        WrongPassword,
        InUse,         // another process holds the vault, or the file is busy
        NoSpace,
        NotAllowed,    // the system refused: permissions, a read-only place
        Unsupported,   // a pipe, socket, device or anything not a file, folder or link
        Refused,       // the lists or the rules forbid it
        NotOpen,       // the vault or list is locked or not open
        NoVault,       // no vault is set up, or its folder is not known
        BadName,       // a name that cannot be used
        BadPlace,      // a place that cannot be used for this
        TooNew,        // written by a newer version of Ombrel
        Unfinished,    // an earlier operation must be finished first
        Changed,       // it changed while it was being read
        CopyDiffers,   // a copy did not match its original
        Rebuilt,       // a list that was lost, with every earlier version, was made anew, empty
        VaultMissing,  // the vault's folder is not where the settings put it
        KeyMissing,    // a sealed vault's key file is not there
        NotThisVault,  // the folder holds another vault, or its format is not the one recorded
    };
    static constexpr int kCodeCount = int(Code::NotThisVault) + 1;

    // The four outcomes callers branched on before codes: derived from the code.
    enum class Kind {
        Failed,    // anything else: I/O, refused, not found…
        Cancelled, // the user stopped it
        Damaged,   // stored data did not pass its checks
        WrongPassword,
    };

    Code code = Code::Failed;
    QString path;   // the file or item concerned; may be empty
    QString detail; // the technical tail; may be empty

    Error() = default;
    Error(Code c, QString p = {}, QString d = {}) : code(c), path(std::move(p)), detail(std::move(d)) {}

    bool operator==(const Error&) const = default;

    Kind kind() const;
    QString message() const; // English: code and path in a sentence, then the detail

    // A failed system call on path: errno picks the code where one says more
    // than op (no space, not allowed, not found, in the way, busy).
    static Error io(Code op, const QString& path, int errnum);
    // This error with context in front of its detail ("which check failed").
    Error withDetail(const QString& context) const;
    // This error with a note after its detail (what was left, what to do).
    Error withNote(const QString& note) const;
    // This error about path when it names nothing itself.
    Error about(const QString& path) const;

    // One error for several (not empty): the first, with the English
    // messages of the others after its detail.
    static Error combined(const QList<Error>& errors);
    // The English messages, one per error, for the command line and the log.
    static QStringList messages(const QList<Error>& errors);

    static QString codeName(Code code); // "ReadFailed": stable, for string keys
    static QList<Code> allCodes();
};

template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    QString error() const { return m_error.message(); } // English, for the log and the command line
    Error::Code errorCode() const { return m_error.code; }
    Error::Kind errorKind() const { return m_error.kind(); }
    const Error& failure() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_error.message(); }
    Error::Code errorCode() const { return m_error.code; }
    Error::Kind errorKind() const { return m_error.kind(); }
    const Error& failure() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

inline Result<void> success()
{
    return {};
}
