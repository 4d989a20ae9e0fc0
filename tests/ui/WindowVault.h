#pragma once

#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "support/PasswordCheck.h"
#include "support/TestEnvironment.h"
#include "ui/CustomWindowController.h"
#include "ui/Controls.h"
#include "ui/LoginViewController.h"

#include <QLineEdit>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

// The vault the window tests open: set up as the wizard leaves it, under a
// known password, and the login that opens it.
namespace WindowVault {

inline const QString kPassword = QStringLiteral("Correct horse 7");

// Sets up the vault; adjust changes the settings before they are written.
inline void setUp(const TestEnvironment& env, AppDelegate& app, const std::function<void(AppDelegate&)>& adjust = {})
{
    setUpVault(env, app);
    EXPECT_TRUE(Credential::storePassword(app.settings(), kPassword, QStringLiteral("horse")).ok());
    if (adjust)
        adjust(app);
    EXPECT_TRUE(app.updateSettings().ok());
}

// Types the password on the login screen and confirms it.
inline void logIn(CustomWindowController& controller)
{
    QLineEdit* field = controller.loginView()->passwordTextField();
    QTest::keyClicks(field, kPassword);
    QTest::keyClick(field, Qt::Key_Return);
    waitForPasswordCheck(field);
}

} // namespace WindowVault
