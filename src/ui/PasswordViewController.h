#pragma once

#include "PreferencesPane.h"

// The Password pane: the backup choice and the way to change the master password.
class PasswordViewController : public PreferencesPane
{
    Q_OBJECT
public:
    explicit PasswordViewController(AppDelegate& app, QWidget* parent = nullptr);

public slots:
    // Opens the change-password window for the master password, modal, over
    // the preferences.
    void enterChangePassword();
};
