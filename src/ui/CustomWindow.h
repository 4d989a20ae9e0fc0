#pragma once

#include <QList>
#include <QMainWindow>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class ImageButton;

// What the main window shows: the wizard, the login screen or the vault.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Re-reads every looked-up text after a language switch.
    virtual void retranslate() {}
};

// The main window, with a title bar of its own: close, minimise and zoom at
// the left, the centred title with the language button, and a separator. It
// is moved by dragging its background and resized by its edges.
class CustomWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CustomWindow(QWidget* parent = nullptr);

    ImageButton* closeButton() const { return m_closeButton; }
    ImageButton* minitButton() const { return m_minitButton; }
    ImageButton* zoomButton() const { return m_zoomButton; }
    ImageButton* languageButton() const { return m_languageButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QMenuBar* appMenuBar() const { return m_menuBar; }
    QMenu* languageMenu() const { return m_languageMenu; }

    // Used as the file information window: closing ends only this window.
    bool isShowFileInfo() const { return m_isShowFileInfo; }
    void setIsShowFileInfo(bool value);

    bool isFullState() const { return m_isFullState; }
    // The zoom button: full screen on and off.
    void toggleFullState();
    // Leaves full screen when in it.
    void leaveFullState();

    // The top-level menus, told apart by their object names ("Language",
    // "File", "Edit", "Format", "Password", ...).
    void setHeadMenus(const QList<QAction*>& menus) { m_headMenus = menus; }
    // True while the wizard or the login screen shows: the language menu
    // instead of the working menus, and no zoom.
    void hiddenCustomButton(bool hidden);
    bool customButtonsHidden() const { return m_hidden; }

    // Shows a new content (the old one is deleted) at a size (the content
    // with the title bar), fixed or resizable down to a minimum.
    void setContent(ContentView* content, const QSize& size, bool fixedSize, const QSize& minimum = QSize());
    ContentView* content() const { return m_content; }
    // Takes the content out of the window without deleting it.
    ContentView* takeContent();
    // The height the title bar and the menu bar add above the content.
    int chromeHeight() const;
    // The size setContent takes: the content with the title bar, without the menu bar.
    QSize contentSize() const;

    // The title-bar language pop-up.
    void changeLanguageAction();
    void refreshTitleBar();

signals:
    // A language chosen in the title-bar pop-up (its tag).
    void languageChosen(int tag);
    // The title bar's close button of the main window was clicked.
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CustomTitleBar();
    Qt::Edges edgesAt(const QPoint& position) const;

    QWidget* m_chrome = nullptr;
    QWidget* m_titleBar = nullptr;
    ImageButton* m_closeButton = nullptr;
    ImageButton* m_minitButton = nullptr;
    ImageButton* m_zoomButton = nullptr;
    ImageButton* m_languageButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QFrame* m_separator = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_languageMenu = nullptr;
    ContentView* m_content = nullptr;
    QList<QAction*> m_headMenus;
    bool m_isShowFileInfo = false;
    bool m_isFullState = false;
    bool m_hidden = false;
};
