#pragma once

#include <QPushButton>

#include "CustomWindow.h"

#include <QDialog>

#include <functional>

class AppDelegate;
class KQSecureTextField;
class KQTextField;
class NSPageView;
class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class ZUNButton;
class ZUNImageView;
class ZUNView;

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

    void langeuageAction() override;

    int pageIndex() const { return m_pageIndex; }
    int pageCount() const;
    NSPageView* pageView() const { return m_pageView; }
    ZUNButton* enterBtn() const { return m_enterBtn; }
    // On the password page: sets Ombrel up on a vault folder that is there already.
    QPushButton* existingVaultBtn() const { return m_existingVaultBtn; }
    KQSecureTextField* passwordTextField() const { return m_passwordTextField; }
    KQSecureTextField* sourePasswordTextField() const { return m_sourePasswordTextField; }
    KQTextField* passwordHitTextField() const { return m_passwordHitTextField; }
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
    NSPageView* m_pageView = nullptr;
    bool passwordsAgree();
    void useExistingVault();
    ZUNButton* m_enterBtn = nullptr;
    QPushButton* m_existingVaultBtn = nullptr;
    ZUNImageView* m_fiveImageView = nullptr;
    KQSecureTextField* m_passwordTextField = nullptr;
    KQSecureTextField* m_sourePasswordTextField = nullptr;
    KQTextField* m_passwordHitTextField = nullptr;
    ZUNView* m_passwordBack = nullptr;
    class QLabel* m_passwordLevelLabel = nullptr;
    ZUNView* m_sourePasswordBack = nullptr;
    ZUNView* m_PasswordhintBack = nullptr;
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
