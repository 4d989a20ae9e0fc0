#include "PasswordVerifier.h"

#include <sodium.h>

namespace PasswordVerifier {

namespace {

// Argon2id with 32 MiB and three passes: above the usual minimum for
// passwords, and small enough that checking a password does not dominate the
// memory of a hiding process (which stays within one 500 KB chunk otherwise).
constexpr unsigned long long kPasses = 3;
constexpr size_t kMemory = 32u * 1024 * 1024;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<QString> make(const QString& password)
{
    if (!sodiumReady())
        return Error{Error::Code::Failed, QString(), QStringLiteral("the password library could not start")};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, bytes.constData(), quint64(bytes.size()), kPasses, kMemory,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough memory to protect the password")};
    return QString::fromLatin1(out);
}

bool matches(const QString& verifier, const QString& typed)
{
    if (verifier.isEmpty() || !sodiumReady())
        return false;
    const QByteArray stored = verifier.toLatin1();
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(), quint64(bytes.size())) == 0;
}

} // namespace PasswordVerifier
