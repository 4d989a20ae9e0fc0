#pragma once

#include <QString>

#include <optional>
#include <utility>

// The one way an operation of the core reports failure: either a value or an
// error whose message can be shown to the user as it stands. Nothing throws.

struct Error
{
    // What callers branch on; the message is for the user.
    enum class Kind {
        Failed,    // anything else: I/O, refused, not found…
        Cancelled, // the user stopped it
        Damaged,   // stored data did not pass its checks
        WrongPassword,
    };

    QString message;
    Kind kind = Kind::Failed;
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

    const QString& error() const { return m_error.message; }
    Error::Kind errorKind() const { return m_error.kind; }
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
    const QString& error() const { return m_error.message; }
    Error::Kind errorKind() const { return m_error.kind; }
    const Error& failure() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

inline Result<void> success()
{
    return {};
}
