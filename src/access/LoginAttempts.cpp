/*
 * Counts failed logins and chooses what the hint popover shows from that count, checking typed
 * passwords against the stored verifier.
 */
#include "LoginAttempts.h"

#include "Credential.h"
#include "app/Localization.h"
#include "format/PasswordVerifier.h"

bool LoginAttempts::enter(const QString& typed)
{
    const bool matched = check(typed)();
    record(matched);
    return matched;
}

LoginAttempts::Check LoginAttempts::check(const QString& typed) const
{
    // The verifier is captured by value when check is called, so running the result reads no
    // settings.
    return [verifier = Credential::verifier(m_settings), typed] { return PasswordVerifier::matches(verifier, typed); };
}

void LoginAttempts::record(bool matched)
{
    m_errors = matched ? 0 : m_errors + 1;
}

LoginAttempts::Hint LoginAttempts::hint() const
{
    // Example: after five failures the stored hint shows; from the sixth, advice shows in a taller
    // popover.
    if (m_errors < 6)
        return {localizedStringForKey(QStringLiteral("passwordhint.placeholderString")), Credential::hint(m_settings),
                QSize(300, 79)};
    return {localizedStringForKey(QStringLiteral("passwordhint1.placeholderString")),
            localizedStringForKey(QStringLiteral("passwordkeyphale")), QSize(300, 118)};
}
