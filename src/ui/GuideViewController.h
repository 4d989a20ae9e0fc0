#pragma once

#include <QPushButton>

#include "CustomWindow.h"

#include <QDialog>

#include <functional>

class AppDelegate;
class SecretField;
class PlainField;
class PageDots;
class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class ImageButton;
class RotatingImage;
class RoundedBox;

// The introduction pages: on the first run, ending with the password page
// that sets up the vault; later, the same pages as a tutorial.
class GuideViewController : public ContentView
{
    Q_OBJECT
public:
    GuideViewController(AppDelegate& app, bool helpIntoWelcome, QWidget* parent = nullptr);

    // Tall enough for the longest page in every language.
    static QSize contentSize() { return QSize(800, 540); }

    // Tutorial mode: called when the last page is passed.
    std::function<void()> BlackBlock;

    void retranslate() override;

    int pageIndex() const { return m_pageIndex; }
    int pageCount() const;
    PageDots* pageView() const { return m_pageView; }
    ImageButton* enterBtn() const { return m_enterBtn; }
    // On the password page: sets Ombrel up on a vault folder that is there already.
    QPushButton* existingVaultBtn() const { return m_existingVaultBtn; }
    SecretField* passwordTextField() const { return m_passwordTextField; }
    SecretField* sourePasswordTextField() const { return m_sourePasswordTextField; }
    PlainField* passwordHitTextField() const { return m_passwordHitTextField; }
    QCheckBox* remmenberBtn() const { return m_remmenberBtn; }
    QComboBox* formatChoice() const { return m_formatChoice; }
    // The strength of the typed password, in the password box.
    class QLabel* passwordLevelLabel() const { return m_passwordLevelLabel; }
    // The horizontal position the pages are scrolled to (or scrolling to).
    int scrollTarget() const;

public slots:
    // The enter button: the next page, or the password checks on the last.
    void next();
    void setScrollContent();

signals:
    // The vault is set up with this password.
    void vaultCreated(const QString& password);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page
    {
        QWidget* view = nullptr;
        QString picture;
        QLabel* title = nullptr;
        QString titleKey;
        QList<QLabel*> descriptions;
        QStringList descriptionKeys;
    };
    Page makePage(const QString& picture, const QString& titleKey, const QStringList& descriptionKeys);
    Page makePasswordPage();
    void layoutPages();
    // Sets a page's texts smaller, when they need it, to show every line.
    void fitTexts(Page& page);
    void createVault();
    void turnLock();
    void showStrength(const QString& typed);
    void warnIfWeak(const QString& password);

    AppDelegate& m_app;
    bool m_helpIntoWelcome;
    int m_pageIndex = 0;
    QScrollArea* m_scrollview = nullptr;
    QWidget* m_scrollContentView = nullptr;
    QList<Page> m_pages;
    Page m_contentFour;
    PageDots* m_pageView = nullptr;
    bool passwordsAgree();
    void useExistingVault();
    ImageButton* m_enterBtn = nullptr;
    QPushButton* m_existingVaultBtn = nullptr;
    RotatingImage* m_fiveImageView = nullptr;
    SecretField* m_passwordTextField = nullptr;
    SecretField* m_sourePasswordTextField = nullptr;
    PlainField* m_passwordHitTextField = nullptr;
    RoundedBox* m_passwordBack = nullptr;
    class QLabel* m_passwordLevelLabel = nullptr;
    RoundedBox* m_sourePasswordBack = nullptr;
    RoundedBox* m_PasswordhintBack = nullptr;
    QCheckBox* m_remmenberBtn = nullptr;
    // How the new vault stores what it hides, and one line on what that means.
    QComboBox* m_formatChoice = nullptr;
    QLabel* m_formatInfo = nullptr;
    void showFormatInfo();
    float m_animationFlagValue = 0;
};

// The window of the tutorial.
class WelcomeWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit WelcomeWindowController(AppDelegate& app, QWidget* parent = nullptr);
    GuideViewController* guide() const { return m_guide; }

public slots:
    void black();

private:
    GuideViewController* m_guide;
};
