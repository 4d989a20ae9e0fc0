#pragma once

#include "CustomWindow.h"

#include <memory>

class AppDelegate;
class HintPopover;
class SecretField;
class LoginAttempts;
class ImageButton;
class RotatingImage;
class RoundedBox;

// The hint shown under the password box from the fourth failure on.
class HintPopover : public QWidget
{
    Q_OBJECT
public:
    explicit HintPopover(QWidget* parent = nullptr);
    // What to show after a number of failures.
    void setHint(int errorCount, const QString& title, const QString& body);
    int errorCount() const { return m_errorCount; }
    QString title() const;
    QString body() const;
    // Shows it under the anchor's bottom edge, centred.
    void showBelow(QWidget* anchor);

private:
    int m_errorCount = 0;
    class QLabel* m_titleLabel;
    class QLabel* m_passwordhintLabel;
};

// The login screen: the lock picture, the password box and its enter button.
class LoginViewController : public ContentView
{
    Q_OBJECT
public:
    explicit LoginViewController(AppDelegate& app, QWidget* parent = nullptr);
    ~LoginViewController() override;

    static QSize contentSize() { return QSize(300, 354); }

    void retranslate() override;

    int errorCount() const;
    SecretField* passwordTextField() const { return m_passwordTextField; }
    ImageButton* enterBtn() const { return m_enterBtn; }
    RoundedBox* passwordBackGroundView() const { return m_passwordBackGroundView; }
    RotatingImage* loginView() const { return m_loginView; }
    // Nothing until the hint has been asked for.
    HintPopover* popover() const { return m_popover; }
    bool popoverShown() const;
    // The line that says the last attempt was wrong (hidden until one is).
    class QLabel* wrongPasswordLabel() const { return m_wrongPasswordLabel; }
    // The angle the lock picture turns to (or rests at), in radians.
    float lockAngleTarget() const { return m_animationFlagValue; }
    // A typed password is being checked (off the window's thread); the box
    // takes no other meanwhile.
    bool isChecking() const { return m_checking; }

public slots:
    // Checks the typed password (on a worker thread: the password check is
    // made slow on purpose), then logs in or counts a failure.
    void enterAction();
    // Shows (or refreshes) the hint popover under a view.
    void poper(QWidget* anchor);

signals:
    // The right password; the caller opens the vault with it.
    void loggedIn(const QString& password);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void controlTextDidChange(const QString& text);
    void resetWithRecoveryKey();
    void enterButtonClicked();
    void closePopover();
    void checked(const QString& typed, bool matched);

    AppDelegate& m_app;
    std::unique_ptr<LoginAttempts> m_attempts;
    RotatingImage* m_loginView = nullptr;
    RoundedBox* m_passwordBackGroundView = nullptr;
    SecretField* m_passwordTextField = nullptr;
    ImageButton* m_enterBtn = nullptr;
    HintPopover* m_popover = nullptr;
    class QLabel* m_wrongPasswordLabel = nullptr;
    class QPushButton* m_forgotBtn = nullptr;
    int m_flagValue = 0;
    float m_animationFlagValue = 0;
    bool m_checking = false;
};
