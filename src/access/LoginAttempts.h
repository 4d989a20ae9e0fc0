#pragma once

#include <QSize>
#include <QString>

#include <functional>

class Settings;

// The rules of the login screen, without the screen: checking a typed
// password, counting failures since the screen appeared, and what the hint
// popover shows.
class LoginAttempts
{
public:
    explicit LoginAttempts(const Settings& settings) : m_settings(settings) {}

    // True when the typed text is the master password; a failure is counted,
    // a success starts the count again.
    bool enter(const QString& typed);

    // The same in two halves, for a screen that must not wait for the slow
    // part: check() reads nothing shared and may run on any thread (it is
    // made on the settings' thread), record() counts its outcome there.
    using Check = std::function<bool()>;
    Check check(const QString& typed) const;
    void record(bool matched);
    int errorCount() const { return m_errors; }

    // From the fourth failure on, a wrong password also shows the hint popover.
    bool showsHintAfterFailure() const { return m_errors >= 4; }

    struct Hint
    {
        QString title;
        QString body;
        QSize size;
    };
    // Up to five failures: the stored hint (an empty line when there is none);
    // from the sixth on, a word of advice instead of the hint.
    Hint hint() const;

private:
    const Settings& m_settings;
    int m_errors = 0;
};
