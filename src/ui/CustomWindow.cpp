/*
 * Builds the frameless main window's chrome and handles moving, resizing and full screen itself.
 * CustomTitleBar stacks a title bar (three image buttons, a centred label, a language button and a
 * separator) above a non-native menu bar, and installs the pair as the menu widget over the
 * central content. refreshTitleBar sets the localized texts and lays out the bar; it runs at
 * construction, on every title bar resize through eventFilter, and from setContent. m_isFullState
 * is flipped by the zoom button and by double-clicks, and changeEvent resets it from the real
 * window state. Presses on the window start a system resize within the edge margin, or a system
 * move elsewhere, unless the window is fixed or full screen.
 */
#include "CustomWindow.h"

#include "Theme.h"
#include "ImageButton.h"

#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The bar's height, which also centres its 20 px buttons: (38 - 20) / 2 = 9.
constexpr int kTitleBarHeight = 38;
// Width of the band inside each side of the window where a press resizes.
constexpr int kResizeMargin = 6;

// Loads a bundled image by its relative resource name.
QImage bundleImage(const char* name)
{
    return Resources::imageWithfileName(QString::fromLatin1(name));
}

} // namespace

CustomWindow::CustomWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("CustomWindow"));
    // Without the system frame, this class does the title, moving and resizing itself.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Ombrel"));
    // Mouse tracking makes mouseMoveEvent fire with no button held, so resize cursors can show on
    // hover.
    setMouseTracking(true);
    Theme::fillBackground(this, Theme::windowBackground());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::labelText());
    setPalette(palette);
    // Builds the chrome once; its last step, refreshTitleBar, fills in the texts and geometry.
    CustomTitleBar();
}

void CustomWindow::CustomTitleBar()
{
    // The chrome widget becomes the menu widget, so Qt places the title bar and menu bar above the
    // central content.
    m_chrome = new QWidget(this);
    m_chrome->setMouseTracking(true);
    auto* chromeLayout = new QVBoxLayout(m_chrome);
    chromeLayout->setContentsMargins(0, 0, 0, 0);
    chromeLayout->setSpacing(0);

    m_titleBar = new QWidget(m_chrome);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(kTitleBarHeight);
    // The filter lets the window react to the title bar's resizes and double-clicks.
    m_titleBar->installEventFilter(this);
    m_titleBar->setMouseTracking(true);

    // The title stretches with the window; the buttons keep their place at the top left.
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(Theme::font(20));
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::cssColor(Theme::titleText())));
    // Presses pass through the label to the title bar and from there reach the window's move
    // handling.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Each button is 20×20 at x, centred in the bar, with normal, pressed and hover images;
    // NoFocus keeps a click from taking focus from the content.
    auto makeButton = [this](const char* objectName, const char* normal, const char* pressed, const char* hover, int x) {
        auto* button = new ImageButton(m_titleBar);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setImages(bundleImage(normal), bundleImage(pressed), bundleImage(hover));
        button->setImageSize(QSize(14, 14));
        button->setGeometry(x, (kTitleBarHeight - 20) / 2, 20, 20);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    // At x 10, 30 and 50, the three 20 px buttons sit edge to edge and end at x 70.
    m_closeButton = makeButton("closeButton", "titleBar/btn_close_normal@2x.png", "titleBar/btn_close_normal@2x.png",
                               "titleBar/btn_close_hover@2x.png", 10);
    m_minitButton = makeButton("minitButton", "titleBar/btn_min_normal@2x.png", "titleBar/btn_min_hover@2x.png",
                               "titleBar/btn_min_hover@2x.png", 30);
    m_zoomButton = makeButton("zoomButton", "titleBar/btn_zoom_normal@2x.png", "titleBar/btn_zoom_pressed@2x.png",
                              "titleBar/btn_zoom_pressed@2x.png", 50);

    m_languageButton = new ImageButton(m_titleBar);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    m_languageButton->setFocusPolicy(Qt::NoFocus);
    // The image depends on the language, so refreshTitleBar sets it.
    m_languageButton->setImageSize(QSize(18, 18));

    m_separator = new QFrame(m_titleBar);
    m_separator->setFixedHeight(1);
    m_separator->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::cssColor(Theme::separator())));

    m_menuBar = new QMenuBar(m_chrome);
    // Non-native, so the menu bar stays inside this window on platforms with a global menu bar.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setStyleSheet(QStringLiteral(
        "QMenuBar { background: rgb(44,44,47); color: rgb(186,186,189); }"
        "QMenuBar::item:selected { background: rgb(80,80,86); }"));

    chromeLayout->addWidget(m_titleBar);
    chromeLayout->addWidget(m_menuBar);
    setMenuWidget(m_chrome);

    // In file information mode the button closes just this window; otherwise the signal leaves the
    // decision to whoever listens.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_isShowFileInfo) {
            close();
            return;
        }
        emit closeRequested();
    });
    connect(m_minitButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_zoomButton, &QAbstractButton::clicked, this, &CustomWindow::toggleFullState);
    connect(m_languageButton, &QAbstractButton::clicked, this, &CustomWindow::changeLanguageAction);

    m_languageMenu = new QMenu(QStringLiteral("Menu"), this);
    m_languageMenu->setFont(Theme::font(15));
    m_languageMenu->setStyleSheet(
        QStringLiteral("QMenu { color: %1; background: white; } QMenu::item:selected { background: rgb(80,162,246); color: white; }")
            .arg(Theme::cssColor(Theme::menuText())));
    // Two entries with tags 1 and 2, text set in refreshTitleBar; choosing one emits its tag.
    for (int tag : {1, 2}) {
        QAction* item = m_languageMenu->addAction(QString());
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { emit languageChosen(tag); });
    }
    refreshTitleBar();
}

void CustomWindow::refreshTitleBar()
{
    // The icon file is named by a localized key, so it changes with the language.
    m_languageButton->setImage(Resources::imageWithfileName(
        QStringLiteral("LanguageIcon/") + localizedStringForKey(QStringLiteral("languageIcon"))));
    m_languageButton->setToolTip(localizedStringForKey(QStringLiteral("LanguageBtnTitle")));
    m_closeButton->setToolTip(localizedStringForKey(QStringLiteral("titleBarClose.toolTip")));
    m_minitButton->setToolTip(localizedStringForKey(QStringLiteral("WindowMenuItem1.title")));
    m_zoomButton->setToolTip(localizedStringForKey(QStringLiteral("WindowMenuItem2.title")));
    const QList<QAction*> items = m_languageMenu->actions();
    // This depends on the two actions created in CustomTitleBar, in that order.
    items.at(0)->setText(localizedStringForKey(QStringLiteral("languageItem1")));
    items.at(1)->setText(localizedStringForKey(QStringLiteral("languageItem2")));
    // Title label across the whole bar; the language button sits inside it.
    // As tall as its font needs, within the bar.
    const int titleHeight = std::min(kTitleBarHeight, std::max(25, m_titleLabel->fontMetrics().height()));
    m_titleLabel->setGeometry(0, (kTitleBarHeight - titleHeight) / 2, width(), titleHeight);
    // The button is 30 wide and 40 from the right edge, but never left of x 80, past the buttons
    // that end at 70. A width of 800 gives x 760.
    m_languageButton->setGeometry(qMax(80, width() - 40), (kTitleBarHeight - 20) / 2, 30, 20);
    // The separator is the bar's bottom row, at y 37.
    m_separator->setGeometry(0, kTitleBarHeight - 1, width(), 1);
}

void CustomWindow::setIsShowFileInfo(bool value)
{
    m_isShowFileInfo = value;
    // Opacity 0 together with disabling leaves the buttons' places empty and keeps them from
    // reacting.
    m_zoomButton->setOpacity(value ? 0 : 1);
    m_minitButton->setOpacity(value ? 0 : 1);
    m_zoomButton->setEnabled(!value);
    m_minitButton->setEnabled(!value);
}

void CustomWindow::toggleFullState()
{
    // The flag flips before the call; changeEvent later resets it from the state the window really
    // reached.
    m_isFullState = !m_isFullState;
    if (m_isFullState)
        showFullScreen();
    else
        showNormal();
}

void CustomWindow::leaveFullState()
{
    // Does nothing outside full screen, so callers such as setContent can call it unconditionally.
    if (!m_isFullState)
        return;
    m_isFullState = false;
    showNormal();
}

void CustomWindow::hiddenCustomButton(bool hidden)
{
    m_hidden = hidden;
    OMB_LOG("hidden:%d", int(hidden));
    // A frameless window keeps its close and minimise buttons: without them
    // the login screen could not be closed by the mouse. Zoom is for the vault only.
    m_zoomButton->setVisible(!hidden);
    m_zoomButton->setEnabled(!hidden);
    // Each menu is matched by its object name; names not listed here keep their visibility. The
    // Language menu shows only while hidden is true, and the working menus only while it is false.
    for (qsizetype i = m_headMenus.size() - 1; i >= 0; --i) {
        QAction* menu = m_headMenus.at(i);
        const QString identifier = menu->objectName();
        OMB_LOG("obj.identifier:%s", qUtf8Printable(identifier));
        if (identifier == QLatin1String("Language"))
            menu->setVisible(hidden);
        else if (identifier == QLatin1String("File") || identifier == QLatin1String("Edit")
                 || identifier == QLatin1String("Format") || identifier == QLatin1String("Password"))
            menu->setVisible(!hidden);
    }
}

void CustomWindow::setContent(ContentView* content, const QSize& size, bool fixedSize, const QSize& minimum)
{
    // The old content is deleted later, after the current event returns, not at once.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    setCentralWidget(content);
    // The given size counts the title bar but not the menu bar, so the menu bar's height is added:
    // 800×500 with a 24 px menu bar gives 800×524.
    const QSize extra(0, chromeHeight() - kTitleBarHeight);
    const QSize total = size + extra;
    if (fixedSize) {
        // A fixed size first leaves full screen; minimum equal to maximum pins the size, and
        // edgesAt reads that as "no resizing".
        leaveFullState();
        setMinimumSize(total);
        setMaximumSize(total);
    } else {
        // An invalid minimum means no lower limit; a valid one also gets the menu bar's height
        // added.
        setMinimumSize(minimum.isValid() ? minimum + extra : QSize(0, 0));
        setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    resize(total);
    refreshTitleBar();
}

ContentView* CustomWindow::takeContent()
{
    // Cleared before the take, so the next setContent cannot delete what the caller now holds.
    ContentView* content = m_content;
    m_content = nullptr;
    if (content)
        takeCentralWidget();
    return content;
}

int CustomWindow::chromeHeight() const
{
    // Uses the menu bar's size hint, not its current height.
    return kTitleBarHeight + m_menuBar->sizeHint().height();
}

QSize CustomWindow::contentSize() const
{
    // The inverse of setContent's addition: the height minus the menu bar, so the size can be
    // passed back to setContent.
    return QSize(width(), height() - (chromeHeight() - kTitleBarHeight));
}

void CustomWindow::changeLanguageAction()
{
    // Opens below the button, at its bottom-left corner in global coordinates.
    m_languageMenu->popup(m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height())));
}

Qt::Edges CustomWindow::edgesAt(const QPoint& position) const
{
    Qt::Edges edges;
    // A fixed-size window (minimum equals maximum) or a full-screen one has no edges and so cannot
    // be resized.
    if (minimumSize() == maximumSize() || m_isFullState)
        return edges;
    // With a width of 800, x < 6 is the left edge and x > 794 the right; a corner sets two edges.
    if (position.x() < kResizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() > width() - kResizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < kResizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() > height() - kResizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void CustomWindow::mousePressEvent(QMouseEvent* event)
{
    // windowHandle is null until the native window exists; then the press goes to the default
    // handling.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        const Qt::Edges edges = edgesAt(event->position().toPoint());
        // Either start call may return false where the platform cannot do it; the press then falls
        // through.
        if (edges && windowHandle()->startSystemResize(edges))
            return;
        // A full-screen window is not moved.
        if (!m_isFullState && windowHandle()->startSystemMove())
            return;
    }
    QMainWindow::mousePressEvent(event);
}

void CustomWindow::mouseMoveEvent(QMouseEvent* event)
{
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Top-left and bottom-right corners take the falling diagonal cursor; top-right and
    // bottom-left take the rising one.
    if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge)
        || (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge)
             || (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QMainWindow::mouseMoveEvent(event);
}

bool CustomWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleBar) {
        if (event->type() == QEvent::Resize)
            refreshTitleBar();
        // A double-click on the title toggles full screen only while the vault shows (m_hidden
        // false), and is consumed.
        if (event->type() == QEvent::MouseButtonDblClick && !m_hidden) {
            toggleFullState();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CustomWindow::changeEvent(QEvent* event)
{
    // Keeps m_isFullState in step with state changes that did not come from toggleFullState.
    if (event->type() == QEvent::WindowStateChange)
        m_isFullState = windowState().testFlag(Qt::WindowFullScreen);
    QMainWindow::changeEvent(event);
}
