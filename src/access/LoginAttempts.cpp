#include "LoginAttempts.h"

#include "Credential.h"
#include "app/Localization.h"

bool LoginAttempts::enter(const QString& typed)
{
    if (Credential::checkPassword(m_settings, typed)) {
        m_errors = 0;
        return true;
    }
    ++m_errors;
    return false;
}

LoginAttempts::Hint LoginAttempts::hint() const
{
    if (m_errors < 6)
        return {localizedStringForKey(QStringLiteral("passwordhint.placeholderString")), Credential::hint(m_settings),
                QSize(300, 79)};
    return {localizedStringForKey(QStringLiteral("passwordhint1.placeholderString")),
            localizedStringForKey(QStringLiteral("passwordkeyphale")), QSize(300, 118)};
}
